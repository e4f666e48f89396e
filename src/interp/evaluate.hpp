// The value of a located point from its window: a snapped node value, a
// bicubic spline value, a bilinear value, or NO_VALUE.
#pragma once

#include <cstdint>

#include "interp/locate.hpp"

namespace gridinterp {

// A window value above this is missing; 90000.0 itself is present.
inline constexpr double MISSING_LIMIT = 90000.0;

// The value of a point located in `c` with its window `g` loaded:
// 1. within tol_lat and tol_lon (degrees, `<=`) of a corner node, tested
//    north-west, north-east, south-west, south-east: that node's value, or
//    NO_VALUE when it is missing;
// 2. an interior cell whose 25 values are all present: the bicubic rule;
// 3. otherwise the bilinear rule on the four corners, NO_VALUE when one of
//    them is missing.
// Pure: reads no file, allocates nothing, and for a border cell looks at
// no window entry outside the corners.
double evaluate_point(const grid_header& header, const grid_geometry& geometry, const cell& c,
                      const grid_window& g);

// Which rule gave evaluate_point's value.
enum class value_rule : std::uint8_t {
    node,      // snapped to a present corner node
    bicubic,
    bilinear,  // the four corners present
    missing,   // the snapped node or a corner is missing: NO_VALUE
};

struct rated_value {
    double value;  // as evaluate_point gives it, bit for bit
    value_rule rule;
};

// evaluate_point together with the rule that gave the value.
rated_value evaluate_point_rated(const grid_header& header, const grid_geometry& geometry,
                                 const cell& c, const grid_window& g);

// The rule evaluate_point takes, with its value for every rule but the
// bicubic one, whose value is left to the caller (bicubic_values gives
// the same bits for several points at once).
rated_value choose_rule(const grid_header& header, const grid_geometry& geometry, const cell& c,
                        const grid_window& g);

// choose_rule for an interior window already known to be complete or not
// (load_window tells): the same rule and value, without looking again.
rated_value choose_rule(const grid_header& header, const grid_geometry& geometry, const cell& c,
                        const grid_window& g, bool complete);

namespace detail {

// The bilinear rule: weights from arc lengths on the GRS80 ellipsoid at
// latitude phi; the four terms are summed south-west, south-east,
// north-west, north-east, left to right. NO_VALUE when a corner is missing.
double bilinear_value(const grid_geometry& geometry, const cell& c, const grid_window& g);

// The bicubic rule, operation for operation: natural splines down the five
// window columns (fitted over decreasing latitudes, evaluated over the
// reversed arrays at lat), then along the row of column values at lon.
// This is the reference that any faster path must match bit for bit.
// Expects all 25 values present; tests nothing.
double bicubic_value(const grid_header& header, const cell& c, const grid_window& g);

}  // namespace detail
}  // namespace gridinterp
