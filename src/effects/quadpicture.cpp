/*
 * Puts four 320x200 images on the screen as quarters of one picture, banked at 640x400 when the
 * mode call returns kVesaOk and at half size in 320x200 otherwise. All four pass through the same
 * work buffer, so each must be placed before the next is fetched. Pixels at 640x400 go through a
 * 64 KB window whose position is remembered in CurrentBank, so SetVesaMode has to run before the
 * first of them.
 */
#include "effects/quadpicture.h"

#include <algorithm>

#include "memory/program_state.h"
#include "pc/pc.h"
#include "cues/cues.h"
#include "video/fades.h"
#include "video/vga_output.h"

uint16_t VesaStatus = 0;
uint16_t CurrentBank = 0;

namespace {

constexpr uint16_t kMode640x400 = 0x100;

// Image (x, y) of every 320x200 image goes to (x + left, y + top).
void PlaceBanked(const WorkBuffer& image, int32_t left, int32_t top) {
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 320; ++x) PutPixelBanked(x + left, y + top, image[320 * y + x]);
}

// The top-left pixel of every 2x2 block of the image, to (x + left, y + top).
void PlaceHalved(const WorkBuffer& image, int32_t left, int32_t top) {
  const auto screen = Screen();
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 160; ++x) screen[320 * (y + top) + x + left] = image[640 * y + 2 * x];
}

}  // namespace

void SetVesaMode() {
  VesaStatus = pc::VesaSetMode(kMode640x400);
  // A value left from an earlier mode would let PutPixelBanked skip a window move it needs.
  CurrentBank = 0;
}

void PutPixelBanked(int32_t x, int32_t y, uint8_t colour) {
  // Banks change in the middle of a row: (255, 102) is address 65,535 in bank 0, and (256, 102) is
  // 65,536, offset 0 of bank 1.
  const uint32_t address = uint32_t(y) * 640u + uint32_t(x);
  const uint16_t bank = uint16_t(address >> 16);
  if (bank != CurrentBank) {
    pc::VesaSetWindow(0, bank);
    CurrentBank = bank;
  }
  pc::VideoWindow()[address & 0xFFFF] = colour;
}

void ShowQuadPicture(AssetBlock topLeft, AssetBlock topRight, AssetBlock bottomLeft,
                     AssetBlock bottomRight, const WorkBuffer& buffer) {
  std::fill_n(buffer.data, 1000, uint8_t(0));  // a black palette for the mode switch
  SetVesaMode();
  WaitRetrace();
  SetPalette(buffer.scratch());
  if (VesaStatus == kVesaOk) {
    FetchBlock(buffer, topLeft);
    PlaceBanked(buffer, 0, 0);
    FetchBlock(buffer, topRight);
    // The top-left image has already filled column 319; being placed later, this one wins there.
    PlaceBanked(buffer, 319, 0);
    FetchBlock(buffer, bottomLeft);
    PlaceBanked(buffer, 0, 200);
    FetchBlock(buffer, bottomRight);
    PlaceBanked(buffer, 319, 200);
    return;
  }
  SetGraphMode();
  SetPalette(buffer.scratch());
  FetchBlock(buffer, topLeft);
  PlaceHalved(buffer, 0, 0);
  FetchBlock(buffer, topRight);
  PlaceHalved(buffer, 159, 0);
  FetchBlock(buffer, bottomLeft);
  PlaceHalved(buffer, 0, 100);
  FetchBlock(buffer, bottomRight);
  PlaceHalved(buffer, 159, 100);
}

void RunQuadPicture() {
  ShowQuadPicture(Swars1Block, Swars2Block, Swars3Block, Swars4Block, B);
  std::fill_n(A.data, 768, uint8_t(0));
  FetchBlock(B, Swars1Block);
  FadePalette(A.scratch(), B.palette(), D.scratch(), 100);
  FetchBlock(B, Swars1Block);
  SetPalette(B.palette());
  WaitForCue(16, 59);
  MusicFadeOut();
  for (int i = 0; i < 201; ++i) {
    WaitRetrace();
    if (KeyWaiting()) return;
  }
}
