// format_result_value against the exact decimal reference. Each 8 bytes
// of input is a double taken as it stands (every class of double: NaNs,
// subnormals, huge values), and also a double steered into the range where
// the field shows digits: n / 2000 (a multiple of half a thousandth, so a
// halfway candidate) moved by a few units in the last place.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "files/result_format.hpp"
#include "fuzz/fuzz_check.hpp"
#include "support/exact_decimal.hpp"

namespace {

void check(double x) {
    const gridinterp::result_field f = gridinterp::format_result_value(x);
    const std::string got(f.begin(), f.end());
    const std::string want = gridinterp::test::reference_result_field(x);
    if (got != want) {
        std::fprintf(stderr, "x = %a: field \"%s\", reference \"%s\"\n", x, got.c_str(), want.c_str());
        FUZZ_CHECK(got == want);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t k = 0; k + 8 <= size; k += 8) {
        double x;
        std::memcpy(&x, data + k, sizeof x);
        check(x);

        // Low 32 bits: n in about +-2.1 million halves of a thousandth
        // (+-1073.7); the next byte: -128 to 127 steps of one ulp.
        std::int32_t n;
        std::memcpy(&n, data + k, sizeof n);
        const auto steps = static_cast<std::int8_t>(data[k + 4]);
        double y = static_cast<double>(n) / 2000.0;
        const double toward = steps < 0 ? -INFINITY : INFINITY;
        for (int s = 0; s < (steps < 0 ? -steps : steps); ++s) y = std::nextafter(y, toward);
        check(y);
    }
    return 0;
}
