// Exact decimal expansions of doubles and the result field built from them
// by the formatting rule written out on digit strings: an independent
// reference for the fast field code.
#pragma once

#include <string>

namespace gridinterp::test {

// |x| = 0.digits x 10^exponent, digits without leading or trailing zeros;
// both zeros give empty digits and exponent 0. Every finite double has a
// finite expansion (at most 767 significant digits).
struct decimal_expansion {
    bool negative = false;  // the sign bit
    std::string digits;     // '1'..'9' first, never ending in '0'
    int exponent = 0;       // count of digits before the decimal point
};

// Finite x only.
decimal_expansion exact_decimal(double x);

// The 7-character field for x: 18 significant digits cut, rounded to three
// decimals with ties to even on those digits, sign only when not zero,
// asterisks when longer than 7; "NaN", "Inf" left aligned with their sign.
std::string reference_result_field(double x);

}  // namespace gridinterp::test
