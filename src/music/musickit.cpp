#include "music/musickit.h"

MusicStatus PeekMusicStatus() { return {}; }
