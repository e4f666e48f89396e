// Numbers as gridtool prints them.
#pragma once

#include <string>

namespace gridinterp::tool {

// The shortest decimal text that reads back as exactly `x` ("47.5",
// "12.345600000000001", "0.0005"; "1e-06" and "1e+15" outside 1e-5 to
// 1e15), "nan", "inf" or "-inf".
std::string shortest(double x);

// `x` with exactly 17 significant digits ("0.80721477909080286"): enough
// for any double to read back bit for bit, also by readers that, like the
// program, use only the first 17 digits.
std::string digits17(double x);

// `x` with `decimals` digits after the point ("45.50"), for labels.
std::string fixed(double x, int decimals);

}  // namespace gridinterp::tool
