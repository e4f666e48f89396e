// Degrees to the radians of a point file.
#pragma once

namespace gridinterp::tool {

// The program turns a point file's radians into degrees by multiplying with
// this ten-digit factor, not with 180/pi (57.29577951308232).
inline constexpr double PROGRAM_RAD_TO_DEG = 57.29577951;

// `degrees` / PROGRAM_RAD_TO_DEG: radians whose product with the program's
// factor gives back `degrees` exactly wherever some double does (about 94
// values in 100; for the others no radians land exactly and the product is
// one unit in the last place off). Dividing by pi/180 instead would move
// every point by up to 5.4e-11 of its value.
double program_radians(double degrees);

}  // namespace gridinterp::tool
