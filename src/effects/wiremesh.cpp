/*
 * Draws meshes as triangle outlines by adding a colour to the pixels the lines cross, and plays
 * two scenes timed by the music. A draw call turns vertices into screen points, reads three corner
 * indices per face and walks three lines into the picture. In the scenes B holds the vertices, C
 * the projected points, D the faces and A the picture, so fades that borrow C or D as scratch must
 * come before the mesh is loaded or after it is last drawn. LineColour stays set between calls.
 */
#include "effects/wiremesh.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "effects/projection.h"
#include "memory/blockstore.h"
#include "memory/program_state.h"
#include "music/musickit.h"
#include "pc/pc.h"
#include "cues/cues.h"
#include "video/fades.h"
#include "video/vga_output.h"

uint8_t LineColour = 1;

void SetLineColour(uint16_t colour) { LineColour = uint8_t(colour); }

namespace {

// A line whose end points are both on the screen: the walk stays between
// them, so every pixel is on the screen and no sum leaves 16 bits. The same
// walk as DrawLine's along one offset, without the per-pixel test.
[[gnu::noinline]] void DrawLineOnScreen(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* picture) {
  const int dx = x2 - x1, dy = y2 - y1;
  const int absX = dx < 0 ? -dx : dx, absY = dy < 0 ? -dy : dy;
  const bool xMajor = absX >= absY;
  const int major = xMajor ? absX : absY, minor = xMajor ? absY : absX;
  // Both axis moves fold into one pointer offset: left and down is -1 + 320 = 319.
  const int diagonal = (dx < 0 ? -1 : 1) + (dy < 0 ? -320 : 320);
  const int straight = xMajor ? (dx < 0 ? -1 : 1) : (dy < 0 ? -320 : 320);
  const int straightStep = 2 * minor, diagonalStep = 2 * minor - 2 * major;
  // From (0, 0) to (5, 2), d starts at -1 and gains 4 on a straight step or loses 6 on a diagonal
  // one. The pixels are (0, 0), (1, 0), (2, 1), (3, 1) and (4, 2), and the walk stops at (5, 2)
  // without drawing it.
  int d = 2 * minor - major;
  const uint8_t colour = LineColour;
  uint8_t* at = picture + y1 * 320 + x1;
  for (int n = major; n != 0; --n) {
    *at = uint8_t(*at + colour);
    if (d >= 0) {
      at += diagonal;
      d += diagonalStep;
    } else {
      at += straight;
      d += straightStep;
    }
  }
}

}  // namespace

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, std::span<uint8_t, 64000> picture) {
  if (x1 == x2 && y1 == y2) return;
  // As unsigned values negative coordinates are at least 32,768, so a single comparison checks
  // both edges.
  if (uint16_t(x1) <= 319 && uint16_t(x2) <= 319 && uint16_t(y1) <= 199 && uint16_t(y2) <= 199)
    return DrawLineOnScreen(x1, y1, x2, y2, picture.data());
  // Everything below is 16-bit and wraps as the registers would.
  const int16_t dx = int16_t(x2 - x1), dy = int16_t(y2 - y1);
  const uint16_t stepX = dx < 0 ? 0xFFFF : 1, stepY = dy < 0 ? 0xFFFF : 1;
  const uint16_t absX = uint16_t(dx < 0 ? -dx : dx), absY = uint16_t(dy < 0 ? -dy : dy);
  const bool xMajor = absX >= absY;
  const uint16_t major = xMajor ? absX : absY, minor = xMajor ? absY : absX;
  const uint16_t straightX = xMajor ? stepX : 0, straightY = xMajor ? 0 : stepY;
  const uint16_t straightStep = uint16_t(2 * minor), diagonalStep = uint16_t(2 * minor - 2 * major);
  uint16_t d = uint16_t(2 * minor - major);
  uint16_t x = uint16_t(x1), y = uint16_t(y1);
  const uint8_t colour = LineColour;
  for (uint32_t n = major; n != 0; --n) {
    // The walk goes on through positions off the screen without writing, so a line can enter the
    // picture from outside and leave it again.
    if (x <= 319 && y <= 199) picture[y * 320u + x] = uint8_t(picture[y * 320u + x] + colour);
    if (int16_t(d) >= 0) {
      x = uint16_t(x + stepX);
      y = uint16_t(y + stepY);
      d = uint16_t(d + diagonalStep);
    } else {
      x = uint16_t(x + straightX);
      y = uint16_t(y + straightY);
      d = uint16_t(d + straightStep);
    }
  }
}

