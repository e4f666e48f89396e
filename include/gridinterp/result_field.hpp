// The program's result field for a value.
#pragma once

#include <string>

namespace gridinterp {

// `value` in fixed point with three decimals, right aligned in exactly 7
// characters, as in the result file (without its CR LF). Rounding works on
// the exact decimal value of the double: a tie goes to the even digit, so
// 47.0625 gives " 47.062". Values that do not fit, grid::NO_VALUE among
// them, give "*******"; negatives that round to zero give "  0.000"; not a
// number and infinities give "NaN    ", "-NaN   ", "Inf    ", "-Inf   ".
std::string format_result(double value);

}  // namespace gridinterp
