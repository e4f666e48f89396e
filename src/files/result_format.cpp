// placeholder until the module lands
#include "files/result_format.hpp"
#include <stdexcept>
namespace gridinterp {
result_field format_result_value(double) { throw std::logic_error("not built yet"); }
}