void DrawWireMesh(int16_t pitch, int16_t yaw, int16_t roll, uint32_t centre, int32_t distance,
                  int16_t lastVertex, int16_t firstFace, int16_t lastFace,
                  std::span<const uint8_t, 65536> vertices, std::span<uint8_t, 65536> points,
                  std::span<const uint8_t, 65536> faces, std::span<uint8_t, 64000> picture) {
  if (lastVertex != 0)
    ProjectVertices(pitch, yaw, roll, centre, distance, lastVertex, vertices, points);
  for (int32_t f = firstFace; f <= lastFace; ++f) {
    // Record offsets are 16-bit within the block, as in the segment.
    uint16_t corner[3];
    // Face 8,192 would read record 0 again; of the 8 bytes in a record only the three corner
    // indices are used.
    std::memcpy(corner, faces.data() + ((8 * f) & 0xFFFF), sizeof corner);
    const ScreenPoint a = ReadScreenPoint(points, corner[0]);
    const ScreenPoint b = ReadScreenPoint(points, corner[1]);
    const ScreenPoint c = ReadScreenPoint(points, corner[2]);
    if (a.offScreen == 1 && b.offScreen == 1 && c.offScreen == 1) continue;
    // As lines leave their end points undrawn, b is the starting point of two of these lines, c of
    // one and a of none, so b comes out brighter than a when the corners differ.
    DrawLine(b.x, b.y, a.x, a.y, picture);
    DrawLine(c.x, c.y, a.x, a.y, picture);
    DrawLine(b.x, b.y, c.x, c.y, picture);
  }
}

namespace {

// Every retrace of both scenes ends this way; true when the scene must leave.
bool ShowRetrace() {
  WaitRetrace();
  // The title draws onto the picture this leaves in A, whereas the fighter overwrites A with the
  // sunset before drawing.
  PresentAndClear(A.picture(), Screen());
  return KeyWaiting();
}

void ZeroPaletteScratch(const WorkBuffer& buffer) { std::fill_n(buffer.data, 1001, uint8_t(0)); }

int16_t Step(int16_t angle, int n) { return int16_t(angle + n); }

// The distance of the closing phases: 16-bit, never sign-extended.
int32_t Distance16(int32_t value) { return int32_t(uint16_t(value)); }

constexpr int16_t kTitleLastVertex = 657;
constexpr int16_t kFighterLastVertex = 2955;
constexpr int16_t kFighterLastFace = 5759;

void DrawTitle(int16_t pitch, int16_t yaw, int16_t roll, uint32_t centre, int32_t distance,
               int16_t firstFace, int16_t lastFace) {
  // All 658 vertices are projected again even for a few faces: each part may have its own angles
  // and centre, and the points in C belong to the last call only.
  DrawWireMesh(pitch, yaw, roll, centre, distance, kTitleLastVertex, firstFace, lastFace,
               B.bytes(), C.bytes(), D.bytes(), A.picture());
}

void DrawFighter(int16_t pitch, int16_t yaw, int16_t roll, uint32_t centre, int32_t distance) {
  DrawWireMesh(pitch, yaw, roll, centre, distance, kFighterLastVertex, 0, kFighterLastFace,
               B.bytes(), C.bytes(), D.bytes(), A.picture());
}

}  // namespace

