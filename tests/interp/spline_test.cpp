#include "interp/spline.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "interp/direct_spline.hpp"

namespace gridinterp {
namespace {

using test::direct_second_derivatives;
using test::direct_spline_value;
using test::spline_end;

constexpr double NATURAL = 1e30;

std::vector<double> fit(const std::vector<double>& x, const std::vector<double>& y, double yp1,
                        double ypn) {
    std::vector<double> y2(x.size(), std::numeric_limits<double>::quiet_NaN());
    spline(x.data(), y.data(), static_cast<std::int32_t>(x.size()), yp1, ypn, y2.data());
    return y2;
}

double eval(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& y2,
            double t) {
    return splint(x.data(), y.data(), y2.data(), static_cast<std::int32_t>(x.size()), t);
}

std::vector<long double> wide(const std::vector<double>& v) { return {v.begin(), v.end()}; }

// Dyadic abscissae and ordinates on y = 3x - 1 keep every slope exact, so
// the second derivatives must come out exactly zero, not merely small.
TEST(Spline, StraightLineHasZeroSecondDerivatives) {
    struct row { std::vector<double> x; double yp1, ypn; const char* what; };
    const row rows[] = {
        {{0.0, 0.5, 2.0, 2.25, 4.0}, NATURAL, NATURAL, "natural, uneven spacing"},
        {{1.0, 3.0}, NATURAL, NATURAL, "two nodes"},
        {{0.0, 0.5, 2.0, 2.25, 4.0}, 3.0, 3.0, "clamped to the line's slope"},
        {{4.0, 2.25, 2.0, 0.5, 0.0}, NATURAL, NATURAL, "decreasing abscissae"},
        {{-8, -7, -5, -4.5, -1, 0, 0.25, 2, 3, 9, 10}, NATURAL, 3.0, "eleven nodes (heap work array)"},
    };
    for (const row& r : rows) {
        std::vector<double> y;
        for (double v : r.x) y.push_back(3.0 * v - 1.0);
        std::vector<double> y2 = fit(r.x, y, r.yp1, r.ypn);
        for (std::size_t k = 0; k < y2.size(); ++k) EXPECT_EQ(y2[k], 0.0) << r.what << " node " << k;
        if (r.x.front() > r.x.back()) continue;  // splint needs increasing abscissae
        for (double t = r.x.front() - 1.0; t <= r.x.back() + 1.0; t += 0.125)
            EXPECT_NEAR(eval(r.x, y, y2, t), 3.0 * t - 1.0, 1e-14) << r.what << " at " << t;
    }
}

// Natural and clamped ends against the system solved directly, values
// inside the range and extrapolated past both ends.
TEST(Spline, AgreesWithTheSystemSolvedDirectly) {
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> value(-50.0, 50.0);
    std::uniform_real_distribution<double> step(0.2, 2.0);
    struct ends { bool first_natural, last_natural; };
    const ends kinds[] = {{true, true}, {false, false}, {true, false}, {false, true}};
    for (int n : {2, 3, 5, 8, 9, 13}) {
        for (const ends& e : kinds) {
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<double> x{value(rng) / 10};
                for (int k = 1; k < n; ++k) x.push_back(x.back() + step(rng));
                std::vector<double> y;
                for (int k = 0; k < n; ++k) y.push_back(value(rng));
                double yp1 = e.first_natural ? NATURAL : value(rng);
                double ypn = e.last_natural ? NATURAL : value(rng);
                std::vector<double> y2 = fit(x, y, yp1, ypn);
                std::vector<long double> m = direct_second_derivatives(
                    wide(x), wide(y), {e.first_natural, yp1}, {e.last_natural, ypn});
                long double scale = 1;
                for (long double v : m) scale = std::fmax(scale, std::fabs(v));
                for (int k = 0; k < n; ++k)
                    EXPECT_NEAR(y2[static_cast<std::size_t>(k)], static_cast<double>(m[static_cast<std::size_t>(k)]),
                                static_cast<double>(scale) * 1e-13)
                        << "n " << n << " node " << k;
                for (double t = x.front() - 1.0; t < x.back() + 1.0; t += 0.0625) {
                    double want = static_cast<double>(direct_spline_value(wide(x), wide(y), m, t));
                    EXPECT_NEAR(eval(x, y, y2, t), want, 1e-11 * (1 + std::fabs(want)))
                        << "n " << n << " at " << t;
                }
            }
        }
    }
}

// Decreasing abscissae fit the same curve: reversing the three arrays
// prepares them for evaluation.
TEST(Spline, DecreasingAbscissaeGiveTheSameSecondDerivatives) {
    const std::vector<double> x{46.5, 46.0, 45.5, 45.0, 44.5};
    const std::vector<double> y{12.3456, -3.25, 7.5, 0.0001, 18.75};
    std::vector<double> down = fit(x, y, NATURAL, NATURAL);
    std::vector<double> up = fit({x.rbegin(), x.rend()}, {y.rbegin(), y.rend()}, NATURAL, NATURAL);
    for (std::size_t k = 0; k < x.size(); ++k)
        EXPECT_NEAR(down[k], up[x.size() - 1 - k], 1e-12 * (1 + std::fabs(up[x.size() - 1 - k]))) << k;
}

// Only a slope strictly above 0.99e30 makes an end natural.
TEST(Spline, EndSlopeThreshold) {
    const std::vector<double> x{0.0, 1.0, 2.0, 3.0};
    const std::vector<double> y{1.0, -2.0, 4.0, 0.5};
    const double at = 0.99e30;
    const double above = std::nextafter(at, 1e31);
    struct row { double yp1, ypn; bool first_natural, last_natural; };
    const row rows[] = {
        {NATURAL, NATURAL, true, true},
        {above, above, true, true},
        {at, NATURAL, false, true},
        {NATURAL, at, true, false},
        {at, at, false, false},
    };
    for (const row& r : rows) {
        std::vector<double> y2 = fit(x, y, r.yp1, r.ypn);
        EXPECT_EQ(y2.front() == 0.0, r.first_natural) << r.yp1 << " gave " << y2.front();
        EXPECT_EQ(y2.back() == 0.0, r.last_natural) << r.ypn << " gave " << y2.back();
        // A given slope of 0.99e30 is taken at its word.
        if (!r.first_natural) {
            EXPECT_GT(std::fabs(y2.front()), 1e29);
        }
    }
}

// At a node the cubic collapses to that node's ordinate, bit for bit. The
// interval used for a node other than the last starts at it, so second
// derivatives outside that interval (here NaN) must not reach the result.
TEST(Splint, NodeGivesItsOrdinateFromTheIntervalStartingThere) {
    const std::vector<double> x{-2.0, -0.75, 0.5, 1.0, 3.5, 4.0};
    const std::vector<double> y{12.345600000000001, -0.0005, 7.1, 9999.9998, -214748.3648, 0.1};
    const std::vector<double> y2 = fit(x, y, NATURAL, NATURAL);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t m = 0; m < x.size(); ++m) {
        std::size_t lo = m + 1 < x.size() ? m : m - 1;
        std::vector<double> only(x.size(), nan);
        only[lo] = y2[lo];
        only[lo + 1] = y2[lo + 1];
        double got = eval(x, y, only, x[m]);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(y[m]))
            << "node " << m << " gave " << got;
    }
}

TEST(Splint, TwoNodesInterpolateAndExtrapolateLinearly) {
    const std::vector<double> x{0.0, 3.0};
    const std::vector<double> y{0.0, 3.0};
    const std::vector<double> y2 = fit(x, y, NATURAL, NATURAL);
    // b = (x - xa(klo)) / h = 1/3 exactly rounded; 1 - a would give
    // 0.33333333333333326 and a result one ulp below 1.
    EXPECT_EQ(eval(x, y, y2, 1.0), 1.0);
    EXPECT_EQ(eval(x, y, y2, 6.0), 6.0);
    EXPECT_EQ(eval(x, y, y2, -3.0), -3.0);
}

}  // namespace
}  // namespace gridinterp
