// The four-quadrant picture: four 320x200 images as the quarters of one
// 640x400 picture in the VESA mode 100h, or shrunk to quarters of the 320x200
// mode where that mode cannot be set; faded in, held while the first music
// module fades out.
#pragma once

#include <cstdint>

#include "memory/blockstore.h"

// AX as the VESA set-mode call returned it; 004Fh: the mode is set.
extern uint16_t VesaStatus;
// The 64 KB bank last put into the window (0 after the mode set).
extern uint16_t CurrentBank;

inline constexpr uint16_t kVesaOk = 0x004F;

// VESA function 02h with mode 100h (640x400, 256 colours).
void SetVesaMode();
// One pixel of the 640x400 screen through the bank window, moving the window
// only when the pixel lies in another bank than the last.
void PutPixelBanked(int32_t x, int32_t y, uint8_t colour);
// Leaves the four images on the screen, DAC entries 0..254 black; the buffer
// ends holding the bottom-right image. The right-hand images start one column
// early (319, or 159 in the fallback), so the last column stays black.
void ShowQuadPicture(AssetBlock topLeft, AssetBlock topRight, AssetBlock bottomLeft,
                     AssetBlock bottomRight, const WorkBuffer& buffer);
// The scene: the picture, its fade-in with the palette of "swars1.mat", the
// cue (16, 59), the music fade-out and 201 retraces with a key test each.
void RunQuadPicture();
