#include "gridtool/angle.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace gridinterp::tool {

namespace {

enum class unit { none = -1, degrees = 0, minutes = 1, seconds = 2 };

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// A lower-case s is the seconds mark, so only an upper-case S is south.
char hemisphere_letter(char c) {
    switch (c) {
        case 'N': case 'n': return 'N';
        case 'S': return 'S';
        case 'E': case 'e': return 'E';
        case 'W': case 'w': return 'W';
        default: return 0;
    }
}

// The mark at the start of `s` and its length in bytes, or unit::none.
// Marks: d D ° º for degrees; m M ' ′ ’ for minutes; s " ″ ” '' for seconds.
unit read_mark(std::string_view s, std::size_t& len) {
    auto starts = [&](std::string_view m) { return s.substr(0, m.size()) == m; };
    // Two apostrophes are a seconds mark, so test them before one.
    if (starts("''")) { len = 2; return unit::seconds; }
    if (starts("\u00b0") || starts("\u00ba")) { len = 2; return unit::degrees; }
    if (starts("\u2032") || starts("\u2019")) { len = 3; return unit::minutes; }
    if (starts("\u2033") || starts("\u201d")) { len = 3; return unit::seconds; }
    len = 1;
    if (s.empty()) return unit::none;
    switch (s[0]) {
        case 'd': case 'D': return unit::degrees;
        case 'm': case 'M': case '\'': return unit::minutes;
        case 's': case '"': return unit::seconds;
        default: return unit::none;
    }
}

bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

bool to_double(std::string_view s, double& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

// Plain decimal degrees: digits with at most one point and an optional
// exponent; nothing else (from_chars alone would also take "inf").
bool plain_decimal(std::string_view s, double& out) {
    std::size_t k = 0, digits = 0;
    while (k < s.size() && is_digit(s[k])) ++k, ++digits;
    if (k < s.size() && s[k] == '.') {
        ++k;
        while (k < s.size() && is_digit(s[k])) ++k, ++digits;
    }
    if (digits == 0) return false;
    if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
        std::size_t e = k + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        if (e == s.size() || !is_digit(s[e])) return false;
        while (e < s.size() && is_digit(s[e])) ++e;
        k = e;
    }
    return k == s.size() && to_double(s, out);
}

struct part {
    std::string_view number;
    unit u = unit::none;
};

// Degrees, minutes and seconds; `s` has neither sign nor letter.
bool parse_dms(std::string_view s, double& out, std::string* why) {
    part parts[3];
    int n = 0;
    bool colons = false, marks = false;
    while (!s.empty()) {
        std::size_t k = 0;
        bool point = false;
        while (k < s.size() && (is_digit(s[k]) || (s[k] == '.' && !point))) point |= s[k++] == '.';
        if (k == 0 || s.substr(0, k) == ".") return fail(why, "a number is expected");
        if (n == 3) return fail(why, "more than degrees, minutes and seconds");
        part& p = parts[n++];
        p.number = s.substr(0, k);
        s.remove_prefix(k);
        std::size_t len = 0;
        const unit mark = read_mark(s, len);
        if (mark != unit::none) {
            p.u = mark;
            marks = true;
            s = trim(s.substr(len));
        } else if (!s.empty() && s[0] == ':') {
            colons = true;
            s.remove_prefix(1);
            if (s.empty()) return fail(why, "nothing after a colon");
        } else if (!s.empty()) {
            if (is_blank(s[0])) return fail(why, "two numbers without a mark between them");
            return fail(why, "not a number, a degree, minute or second mark, or a colon");
        }
    }
    if (n == 0) return fail(why, "no number");
    if (colons && marks) return fail(why, "colons mixed with degree, minute or second marks");
    // Parts without a mark take the unit after the previous one.
    unit prev = unit::none;
    for (int k = 0; k < n; ++k) {
        if (parts[k].u == unit::none) {
            if (prev == unit::seconds) return fail(why, "a part after the seconds");
            parts[k].u = static_cast<unit>(static_cast<int>(prev) + 1);
        } else if (static_cast<int>(parts[k].u) <= static_cast<int>(prev)) {
            return fail(why, "degrees, minutes and seconds out of order");
        }
        prev = parts[k].u;
    }
    double value[3] = {0, 0, 0};  // degrees, minutes, seconds as written
    for (int k = 0; k < n; ++k) {
        double v = 0;
        if (!to_double(parts[k].number, v)) return fail(why, "a number is expected");
        if (k < n - 1) {
            if (parts[k].number.find('.') != std::string_view::npos)
                return fail(why, "a fraction before the last part");
            // Integer parts beyond 2^53 would not stay exact below.
            if (v > 9.0e15) return fail(why, "a number too large");
        }
        if (k > 0 && v >= 60.0)
            return fail(why, parts[k].u == unit::minutes ? "minutes must be below 60" : "seconds must be below 60");
        value[static_cast<int>(parts[k].u)] = v;
    }
    // One rounding for the sum in the last part's unit (exact while the
    // whole parts stay below 2^53), one for the division.
    switch (parts[n - 1].u) {
        case unit::degrees: out = value[0]; break;
        case unit::minutes: out = (value[0] * 60.0 + value[1]) / 60.0; break;
        case unit::seconds: out = ((value[0] * 60.0 + value[1]) * 60.0 + value[2]) / 3600.0; break;
        case unit::none: break;
    }
    return true;
}

}  // namespace

std::optional<angle> parse_angle(std::string_view text, std::string* why) {
    auto refuse = [&](const char* reason) -> std::optional<angle> {
        fail(why, reason);
        return std::nullopt;
    };
    std::string_view s = trim(text);
    angle a;
    if (!s.empty() && hemisphere_letter(s.front())) {
        a.hemisphere = hemisphere_letter(s.front());
        s = trim(s.substr(1));
    }
    if (!s.empty() && hemisphere_letter(s.back())) {
        if (a.hemisphere) return refuse("two hemisphere letters");
        a.hemisphere = hemisphere_letter(s.back());
        s = trim(s.substr(0, s.size() - 1));
    }
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        if (a.hemisphere) return refuse("a sign and a hemisphere letter");
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return refuse("no number");
    double v = 0;
    if (!plain_decimal(s, v) && !parse_dms(s, v, why)) return std::nullopt;
    if (!std::isfinite(v)) return refuse("a number too large");
    if (a.hemisphere == 'S' || a.hemisphere == 'W') negative = !negative;
    a.degrees = negative ? -v : v;
    return a;
}

}  // namespace gridinterp::tool
