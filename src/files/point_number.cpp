#include "files/point_number.hpp"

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

// True when all 8 bytes are '0' to '9' (0x30 to 0x39): each has the high
// nibble 3, and adding 6 does not carry out of the low nibble.
bool eight_digits(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    constexpr std::uint64_t HIGH = 0xF0F0F0F0F0F0F0F0u;
    return ((v & HIGH) | (((v + 0x0606060606060606u) & HIGH) >> 4)) == 0x3333333333333333u;
}

// The number of digits from t[i] on.
std::size_t digit_run(const char* t, std::size_t i, std::size_t n) {
    const std::size_t first = i;
    while (n - i >= 8 && eight_digits(t + i)) i += 8;
    while (i < n && is_digit(t[i])) ++i;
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

}  // namespace

// The states Lead, Integer, Fraction, Exponent letter and Exponent digits
// only ever follow each other in this order (any of them but Lead may be
// missing), so each is one loop below. A digit never ends a token, so the
// digit loops need no test for the token's end.
number_result parse_point_number(std::string_view text) {
    const char* t = text.data();
    const std::size_t n = text.size();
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

    // The kept digits, later followed by "e<power>" for the conversion.
    char digits[MAX_KEPT_DIGITS + 6];
    int kept = 0;
    // Power of ten of the last kept digit, before the written exponent.
    std::int64_t scale = 0;
    bool mantissa = false;  // an Integer or Fraction state was entered

    // Integer.
    if (i < n && t[i] >= '1' && t[i] <= '9') {
        mantissa = true;
        const std::size_t run = digit_run(t, i, n);
        const int take = keep(run, kept);
        std::memcpy(digits + kept, t + i, static_cast<std::size_t>(take));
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
        const std::size_t run = digit_run(t, i, n);
        const int take = keep(run, kept);
        std::memcpy(digits + kept, t + i, static_cast<std::size_t>(take));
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
    const char* end = write_exponent(digits + kept, power);

    // One correctly rounded conversion of the kept digits; out of range
    // covers both overflow and a nonzero value rounding to zero.
    double value = 0.0;
    const auto r = std::from_chars(digits, end, value);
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
