// The logo scroller: "zorta.mat" stretched to twice its width scrolls from
// right to left in the VGA's unchained planar layout. Each step draws one
// pixel column just right of the visible area and moves the display start by
// one pixel (CRTC start address for whole bytes, pixel panning within).
#pragma once

#include <cstdint>
#include <span>

#include "memory/blockstore.h"

struct LogoScrollState {
  uint8_t panStep = 0;         // 0, 2, 4, 6: panning value; /2 is the next column's plane
  uint16_t startAddress = 0;   // CRTC start address in plane bytes
  uint16_t columnCounter = 640;  // picture columns left, then negative: the end count
  uint16_t columnOffset = 80;  // from the display start to the column being drawn
  uint8_t blendToggle = 0;     // 0: this picture column is the mean of two pixels
  uint16_t sourcePosition = 0;  // top pixel of the next source column
};
extern LogoScrollState LogoScroll;

// Planar layout, 82-byte lines, all four planes cleared.
void InitPlanarScroll();
// The next strip column: a picture column from the source, or a black one.
void DrawScrollColumn(std::span<const uint8_t, 65536> source);
// Must run right after WaitRetrace (the attribute flip-flop is then in the
// index state). Shows the current position and advances it by one pixel.
void ApplyScrollPosition();
// The whole effect: 980 steps of two retraces; returns early after the step
// in which a key is found waiting (the key stays in the buffer).
void RunLogoScroller(const WorkBuffer& source);

// The scene as the chain runs it: mode set, logo fetched into B, palette,
// key test, scroller. The chain tests for a key after it returns.
void RunLogoScene();
