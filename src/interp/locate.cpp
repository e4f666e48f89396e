// placeholder until the module lands
#include "interp/locate.hpp"
#include <stdexcept>
namespace gridinterp {
location locate_point(const grid_header&, const grid_geometry&, double&, double, cell&) { throw std::logic_error("not built yet"); }
void load_window(grid_file&, const grid_geometry&, const cell&, grid_window&) { throw std::logic_error("not built yet"); }
}
