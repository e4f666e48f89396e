#include "gridtool/program_radians.hpp"

namespace gridinterp::tool {

double program_radians(double degrees) { return degrees / PROGRAM_RAD_TO_DEG; }

}  // namespace gridinterp::tool
