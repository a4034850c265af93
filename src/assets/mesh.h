// Mesh files (.mat): text read one character at a time by a scanner that
// looks for markers, stars and numbers in a fixed order and skips everything
// else.
//
//   the first 'x' in the file, then a number: the vertex count n;
//   five '*' after it, then 3n numbers: x, y, z of every vertex;
//   the first 's' in the file, then a number: the face count m;
//   eleven '*' after it, then 3m numbers: the vertex indices a, b, c of every
//   face, counted from 0.
//
// A number starts at a digit or '-' and runs over '0'..'9', '/' and ':'; the
// character that ends it is consumed with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "memory/blockstore.h"

// An 8-byte record of a vertex list: x, y, z and the product term x*y/1024.
struct Vertex {
  int16_t x, y, z, xy;
};
// An 8-byte record of a face list: three vertex indices and a reserved word.
struct Face {
  uint16_t a, b, c, reserved;
};

// What a vertex block and a face block hold at most.
inline constexpr int kMaxVertices = 8'000;
inline constexpr int kMaxFaces = 8'187;
// The most of a mesh file that a scan reads: the text of the largest mesh,
// with room for any layout, is a small part of it.
inline constexpr std::size_t kMostMeshBytes = std::size_t(4) << 20;

// Preloading: vertices into B, faces into D, the product terms, then B into
// vertexHandle and D into faceHandle, each buffer zeroed after its store.
void LoadMeshAsset(AssetBlock vertexHandle, AssetBlock faceHandle, std::string_view name);

// Each opens the file anew and scans it from the start; returns the count.
// A file that ends while a marker, star or number is still looked for, or a
// count that is not 1..kMaxVertices (1..kMaxFaces), ends the program as a
// corrupt file.
int16_t LoadVertices(const WorkBuffer& target, std::string_view name);
int16_t LoadFaces(const WorkBuffer& target, std::string_view name);

// The scanners, on the mesh file that LoadVertices or LoadFaces has open.
int16_t ReadVertexCount();
int16_t ReadFaceCount();
int16_t ReadNumber();

// xy := (x*y in 16 bits) / 1024, truncated toward zero, for all 8,000 records.
void ComputeXyTerms(const WorkBuffer& vertices);

// The vertex or face record i of a list in a work buffer.
Vertex VertexAt(const WorkBuffer& buffer, int i);
Face FaceAt(const WorkBuffer& buffer, int i);
