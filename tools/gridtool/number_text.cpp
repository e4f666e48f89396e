#include "gridtool/number_text.hpp"

#include <charconv>
#include <cmath>

namespace gridinterp::tool {

namespace {

template <class... Args>
std::string chars(double x, Args... args) {
    if (std::isnan(x)) return "nan";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, args...);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string shortest(double x) {
    // Plain decimals where they stay short; to_chars alone writes 0.0005 as 5e-04.
    const double m = std::fabs(x);
    if (m >= 1e-5 && m < 1e15) return chars(x, std::chars_format::fixed);
    return chars(x);
}

std::string digits17(double x) { return chars(x, std::chars_format::general, 17); }

std::string fixed(double x, int decimals) {
    std::string s = chars(x, std::chars_format::fixed, decimals);
    // A label of -0.00 reads as a sign error.
    if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);
    return s;
}

}  // namespace gridinterp::tool
