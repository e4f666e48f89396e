#include "files/point_number.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace gridinterp {
namespace {

// A kept mantissa times ten to this power is beyond every double once the
// power leaves this range: 1e309 overflows and 1e17 * 1e-341 is below half
// the least subnormal. Clamping keeps the text handed to from_chars short.
constexpr std::int64_t EXPONENT_CLAMP = 400;

// Saturation of a repeat count: only counts of 1, 2 and more matter.
constexpr std::int64_t COUNT_CAP = 1'000'000'000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_exponent_letter(char c) {
    switch (c) {
        case 'E': case 'e': case 'D': case 'd': case 'Q': case 'q': return true;
        default: return false;
    }
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

number_result bad(std::size_t at) { return {0.0, number_error::bad_character, at, 0}; }
number_result out_of_range() { return {0.0, number_error::out_of_range, 0, 0}; }
number_result value_of(double v, std::size_t length) { return {v, number_error::none, 0, length}; }

// Eight bytes from p, the first in the lowest byte on any host.
std::uint64_t load_8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t r = 0;
        for (int k = 0; k < 8; ++k, v >>= 8) r = (r << 8) | (v & 0xFF);
        v = r;
    }
    return v;
}

// The high bit of each byte of w that is not '0' to '9' is set, and clear
// in the digits before the first such byte (carries and borrows only run
// upward from a non-digit, so the bytes after it may read either way).
std::uint64_t non_digits(std::uint64_t w) {
    return ((w + 0x4646464646464646u) | (w - 0x3030303030303030u)) & 0x8080808080808080u;
}

// The value of the first k digits of w (1 <= k <= 8): moved to the top
// bytes with zeros before them, then pairs, quartets and the whole, three
// multiplications in one word.
std::uint64_t digits_value(std::uint64_t w, int k) {
    std::uint64_t v = (w - 0x3030303030303030u) << (8 * (8 - k));
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >> 32;
    return v & 0xFFFFFFFFu;
}

