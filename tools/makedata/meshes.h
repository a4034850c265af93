// The two wireframe meshes of the stand-in data set.
#pragma once

#include <string>
#include <vector>

#include "matfile.h"

namespace gen {

struct Mesh {
  std::string title;
  std::vector<mat::MeshVertex> vertices;
  std::vector<mat::MeshFace> faces;
};

// "ZEPHYR DIVE": 658 vertices, 1,260 faces in three parts (0..381 a swoosh,
// 382..555 a star, 556..1,259 the two words).
Mesh MakeTitleMesh();
// The fighter: 2,956 vertices, 5,760 faces.
Mesh MakeFighterMesh();

}  // namespace gen
