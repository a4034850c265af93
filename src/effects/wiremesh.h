// Wireframe meshes drawn with additive lines, and the two scenes that show
// them: the title coming together and rushing at the viewer, and the fighter
// sweeping in over the sunset picture.
#pragma once

#include <cstdint>
#include <span>

// Added to every pixel a line covers; 1 after start-up.
extern uint8_t LineColour;

void SetLineColour(uint16_t colour);

// A 16-bit Bresenham walk from (x1, y1) towards (x2, y2): the first point is
// drawn, the end point is not, and only positions on the screen are touched.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, std::span<uint8_t, 64000> picture);

// Projects vertices 0..lastVertex into the point block (unless lastVertex is
// 0, which draws from the points already there), then draws faces
// firstFace..lastFace, skipping those with all three corners off the screen.
void DrawWireMesh(int16_t pitch, int16_t yaw, int16_t roll, uint32_t centre, int32_t distance,
                  int16_t lastVertex, int16_t firstFace, int16_t lastFace,
                  std::span<const uint8_t, 65536> vertices, std::span<uint8_t, 65536> points,
                  std::span<const uint8_t, 65536> faces, std::span<uint8_t, 64000> picture);

// The two scenes; each returns at its music position, or at once when a key
// is waiting.
void RunTitleMesh();
void RunFighterMesh();
