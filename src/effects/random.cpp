/*
 * Holds the single state word that Random reads and rewrites.
 */
#include "effects/random.h"

uint32_t RandomState = 0;
