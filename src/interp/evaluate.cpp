// placeholder until the module lands
#include "interp/evaluate.hpp"
#include <stdexcept>
namespace gridinterp {
double evaluate_point(const grid_header&, const grid_geometry&, const cell&, const grid_window&) { throw std::logic_error("not built yet"); }
}
