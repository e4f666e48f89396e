// The result field: a value in fixed point with three decimals, right
// aligned in seven characters, or seven asterisks when it does not fit.
#pragma once

#include <array>

namespace gridinterp {

inline constexpr int RESULT_FIELD_WIDTH = 7;
inline constexpr int RESULT_DECIMALS = 3;

using result_field = std::array<char, RESULT_FIELD_WIDTH>;

// Rounds the exact decimal value of x, cut after 18 significant digits, to
// three decimals (a halfway case, judged on those 18 digits only, goes to
// the even digit). "NaN", "Inf" with their signs stand left aligned; both
// zeros and negatives that round to zero give "  0.000".
result_field format_result_value(double x);

}  // namespace gridinterp
