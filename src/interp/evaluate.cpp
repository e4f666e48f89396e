#include "interp/evaluate.hpp"

#include <cmath>
#include <cstring>

#include "interp/bicubic.hpp"
#include "interp/spline.hpp"

namespace gridinterp {
namespace {

// GRS80: semi-major axis (metres), first eccentricity squared, and
// a(1 - e^2) held as its own constant (metres).
constexpr double GRS80_A = 6378137.0;
constexpr double GRS80_E2 = 0.0066943800229;
constexpr double GRS80_A_1_MINUS_E2 = 6335439.327083881;
static_assert(GRS80_A * (1.0 - GRS80_E2) == GRS80_A_1_MINUS_E2);

// Above NATURAL_END_THRESHOLD: every end of every fit is natural.
constexpr double NATURAL_END = 1e30;
constexpr std::int32_t SPLINE_NODES = 5;

bool missing(double v) { return v > MISSING_LIMIT; }

rated_value snapped(double v) {
    return missing(v) ? rated_value{NO_VALUE, value_rule::missing} : rated_value{v, value_rule::node};
}

bool window_complete(const grid_window& g) {
    // All 25 looked at, without early exits: cheaper than the branches.
    bool any_missing = false;
    for (const auto& row : g) {
        any_missing |= missing(row[4]);
#if defined(__GNUC__)
        typedef double pair __attribute__((vector_size(16)));
        typedef long long pair_mask __attribute__((vector_size(16)));
        pair a, b;
        std::memcpy(&a, row.data(), sizeof a);
        std::memcpy(&b, row.data() + 2, sizeof b);
        const pair_mask any = (a > MISSING_LIMIT) | (b > MISSING_LIMIT);
        any_missing |= (any[0] | any[1]) != 0;
#else
        for (int k = 0; k < 4; ++k) any_missing |= missing(row[k]);
#endif
    }
    return !any_missing;
}

}  // namespace

namespace detail {

double bilinear_value(const grid_geometry& geometry, const cell& c, const grid_window& g) {
    const double nw = g[1][1];
    const double ne = g[1][2];
    const double sw = g[2][1];
    const double se = g[2][2];
    if (missing(nw) || missing(ne) || missing(sw) || missing(se)) return NO_VALUE;

    const double s = std::sin(c.phi);
    const double co = std::cos(c.phi);
    const double w2 = 1.0 - (s * s) * GRS80_E2;
    const double m = GRS80_A_1_MINUS_E2 / std::sqrt((w2 * w2) * w2);  // meridian radius
    const double p = (GRS80_A * co) / std::sqrt(w2);                  // parallel radius
    const double gy = m * geometry.dlat_rad;
    const double gx = p * geometry.dlon_rad;
    const double dy = m * (c.off_lat * DEG_TO_RAD);
    const double dx = p * (c.off_lon * DEG_TO_RAD);
    const double y = dy / gy;
    const double x = dx / gx;
    // Left to right, in this order of corners: the sum's rounding depends on it.
    return (1.0 - x) * (1.0 - y) * sw + x * (1.0 - y) * se + (1.0 - x) * y * nw + x * y * ne;
}

double bicubic_value(const grid_header& header, const cell& c, const grid_window& g) {
    // Index k here is k + 1 of the rule: y[0] is the northmost window row.
    double y[5];
    for (int k = 0; k < 5; ++k) y[k] = c.lat_south + static_cast<double>(2 - k) * header.dlat;

    // All five column fits first, over the decreasing latitudes.
    double t[5];
    double y2[5];
    double d2[5][5];  // d2[r][col]
    for (int col = 0; col < 5; ++col) {
        for (int r = 0; r < 5; ++r) t[r] = g[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)];
        spline(y, t, SPLINE_NODES, NATURAL_END, NATURAL_END, y2);
        for (int r = 0; r < 5; ++r) d2[r][col] = y2[r];
    }

    // Evaluation needs increasing abscissae: the same nodes, south to north.
    double yrev[5];
    double h[5];
    for (int col = 0; col < 5; ++col) {
        for (int k = 0; k < 5; ++k) {
            yrev[k] = y[4 - k];
            t[k] = g[static_cast<std::size_t>(4 - k)][static_cast<std::size_t>(col)];
            y2[k] = d2[4 - k][col];
        }
        h[col] = splint(yrev, t, y2, SPLINE_NODES, c.lat);
    }

    double x[5];
    for (int k = 0; k < 5; ++k) x[k] = c.lon_west + static_cast<double>(k - 1) * header.dlon;
    spline(x, h, SPLINE_NODES, NATURAL_END, NATURAL_END, y2);
    return splint(x, h, y2, SPLINE_NODES, c.lon);
}

}  // namespace detail

namespace {

// The one implementation of the rules; evaluate_point drops the rule, which
// the compiler then never computes.
// `bicubic` gives the bicubic value when the rule is chosen; `complete`
// tells whether an interior window has all its values.
template <class B, class C>
inline rated_value rate_point(const grid_header& header, const grid_geometry& geometry,
                              const cell& c, const grid_window& g, B bicubic, C complete) {
    const double d_n = (header.dlat + c.lat_south) - c.lat;
    const double d_s = c.off_lat;
    const double d_w = c.off_lon;
    const double d_e = (header.dlon + c.lon_west) - c.lon;
    const bool near_w = d_w <= geometry.tol_lon;
    const bool near_e = d_e <= geometry.tol_lon;
    if (d_n <= geometry.tol_lat) {
        if (near_w) return snapped(g[1][1]);
        if (near_e) return snapped(g[1][2]);
    }
    if (d_s <= geometry.tol_lat) {
        if (near_w) return snapped(g[2][1]);
        if (near_e) return snapped(g[2][2]);
    }
    if (c.interior && complete())
        return {bicubic(), value_rule::bicubic};
    if (missing(g[1][1]) || missing(g[1][2]) || missing(g[2][1]) || missing(g[2][2]))
        return {NO_VALUE, value_rule::missing};
    // The metric quantities matter only here; they are pure, so skipping
    // them on the other paths changes no result.
    return {detail::bilinear_value(geometry, c, g), value_rule::bilinear};
}

}  // namespace

double evaluate_point(const grid_header& header, const grid_geometry& geometry, const cell& c,
                      const grid_window& g) {
    return rate_point(header, geometry, c, g, [&] { return bicubic_fast(header, c, g); },
                      [&] { return window_complete(g); }).value;
}

rated_value evaluate_point_rated(const grid_header& header, const grid_geometry& geometry,
                                 const cell& c, const grid_window& g) {
    return rate_point(header, geometry, c, g, [&] { return bicubic_fast(header, c, g); },
                      [&] { return window_complete(g); });
}

rated_value choose_rule(const grid_header& header, const grid_geometry& geometry, const cell& c,
                        const grid_window& g) {
    return rate_point(header, geometry, c, g, [] { return 0.0; }, [&] { return window_complete(g); });
}

rated_value choose_rule(const grid_header& header, const grid_geometry& geometry, const cell& c,
                        const grid_window& g, bool complete) {
    return rate_point(header, geometry, c, g, [] { return 0.0; }, [=] { return complete; });
}

}  // namespace gridinterp
