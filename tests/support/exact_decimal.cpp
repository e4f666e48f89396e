#include "support/exact_decimal.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace gridinterp::test {
namespace {

// A natural number in base 1e9 limbs, least significant first.
using big = std::vector<std::uint32_t>;
constexpr std::uint32_t LIMB = 1000000000u;

void multiply(big& n, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : n) {
        std::uint64_t v = std::uint64_t{limb} * factor + carry;
        limb = static_cast<std::uint32_t>(v % LIMB);
        carry = v / LIMB;
    }
    while (carry != 0) {
        n.push_back(static_cast<std::uint32_t>(carry % LIMB));
        carry /= LIMB;
    }
}

std::string to_decimal(const big& n) {
    std::string s = std::to_string(n.back());
    for (std::size_t k = n.size() - 1; k-- > 0;) {
        std::string part = std::to_string(n[k]);
        s += std::string(9 - part.size(), '0') + part;
    }
    return s;
}

}  // namespace

decimal_expansion exact_decimal(double x) {
    if (!std::isfinite(x)) throw std::invalid_argument("exact_decimal: not finite");
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    decimal_expansion d;
    d.negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    int k = -1074;  // |x| = m 2^k
    if (biased != 0) {
        m |= std::uint64_t{1} << 52;
        k = biased - 1075;
    }
    if (m == 0) return d;

    big n;
    for (std::uint64_t v = m; v != 0; v /= LIMB) n.push_back(static_cast<std::uint32_t>(v % LIMB));
    int power10 = 0;  // |x| = n 10^power10
    if (k >= 0) {
        for (int left = k; left > 0; left -= 29) multiply(n, std::uint32_t{1} << (left < 29 ? left : 29));
    } else {
        // m 2^k = m 5^-k 10^k
        for (int left = -k; left > 0; left -= 13) {
            std::uint32_t f = 1;
            for (int j = 0; j < (left < 13 ? left : 13); ++j) f *= 5;
            multiply(n, f);
        }
        power10 = k;
    }
    std::string s = to_decimal(n);
    d.exponent = static_cast<int>(s.size()) + power10;
    s.erase(s.find_last_not_of('0') + 1);
    d.digits = s;
    return d;
}

std::string reference_result_field(double x) {
    if (std::isnan(x) || std::isinf(x)) {
        std::string t = std::string(std::signbit(x) ? "-" : "") + (std::isnan(x) ? "NaN" : "Inf");
        return t + std::string(7 - t.size(), ' ');
    }
    const decimal_expansion d = exact_decimal(x);
    if (d.digits.empty()) return "  0.000";

    std::string d18 = d.digits.substr(0, 18);
    d18.resize(18, '0');
    int e = d.exponent;
    const int n = e + 3;

    std::string kept;  // the retained digits d1..dn, rounded
    if (n >= 18) {
        kept = d18 + std::string(static_cast<std::size_t>(n - 18), '0');
    } else if (n >= 0) {
        kept = d18.substr(0, static_cast<std::size_t>(n));
        const std::size_t next = static_cast<std::size_t>(n);
        const bool halfway =
            d18[next] == '5' && d18.find_first_not_of('0', next + 1) == std::string::npos;
        bool up = false;
        if (halfway)
            up = n > 0 && (kept.back() - '0') % 2 == 1;
        else
            up = d18[next] >= '5';
        if (up) {
            std::size_t k = kept.size();
            while (k > 0 && kept[k - 1] == '9') kept[--k] = '0';
            if (k == 0) {
                kept.insert(kept.begin(), '1');
                ++e;
            } else {
                ++kept[k - 1];
            }
        }
    }
    const bool zero = kept.find_first_not_of('0') == std::string::npos;

    std::string whole = "0", decimals = "000";
    if (!kept.empty()) {
        if (e > 0) {
            whole = kept.substr(0, static_cast<std::size_t>(e));
            decimals = kept.substr(static_cast<std::size_t>(e), 3);
        } else {
            decimals = std::string(static_cast<std::size_t>(-e), '0') + kept;
        }
    }
    std::string text = (d.negative && !zero ? "-" : "") + whole + "." + decimals;
    if (text.size() > 7) return "*******";
    return std::string(7 - text.size(), ' ') + text;
}

}  // namespace gridinterp::test
