#include "gridinterp/result_field.hpp"

#include "files/result_format.hpp"

namespace gridinterp {

std::string format_result(double value) {
    const result_field field = format_result_value(value);
    return std::string(field.data(), field.size());
}

}  // namespace gridinterp
