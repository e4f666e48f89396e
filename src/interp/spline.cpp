// placeholder until the module lands
#include "interp/spline.hpp"
#include <stdexcept>
namespace gridinterp {
void spline(const double*, const double*, std::int32_t, double, double, double*) { throw std::logic_error("not built yet"); }
double splint(const double*, const double*, const double*, std::int32_t, double) { throw std::logic_error("not built yet"); }
}
