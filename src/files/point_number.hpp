// One value token of the point file to a double, and the count of a repeat
// form. Pure: no state, no allocation, no locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gridinterp {

// At most this many significant digits take part in a value; later ones
// are dropped, not rounded, though digits before the point still count for
// the magnitude.
inline constexpr int MAX_KEPT_DIGITS = 17;

// An exponent whose digits exceed this is out of range, whatever the
// mantissa (even a number without digits).
inline constexpr std::int32_t MAX_EXPONENT_DIGITS_VALUE = 4968;

// The two NaNs a token can give: all bits set but the sign, or all bits.
inline constexpr std::uint64_t NAN_BITS = 0x7FFFFFFFFFFFFFFFu;
inline constexpr std::uint64_t NEGATIVE_NAN_BITS = 0xFFFFFFFFFFFFFFFFu;

enum class number_error : std::uint8_t {
    none,
    bad_character,  // a character not allowed where it stands (diagnostic 173)
    out_of_range,   // exponent over 4968, overflow, nonzero underflow (diagnostic 176)
};

// The bytes that end a value token; so does the end of the line's content.
inline bool ends_value_token(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

struct number_result {
    double value = 0.0;                      // valid when error is none
    number_error error = number_error::none;
    std::size_t error_at = 0;                // bad_character: index of the byte in `text`
    std::size_t length = 0;                  // no error: the token's length in bytes
};

// Converts the value token at the start of `text`, which ends before the
// first blank, tab, comma or slash, or with `text`.
//
// Lead: any mix of '+', '-' and '0' is skipped, each '-' making the number
// negative. The first nonzero digit starts the integer part, '.' the
// fraction, E e D d Q q the exponent, I i N n a special word. A '+' or '-'
// after a digit or the point starts an exponent without a letter. The
// exponent may be empty; its leading zeros are skipped.
//
// Accepted, with their values:
//   .5  0.5  +.5  0.5e0  5E-1  5d-1  5q-1  0.05e+1  5-1   ->  0.5
//   5  5.  00-5 (-5)  -+5 (-5)  1e  1e+  (1)
//   -  +  .  E5  -0  ""  ->  +0.0 (no significant digit: always +0.0)
//   inf  -INF  NaN  -nan  ->  +inf, -inf, NaN bits 7FF..F, FFF..F
//   0.123456789012345678999  ->  as 0.12345678901234567
// Rejected:
//   1.5x (x)  abc (a)  1..5 (second .)  infinity (i)  1e+-5 (-)  0.5-0.3 (second .)
//     -> bad_character at the character named in parentheses
//   1e400  -1e400  1e-400  1e4969  0e5000  ->  out_of_range
//
// An exponent is out of range as soon as its digits exceed 4968, before
// the rest of the token is looked at. An asterisk is never part of a number:
// a token holding one always fails here.
number_result parse_point_number(std::string_view text);

// parse_point_number for a text followed in memory by `readable` bytes in
// all (readable >= text.size()) that may be loaded, whatever they hold:
// digits are then taken eight at a time up to the text's very end. The
// result is the same.
number_result parse_point_number(std::string_view text, std::size_t readable);

namespace detail {

// The double nearest to m x 10^q (a tie to the even one), 0 < m < 10^17,
// found with integer arithmetic: exact for m < 2^53 and |q| <= 22 (both
// factors exact, one rounding), otherwise a 128-bit approximation of 5^q
// whose error bound shows whether the rounding is decided. False, with
// `out` untouched, when it is not, when q lies outside [-64, 55] or the
// result is not a normal double; the caller then converts another way.
bool decimal_to_double(std::uint64_t m, int q, double& out);

// The commonest point line: blanks or tabs, a plain number (an optional
// '-', digits with at most one '.', at most 17 significant digits), one or
// more blanks or tabs, another plain number ending the content [t, t + n)
// or followed by a blank, tab, comma or slash. True with both values, as
// the full rules read them; false for any other line, which is then read
// by the full rules. Bytes up to t + readable may be loaded.
bool plain_pair(const char* t, std::size_t n, std::size_t readable, double& lat, double& lon);

}  // namespace detail

struct count_result {
    std::int64_t count = 0;                  // saturated far above any count that matters
    number_error error = number_error::none; // only bad_character
    std::size_t error_at = 0;                // index of the byte in the text
};

// The count r of a repeat form r*c, given the text before the asterisk:
// leading '+', '-' and '0' as in a number's lead, then decimal digits.
//   2 -> 2   +03 -> 3   -2 -> -2   0 -> 0   "" -> 0   1.5 -> bad at 1
count_result parse_repeat_count(std::string_view text);

}  // namespace gridinterp