constexpr std::uint64_t POW10_U64[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The length of the run of digits at t[i..n); the first `room` of them are
// appended to m. Eight bytes at a time while eight remain before n.
std::size_t scan_digits(const char* t, std::size_t i, std::size_t n, int room, std::uint64_t& m) {
    const std::size_t first = i;
    while (n - i >= 8) {
        const std::uint64_t w = load_8(t + i);
        const std::uint64_t nd = non_digits(w);
        const int k = nd == 0 ? 8 : std::countr_zero(nd) / 8;
        const int take = k < room ? k : room;
        if (take > 0) {
            m = m * POW10_U64[take] + digits_value(w, take);
            room -= take;
        }
        i += static_cast<std::size_t>(k);
        if (k < 8) return i - first;
    }
    for (; i < n && is_digit(t[i]); ++i) {
        if (room > 0) {
            m = m * 10 + static_cast<std::uint64_t>(t[i] - '0');
            --room;
        }
    }
    return i - first;
}

// How many of `run` further digits can still be kept.
int keep(std::size_t run, int kept) {
    const auto room = static_cast<std::size_t>(MAX_KEPT_DIGITS - kept);
    return static_cast<int>(run < room ? run : room);
}

// Writes "e<power>" after the kept digits for from_chars; |power| <= 400.
char* write_exponent(char* out, std::int64_t power) {
    if (power == 0) return out;
    *out++ = 'e';
    if (power < 0) {
        *out++ = '-';
        power = -power;
    }
    if (power >= 100) *out++ = static_cast<char>('0' + power / 100);
    if (power >= 10) *out++ = static_cast<char>('0' + power / 10 % 10);
    *out++ = static_cast<char>('0' + power % 10);
    return out;
}

// Powers of ten that are exact doubles.
constexpr double EXACT_POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

#if defined(__SIZEOF_INT128__)
#define GRIDINTERP_POW5_TABLE 1
__extension__ typedef unsigned __int128 u128;

// 5^q = (t + f) x 2^e2 with 0 <= f < 1 and 2^127 <= t < 2^128: t is the
// 128-bit truncation of 5^q, exact (f = 0) for q >= 0.
struct pow5_entry {
    std::uint64_t hi;  // t >> 64
    std::uint64_t lo;  // t mod 2^64
    int e2;
};

constexpr int POW5_MIN = -54;  // 2 x 5^54 still fits the division's 128 bits
constexpr int POW5_MAX = 55;   // 5^55 still fits 128 bits

constexpr int bit_length(u128 x) {
    int n = 0;
    for (; x != 0; x >>= 1) ++n;
    return n;
}

constexpr pow5_entry pow5_of(int q) {
    u128 p = 1;
    for (int k = 0; k < (q < 0 ? -q : q); ++k) p *= 5;
    const int len = bit_length(p);
    if (q >= 0) {
        const u128 t = p << (128 - len);
        return {static_cast<std::uint64_t>(t >> 64), static_cast<std::uint64_t>(t), len - 128};
    }
    // floor(2^(len + 127) / 5^-q), one quotient bit at a time; the remainder
    // stays below 5^-q, so doubling it never overflows.
    u128 r = 1;
    u128 t = 0;
    for (int k = 0; k < len + 127; ++k) {
        r <<= 1;
        t <<= 1;
        if (r >= p) {
            r -= p;
            t |= 1;
        }
    }
    return {static_cast<std::uint64_t>(t >> 64), static_cast<std::uint64_t>(t), -len - 127};
}

constexpr auto POW5 = [] {
    std::array<pow5_entry, POW5_MAX - POW5_MIN + 1> table{};
    for (int q = POW5_MIN; q <= POW5_MAX; ++q) table[static_cast<std::size_t>(q - POW5_MIN)] = pow5_of(q);
    return table;
}();
static_assert(POW5[static_cast<std::size_t>(-POW5_MIN)].hi == 0x8000000000000000u);      // 5^0
static_assert(POW5[static_cast<std::size_t>(-POW5_MIN - 1)].hi == 0xCCCCCCCCCCCCCCCCu);  // 5^-1
#endif

// detail::decimal_to_double, inline for the token readers below.
inline bool to_double(std::uint64_t m, int q, double& out) {
    // Both factors exact: the one operation rounds correctly.
    if (m <= (std::uint64_t{1} << 53) && q >= -22 && q <= 22) {
        const double d = static_cast<double>(m);
        out = q >= 0 ? d * EXACT_POW10[q] : d / EXACT_POW10[-q];
        return true;
    }
#if defined(GRIDINTERP_POW5_TABLE)
    if (m == 0 || q < POW5_MIN || q > POW5_MAX) return false;
    const pow5_entry& t = POW5[static_cast<std::size_t>(q - POW5_MIN)];
    // m x 10^q = w x (t + f) x 2^(e2 + q - lz), with w = m << lz normalised.
    // P = w x t, 192 bits, is below the exact product by less than w < 2^64.
    const int lz = std::countl_zero(m);
    const std::uint64_t w = m << lz;
    const u128 p_hi = static_cast<u128>(w) * t.hi;
    const u128 p_lo = static_cast<u128>(w) * t.lo;
    const u128 upper = p_hi + (p_lo >> 64);  // below 2^128: no carry is lost
    const std::uint64_t h = static_cast<std::uint64_t>(upper >> 64);
    const std::uint64_t mid = static_cast<std::uint64_t>(upper);
    const std::uint64_t low = static_cast<std::uint64_t>(p_lo);

    // P's leading bit is bit 191 or 190; the 53 bits from it are the
    // significand, the next one the rounding bit.
    const int top = static_cast<int>(h >> 63);
    const int round_at = 9 + top;
    const std::uint64_t below_mask = (std::uint64_t{1} << round_at) - 1;
    const std::uint64_t below = h & below_mask;
    // Adding less than 2^64 can reach the rounding bit only through all ones.
    if (below == below_mask && mid == ~std::uint64_t{0}) return false;
    std::uint64_t significand = h >> round_at;
    const bool round_bit = (significand & 1) != 0;
    significand >>= 1;
    // For q < 0 the exact product lies strictly above P: never a tie.
    const bool beyond_half = q < 0 || below != 0 || mid != 0 || low != 0;
    if (round_bit && (beyond_half || (significand & 1) != 0)) ++significand;
    int e = 190 + top + t.e2 + q - lz;  // the value lies in [2^e, 2^(e+1))
    if (significand == (std::uint64_t{1} << 53)) {
        significand >>= 1;
        ++e;
    }
    const int biased = e + 1023;
    if (biased < 1 || biased > 2046) return false;
    out = std::bit_cast<double>((static_cast<std::uint64_t>(biased) << 52) |
                                (significand & ((std::uint64_t{1} << 52) - 1)));
    return true;
#else
    return false;
#endif
}

}  // namespace

bool detail::decimal_to_double(std::uint64_t m, int q, double& out) { return to_double(m, q, out); }

