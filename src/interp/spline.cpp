#include "interp/spline.hpp"

#include <memory>

namespace gridinterp {
namespace {

// Stored 1/6: splint multiplies by it, it never divides by 6.
constexpr double ONE_SIXTH = 0.16666666666666666;

// The fit with a caller-provided work array u[0..n-1].
void spline_with(const double* x, const double* y, std::int32_t n, double yp1, double ypn,
                 double* y2, double* u) {
    if (yp1 > NATURAL_END_THRESHOLD) {
        y2[0] = 0.0;
        u[0] = 0.0;
    } else {
        y2[0] = -0.5;
        u[0] = (3.0 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - yp1);
    }
    for (std::int32_t i = 1; i < n - 1; ++i) {
        double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        double p = sig * y2[i - 1] + 2.0;
        // One reciprocal serves both updates; dividing each by p rounds differently.
        double r = 1.0 / p;
        y2[i] = (sig - 1.0) * r;
        double d = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = ((6.0 * d) / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) * r;
    }
    double qn;
    double un;
    if (ypn > NATURAL_END_THRESHOLD) {
        qn = 0.0;
        un = 0.0;
    } else {
        qn = 0.5;
        un = (3.0 / (x[n - 1] - x[n - 2])) * (ypn - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
    }
    y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0);
    for (std::int32_t k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

}  // namespace

void spline(const double* x, const double* y, std::int32_t n, double yp1, double ypn, double* y2) {
    if (n <= SPLINE_STACK_NODES) {
        double u[SPLINE_STACK_NODES];
        spline_with(x, y, n, yp1, ypn, y2, u);
        return;
    }
    auto u = std::make_unique<double[]>(static_cast<std::size_t>(n));
    spline_with(x, y, n, yp1, ypn, y2, u.get());
}

double splint(const double* xa, const double* ya, const double* y2a, std::int32_t n, double x) {
    // 0-based bounds; the midpoints are those of the 1-based bisection.
    std::int32_t klo = 0;
    std::int32_t khi = n - 1;
    while (khi - klo > 1) {
        std::int32_t k = (khi + klo) / 2;
        // Only a node strictly above x moves the upper end: a tie stays low.
        if (xa[k] > x)
            khi = k;
        else
            klo = k;
    }
    double h = xa[khi] - xa[klo];
    double a = (xa[khi] - x) / h;
    // From x, not 1 - a: the two round differently.
    double b = (x - xa[klo]) / h;
    return a * ya[klo] + b * ya[khi] +
           ((a * a * a - a) * y2a[klo] + (b * b * b - b) * y2a[khi]) * (h * h) * ONE_SIXTH;
}

}  // namespace gridinterp
