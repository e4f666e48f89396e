// The bicubic rule computed fast, with results identical bit for bit to
// detail::bicubic_value: every double operation of the reference is done,
// in its order, on the same operands. What is saved is only repetition:
// - the quantities of a spline fit that depend on the abscissae alone (sig,
//   p, r, the forward coefficients, the differences of abscissae, and the
//   splint weights a, b, a^3 - a, b^3 - b, h^2) are computed once for the
//   five column fits and their five evaluations, which share the abscissae;
// - the slope (y(i+1) - y(i)) / (x(i+1) - x(i)) is computed once, not again
//   as the next node's left slope;
// - the five column fits run side by side in the lanes of vector registers,
//   each lane doing exactly the scalar operations (no fused multiply-add:
//   the build contracts nothing).
#pragma once

#include "interp/locate.hpp"

namespace gridinterp {

// The bicubic value of a point in an interior cell whose 25 window values
// are all present; as detail::bicubic_value, tests nothing.
double bicubic_fast(const grid_header& header, const cell& c, const grid_window& g);

}  // namespace gridinterp