namespace {

// The common token: an optional '-', digits with at most one '.', and at
// most 17 significant digits, ending the text or before a blank, tab,
// comma or slash. Its value by the rules below is then exactly that of
// the digits as written. False for anything else (and when the integer
// path cannot decide), left to the full reading.
// The length of the digit run at t[i..n), all of its digits appended to m.
// Only the value of a run of 19 digits or fewer is meant: beyond, m wraps.
// Words of eight are loaded while they lie within t[0..readable).
std::size_t plain_digits(const char* t, std::size_t i, std::size_t n, std::size_t readable, std::uint64_t& m) {
    const std::size_t first = i;
    while (i < n && readable - i >= 8) {
        const std::uint64_t w = load_8(t + i);
        const std::uint64_t nd = non_digits(w);
        std::size_t k = nd == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(nd) / 8);
        // Bytes from n on are not the text's, digits or not.
        if (k > n - i) k = n - i;
        if (k == 8) {
            m = m * 100000000u + digits_value(w, 8);
            i += 8;
            continue;
        }
        if (k > 0) m = m * POW10_U64[k] + digits_value(w, static_cast<int>(k));
        return i + k - first;
    }
    for (; i < n && is_digit(t[i]); ++i) m = m * 10 + static_cast<std::uint64_t>(t[i] - '0');
    return i - first;
}

bool plain_decimal(const char* t, std::size_t n, std::size_t readable, number_result& out) {
    std::size_t i = 0;
    const bool negative = n > 0 && t[0] == '-';
    i += negative ? 1 : 0;
    std::uint64_t m = 0;
    // The integer part is short as a rule: digit by digit, its leading
    // zeros apart.
    const std::size_t int_start = i;
    while (i < n && t[i] == '0') ++i;
    const std::size_t int_zeros = i - int_start;
    for (; i < n && is_digit(t[i]); ++i) m = m * 10 + static_cast<std::uint64_t>(t[i] - '0');
    const std::size_t int_digits = i - int_start;
    // The digits that make up m, from the first nonzero one.
    std::size_t width = int_digits - int_zeros;
    std::size_t frac_digits = 0;
    if (i < n && t[i] == '.') {
        ++i;
        // Zeros before the first significant digit only scale.
        const std::size_t zeros_start = i;
        if (width == 0)
            while (i < n && t[i] == '0') ++i;
        const std::size_t zeros = i - zeros_start;
        const std::size_t run = plain_digits(t, i, n, readable, m);
        i += run;
        width += run;
        frac_digits = zeros + run;
    }
    // More than 19 digits need not fit; with fewer, more than 17
    // significant ones are left to the full reading too.
    if (int_digits + frac_digits == 0 || width > 19) return false;
    if (i < n && !ends_value_token(t[i])) return false;
    if (m >= 100'000'000'000'000'000ull) return false;  // more than 17 significant digits
    double v = 0.0;
    if (m == 0) {
        out = value_of(0.0, i);  // no significant digit: +0.0 whatever the sign
        return true;
    }
    if (!to_double(m, -static_cast<int>(frac_digits), v)) return false;
    out = value_of(negative ? -v : v, i);
    return true;
}

}  // namespace

bool detail::plain_pair(const char* t, std::size_t n, std::size_t readable, double& lat, double& lon) {
    std::size_t i = 0;
    while (i < n && (t[i] == ' ' || t[i] == '\t')) ++i;
    number_result a;
    if (!plain_decimal(t + i, n - i, readable - i, a)) return false;
    i += a.length;
    std::size_t j = i;
    while (j < n && (t[j] == ' ' || t[j] == '\t')) ++j;
    // A comma, a slash or the line's end after the latitude: not this form.
    if (j == i) return false;
    number_result b;
    if (!plain_decimal(t + j, n - j, readable - j, b)) return false;
    lat = a.value;
    lon = b.value;
    return true;
}

// The states Lead, Integer, Fraction, Exponent letter and Exponent digits
// only ever follow each other in this order (any of them but Lead may be
// missing), so each is one loop below. A digit never ends a token, so the
// digit loops need no test for the token's end.
number_result parse_point_number(std::string_view text) { return parse_point_number(text, text.size()); }

