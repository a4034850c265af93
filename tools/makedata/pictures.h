// The ten pictures of the stand-in data set.
#pragma once

#include <array>

#include "matfile.h"

namespace gen {

mat::Image MakeZorta();                  // the group's logo, fire on black
std::array<mat::Image, 4> MakeSwars();   // quarters of one 640x400 space picture
mat::Image MakeWords();                  // five text strips for the star flight
mat::Image MakeStar();                   // the glowing star sprite
mat::Image MakeFont();                   // the credits font, in the sunset's palette
mat::Image MakeSunset();                 // the credits background
mat::Image MakeSsun();                   // the mesh scenes' background and line colours

}  // namespace gen