void RunTitleMesh() {
  // Only installs the sunset palette; the screen is black.
  FetchBlock(B, SsunBlock);
  ZeroPaletteScratch(B);
  // D serves as scratch here, so the faces are fetched into it only after the fade.
  FadePalette(B.scratch(), B.palette(), D.scratch(), 10);
  FetchBlock(B, TitleVertexBlock);
  FetchBlock(D, TitleFaceBlock);
  int16_t pitch = 192, yaw = 128, roll = 0;
  ClearPicture(A.picture());

  // The three parts come in from below, left and right.
  pc::TraceEvent("phase TitleGather");
  // At i = 50 the three centres meet at (160, 100): 300 - 200 = 100 from below, 200 - 40 = 160
  // from the left and 360 - 200 = 160 from the right.
  for (uint16_t i = 0; i <= 50; ++i) {
    SetLineColour(6);
    DrawTitle(208, 128, 0, CentreOf(160, 300 - 4 * i), 550, 556, 1259);
    SetLineColour(6);
    DrawTitle(pitch, yaw, roll, CentreOf(4 * i - 40, 100), 400, 0, 381);
    SetLineColour(4);
    DrawTitle(pitch, yaw, roll, CentreOf(360 - 4 * i, 100), 400, 382, 555);
    if (ShowRetrace()) return;
  }

  pitch = 208;
  yaw = 128;
  roll = 0;
  SetLineColour(6);
  pc::TraceEvent("phase TitleWait");
  WaitForCue(7, 0);

  // The side parts rush past the viewer and collapse onto the centre.
  pc::TraceEvent("phase TitleApproach");
  for (uint16_t i = 0; i <= 35; ++i) {
    DrawTitle(pitch, yaw, roll, CentreOf(160, 100), 550, 556, 1259);
    // The distance falls to 0 at i = 25; at i = 26 it is -16, which becomes 65,520, and dividing
    // by so large a number puts the parts almost on the centre.
    DrawTitle(192, 128, 0, CentreOf(160, 100), Distance16(400 - 16 * i), 0, 555);
    if (ShowRetrace()) return;
    pitch = Step(pitch, 1);
    yaw = Step(yaw, 1);
  }

  pc::TraceEvent("phase TitleTurn");
  WatchForCue(8, 0);
  uint8_t order;
  do {
    DrawTitle(pitch, yaw, roll, CentreOf(160, 100), 550, 556, 1259);
    if (ShowRetrace()) return;
    pitch = Step(pitch, 1);
    yaw = Step(yaw, 1);
    order = QueryOrder(255);
  } while (order < 8);

  pc::TraceEvent("phase TitleCloseIn order " + std::to_string(order));
  WatchForCue(9, 0);
  roll = 0;
  for (uint16_t i = 0;; i = uint16_t(i + 1)) {
    // If the cue has not come by then, the distance reaches 0 at i = 275 and goes on from 65,534.
    const int32_t distance = Distance16(550 - 2 * i);
    DrawTitle(pitch, yaw, 0, CentreOf(160, 100), distance, 556, 955);
    DrawTitle(pitch, yaw, roll, CentreOf(160, 100), distance, 956, 1259);
    if (ShowRetrace()) return;
    pitch = Step(pitch, 1);
    yaw = Step(yaw, 1);
    roll = Step(roll, 2);
    order = QueryOrder(255);
    if (order >= 9) break;
  }
  pc::TraceEvent("phase TitleFade order " + std::to_string(order));
  FadeToBlack(C.scratch());
}

void RunFighterMesh() {
  // D still holds the title's faces: its palette area is all zeros.
  ZeroPaletteScratch(D);
  SetPalette(D.palette());
  // The sunset goes onto the unseen screen and fades in.
  FetchBlock(A, SsunBlock);
  PresentAndClear(A.picture(), Screen());
  ZeroPaletteScratch(D);
  FadePalette(D.scratch(), A.palette(), C.scratch(), 100);
  FetchBlock(B, FighterVertexBlock);
  FetchBlock(D, FighterFaceBlock);
  int16_t pitch = -150, yaw = -150, roll = -300;
  SetLineColour(1);

  // Every retrace draws the lines onto a fresh copy of the sunset.
  pc::TraceEvent("phase FighterArrival");
  // The last frame, i = 150, has all three angles at 0, the centre at (160, 100) and the distance
  // at 400, which is exactly where the roll-away starts.
  for (uint16_t i = 0; i <= 150; ++i) {
    FetchBlock(A, SsunBlock);
    DrawFighter(pitch, yaw, roll, CentreOf(i + 10, i - 50), 1600 - 8 * i);
    if (ShowRetrace()) return;
    pitch = Step(pitch, 1);
    yaw = Step(yaw, 1);
    roll = Step(roll, 2);
  }

  pitch = yaw = roll = 0;
  SetLineColour(1);
  pc::TraceEvent("phase FighterRollAway");
  // Roll reaches 512, two full turns, at i = 128, with the centre at y = 132 and the distance at
  // 4,496; the climb goes on from these values.
  for (uint16_t i = 0; i <= 128; ++i) {
    FetchBlock(A, SsunBlock);
    DrawFighter(0, 0, roll, CentreOf(160, 100 + i / 4), 400 + 32 * i);
    if (ShowRetrace()) return;
    roll = Step(roll, 4);
  }

  pitch = yaw = roll = 0;
  pc::TraceEvent("phase FighterClimb");
  WatchForCue(12, 30);
  for (uint16_t i = 0;; i = uint16_t(i + 1)) {
    FetchBlock(A, SsunBlock);
    DrawFighter(pitch, 0, 0, CentreOf(160, 132 - 4 * i), 4496);
    if (ShowRetrace()) return;
    pitch = Step(pitch, 1);
    const uint8_t order = QueryOrder(255);
    // The row is read only once the order has arrived; an order past 12 still has to reach row 30.
    if (order >= 12) {
      const uint8_t row = QueryRow();
      if (row >= 30) {
        pc::TraceEvent("phase FighterFade order " + std::to_string(order) + " row " +
                       std::to_string(row));
        break;
      }
    }
  }
  FadeToBlack(C.scratch());
}
