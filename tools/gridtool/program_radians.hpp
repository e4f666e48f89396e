// Degrees to the radians of a point file.
#pragma once

namespace gridinterp::tool {

// The program turns a point file's radians into degrees by multiplying with
// this ten-digit factor, not with 180/pi (57.29577951308232).
inline constexpr double PROGRAM_RAD_TO_DEG = 57.29577951;

// `degrees` / PROGRAM_RAD_TO_DEG: the radians whose product with the
// program's factor gives back `degrees` exactly wherever a double does so
// (about 93% of arbitrary values), and one unit in the last place away
// otherwise. Dividing by pi/180 instead would move every point by up to
// 5.4e-11 of its value, enough to put a point meant on a limit or a node
// on the wrong side of it.
double program_radians(double degrees);

}  // namespace gridinterp::tool