number_result parse_point_number(std::string_view text, std::size_t readable) {
    const char* t = text.data();
    const std::size_t n = text.size();
    if (number_result plain; plain_decimal(t, n, readable, plain)) return plain;
    auto at_end = [&](std::size_t k) { return k == n || ends_value_token(t[k]); };
    std::size_t i = 0;
    bool negative = false;

    // Lead: '+', '-' and '0' in any number and order.
    for (; i < n; ++i) {
        const char c = t[i];
        if (c == '0' || c == '+') continue;
        if (c != '-') break;
        negative = true;
    }

    // The kept digits as an integer (below 10^17), their count, and the
    // power of ten of the last one.
    std::uint64_t digits = 0;
    int kept = 0;
    // Power of ten of the last kept digit, before the written exponent.
    std::int64_t scale = 0;
    bool mantissa = false;  // an Integer or Fraction state was entered

    // Integer.
    if (i < n && t[i] >= '1' && t[i] <= '9') {
        mantissa = true;
        const std::size_t run = scan_digits(t, i, n, MAX_KEPT_DIGITS - kept, digits);
        const int take = keep(run, kept);
        kept += take;
        // Dropped digits before the point still scale the value.
        scale += static_cast<std::int64_t>(run) - take;
        i += run;
    }
    // Fraction.
    if (i < n && t[i] == '.') {
        mantissa = true;
        ++i;
        if (kept == 0) {
            // Zeros before the first significant digit only scale.
            const std::size_t zeros = i;
            while (i < n && t[i] == '0') ++i;
            scale -= static_cast<std::int64_t>(i - zeros);
        }
        const std::size_t run = scan_digits(t, i, n, MAX_KEPT_DIGITS - kept, digits);
        const int take = keep(run, kept);
        kept += take;
        scale -= take;
        i += run;
    }

    bool exponent_negative = false;
    std::int32_t exponent = 0;
    if (!at_end(i)) {
        const char c = t[i];
        if (is_exponent_letter(c)) {
            // Exponent letter: zeros skipped, then a sign or the digits.
            for (++i; i < n && t[i] == '0'; ++i) {
            }
            if (i < n && (t[i] == '+' || t[i] == '-')) exponent_negative = t[i++] == '-';
        } else if (mantissa && (c == '+' || c == '-')) {
            // An exponent without a letter.
            exponent_negative = c == '-';
            ++i;
        } else if (!mantissa && (c == 'I' || c == 'i' || c == 'N' || c == 'n')) {
            // Special: exactly INF or NAN, any case, then the token's end.
            if (i + 3 <= n && at_end(i + 3)) {
                const char a = upper(t[i]), b = upper(t[i + 1]), d = upper(t[i + 2]);
                if (a == 'I' && b == 'N' && d == 'F') {
                    const double inf = std::numeric_limits<double>::infinity();
                    return value_of(negative ? -inf : inf, i + 3);
                }
                if (a == 'N' && b == 'A' && d == 'N')
                    return value_of(std::bit_cast<double>(negative ? NEGATIVE_NAN_BITS : NAN_BITS), i + 3);
            }
            return bad(i);
        } else {
            return bad(i);
        }
        // Exponent digits; leading zeros add nothing.
        for (; !at_end(i); ++i) {
            if (!is_digit(t[i])) return bad(i);
            // Checked at every digit, so the sum never passes 49689.
            exponent = exponent * 10 + (t[i] - '0');
            if (exponent > MAX_EXPONENT_DIGITS_VALUE) return out_of_range();
        }
    }

    if (kept == 0) return value_of(0.0, i);

    const std::int64_t power = (exponent_negative ? -std::int64_t{exponent} : std::int64_t{exponent}) + scale;
    if (power > EXPONENT_CLAMP || power < -EXPONENT_CLAMP) return out_of_range();
    double value = 0.0;
    if (detail::decimal_to_double(digits, static_cast<int>(power), value))
        return value_of(negative ? -value : value, i);

    // One correctly rounded conversion of the kept digits; out of range
    // covers both overflow and a nonzero value rounding to zero.
    char written[MAX_KEPT_DIGITS + 6];
    const char* end = write_exponent(std::to_chars(written, written + MAX_KEPT_DIGITS, digits).ptr, power);
    const auto r = std::from_chars(written, end, value);
    if (r.ec != std::errc() || value == 0.0 || value > std::numeric_limits<double>::max())
        return out_of_range();
    return value_of(negative ? -value : value, i);
}

count_result parse_repeat_count(std::string_view text) {
    bool negative = false;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '0' || c == '+') continue;
        if (c == '-') { negative = true; continue; }
        break;
    }
    std::int64_t count = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (!is_digit(c)) return {0, number_error::bad_character, i};
        count = count * 10 + (c - '0');
        if (count > COUNT_CAP) count = COUNT_CAP;
    }
    return {negative ? -count : count, number_error::none, 0};
}

}  // namespace gridinterp
