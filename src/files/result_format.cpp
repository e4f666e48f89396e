#include "files/result_format.hpp"

#include <cstdint>
#include <cstring>

namespace gridinterp {
namespace {

// r counts the 18 decimals below the thousandths, in units of 1e-21.
constexpr std::uint64_t TAIL_ONE = 1000000000000000000ull;   // 10^18: one thousandth
constexpr std::uint64_t TAIL_HALF = 500000000000000000ull;   // half a thousandth
constexpr std::uint64_t TAIL_1E4 = 100000000000000000ull;    // 10^17: 1e-4

constexpr result_field ASTERISKS = {'*', '*', '*', '*', '*', '*', '*'};
constexpr result_field ZERO_FIELD = {' ', ' ', '0', '.', '0', '0', '0'};

// floor(a * b / 2^s) for a, b < 2^64 and 1 <= s <= 64, where the quotient
// is known to fit 64 bits.
std::uint64_t mul_shift(std::uint64_t a, std::uint64_t b, unsigned s) {
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 u128;
    return static_cast<std::uint64_t>((static_cast<u128>(a) * b) >> s);
#else
    // Schoolbook 32-bit halves.
    const std::uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
    const std::uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
    const std::uint64_t ll = a_lo * b_lo;
    const std::uint64_t lh = a_lo * b_hi;
    const std::uint64_t hl = a_hi * b_lo;
    const std::uint64_t hh = a_hi * b_hi;
    const std::uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    const std::uint64_t lo = (mid << 32) | (ll & 0xFFFFFFFFu);
    const std::uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
    if (s == 64) return hi;
    return (hi << (64 - s)) | (lo >> s);
#endif
}

// Digits of v for 1 <= v < 10^6, the range of thousandths below 1000.
int digit_count(std::uint64_t v) {
    return 1 + (v >= 10) + (v >= 100) + (v >= 1000) + (v >= 10000) + (v >= 100000);
}

constexpr std::uint64_t POW10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// "000" to "999", and the same with leading zeros as blanks ("  0" to "999").
struct digit_tables {
    char three[1000][3];
    char right[1000][3];
};
constexpr digit_tables DIGITS = [] {
    digit_tables t{};
    for (int v = 0; v < 1000; ++v) {
        const char d[3] = {static_cast<char>('0' + v / 100), static_cast<char>('0' + v / 10 % 10),
                           static_cast<char>('0' + v % 10)};
        for (int k = 0; k < 3; ++k) {
            t.three[v][k] = d[k];
            t.right[v][k] = (k == 0 && v < 100) || (k == 1 && v < 10) ? ' ' : d[k];
        }
    }
    return t;
}();

result_field special_text(const char* text, bool negative) {
    result_field f = {' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::size_t k = 0;
    if (negative) f[k++] = '-';
    for (const char* p = text; *p; ++p) f[k++] = *p;
    return f;
}

}  // namespace

result_field format_result_value(double x) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const unsigned biased = static_cast<unsigned>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);

    if (biased == 0x7FF) return special_text(fraction != 0 ? "NaN" : "Inf", negative);

    // Every magnitude of 1000 or more rounds to at least 1000.000, eight
    // characters: no digits are needed to know the field.
    const double a = negative ? -x : x;
    if (a >= 1000.0) return ASTERISKS;
    // Below 2^-12 (about 0.000244) the value rounds to zero; both zeros and
    // all subnormals land here.
    if (a < 0x1p-12) return ZERO_FIELD;

    // Exact for 2^-12 <= |x| < 1000: |x| = m / 2^s with m < 2^53 and
    // 43 <= s <= 64, so M = 1000 m < 2^63. q is the exact thousandths
    // floor(1000 |x|) and r the next 18 decimals, floor((M mod 2^s) 10^18 / 2^s);
    // together they hold every decimal down to 1e-21, which covers the first
    // 18 significant digits of any |x| >= 1e-4 (smaller ones round to zero).
    const std::uint64_t m = fraction | (std::uint64_t{1} << 52);
    const unsigned s = 1075u - biased;
    const std::uint64_t big_m = m * 1000;
    std::uint64_t q = s == 64 ? 0 : big_m >> s;
    const std::uint64_t rest = s == 64 ? big_m : big_m & ((std::uint64_t{1} << s) - 1);
    std::uint64_t r = mul_shift(rest, TAIL_ONE, s);

    // Halfway judged on the first 18 significant digits only; ties go to the
    // even digit. q has e + 3 digits, so the 18-digit cut zeroes the last
    // digit_count(q) decimals of r; a cut r is a multiple of 10^d, as is
    // the half, so r itself tells where the cut r lies against the half.
    std::uint64_t cut_unit = 1;  // 10^d, the place of the last digit kept in r
    if (q == 0) {
        // Below 1e-4 the first retained place is past the thousandths.
        if (r < TAIL_1E4) return ZERO_FIELD;
    } else {
        cut_unit = POW10[digit_count(q)];
    }
    if (r >= TAIL_HALF + cut_unit || (r >= TAIL_HALF && (q & 1) != 0)) ++q;
    if (q == 0) return ZERO_FIELD;

    const std::uint64_t whole = q / 1000;
    const std::uint64_t thousandths = q % 1000;
    // Seven characters hold 999.999 and -99.999 at most.
    if (whole >= (negative ? 100u : 1000u)) return ASTERISKS;
    result_field f;
    std::memcpy(f.data(), DIGITS.right[whole], 3);
    f[3] = '.';
    std::memcpy(f.data() + 4, DIGITS.three[thousandths], 3);
    if (negative) f[whole < 10 ? 1 : 0] = '-';
    return f;
}

}  // namespace gridinterp
