#include "interp/bicubic.hpp"

#include "interp/evaluate.hpp"
#include "interp/spline.hpp"

namespace gridinterp {
namespace {

// Constants of the reference, same values.
constexpr double NATURAL_END = 1e30;
constexpr double ONE_SIXTH = 0.16666666666666666;
constexpr std::int32_t SPLINE_NODES = 5;

#if defined(__GNUC__)

// Lane c holds window column c; lanes 5 to 7 repeat column 4 and are
// never read back.
using lanes = double __attribute__((vector_size(64)));


#endif

}  // namespace

double bicubic_fast(const grid_header& header, const cell& c, const grid_window& g) {
#if defined(__GNUC__)
    // Node latitudes, y[0] the northmost, as the reference makes them.
    double y[5];
    for (int k = 0; k < 5; ++k) y[k] = c.lat_south + static_cast<double>(2 - k) * header.dlat;

    // The column fits' abscissa-only part: the forward sweep's sig, r and
    // coefficients y2f, with natural ends (y2f[0] = 0, u[0] = 0).
    double sig[4];
    double r[4];
    double y2f[5];
    y2f[0] = 0.0;
    for (int i = 1; i < 4; ++i) {
        sig[i] = (y[i] - y[i - 1]) / (y[i + 1] - y[i - 1]);
        const double p = sig[i] * y2f[i - 1] + 2.0;
        r[i] = 1.0 / p;
        y2f[i] = (sig[i] - 1.0) * r[i];
    }
    // The last node's denominator, qn * y2(n-1) + 1 with qn = 0.
    const double end_den = 0.0 * y2f[3] + 1.0;

    // The five fits side by side; t[k] is window row k.
    lanes t[5];
    for (std::size_t k = 0; k < 5; ++k) {
        const std::array<double, 5>& row = g[k];
        t[k] = lanes{row[0], row[1], row[2], row[3], row[4], row[4], row[4], row[4]};
    }
    lanes slope[4];
    for (int k = 0; k < 4; ++k) slope[k] = (t[k + 1] - t[k]) / (y[k + 1] - y[k]);
    lanes u[4];
    u[0] = lanes{} + 0.0;
    for (int i = 1; i < 4; ++i) {
        const lanes d = slope[i] - slope[i - 1];
        u[i] = ((6.0 * d) / (y[i + 1] - y[i - 1]) - sig[i] * u[i - 1]) * r[i];
    }
    lanes d2[5];
    d2[4] = (0.0 - 0.0 * u[3]) / end_den;
    for (int k = 3; k >= 0; --k) d2[k] = y2f[k] * d2[k + 1] + u[k];

    // The five evaluations at lat over the reversed nodes yrev[k] = y[4 - k]:
    // bisection and weights are the same for all of them.
    const double lat = c.lat;
    int klo = 0;
    int khi = 4;
    while (khi - klo > 1) {
        const int k = (khi + klo) / 2;
        if (y[4 - k] > lat)
            khi = k;
        else
            klo = k;
    }
    const double h = y[4 - khi] - y[4 - klo];
    const double a = (y[4 - khi] - lat) / h;
    const double b = (lat - y[4 - klo]) / h;
    const double a3 = a * a * a - a;
    const double b3 = b * b * b - b;
    const double hh = h * h;
    const lanes col = a * t[4 - klo] + b * t[4 - khi] + (a3 * d2[4 - klo] + b3 * d2[4 - khi]) * hh * ONE_SIXTH;

    // The row fit through the five column values, as the reference does it.
    double x[5];
    for (int k = 0; k < 5; ++k) x[k] = c.lon_west + static_cast<double>(k - 1) * header.dlon;
    const double hcol[5] = {col[0], col[1], col[2], col[3], col[4]};
    double y2[5];
    spline(x, hcol, SPLINE_NODES, NATURAL_END, NATURAL_END, y2);
    return splint(x, hcol, y2, SPLINE_NODES, c.lon);
#else
    return detail::bicubic_value(header, c, g);
#endif
}

}  // namespace gridinterp
