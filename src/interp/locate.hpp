// Placing a point in its grid mesh and loading the node values around it.
#pragma once

#include <array>
#include <cstdint>

#include "files/grid_file.hpp"

namespace gridinterp {

// The point and its mesh. Rows count from 1 at the north, columns from 1
// at the west.
struct cell {
    double lat = 0;          // point latitude (degrees)
    double lon = 0;          // point longitude (degrees)
    double phi = 0;          // point latitude recomputed in radians
    std::int32_t i = 0;      // grid row of the mesh's north side (1-based)
    std::int32_t j = 0;      // grid column of the mesh's west side (1-based)
    double lat_south = 0;    // latitude of row i + 1 (degrees)
    double lon_west = 0;     // longitude of column j (degrees)
    double off_lat = 0;      // lat - lat_south (degrees)
    double off_lon = 0;      // lon - lon_west (degrees)
    bool interior = false;   // the whole 5 x 5 window lies in the grid
};

// G(r, c), r and c from 1 to 5, is g[r - 1][c - 1]: node (i - 2 + r, j - 2 + c).
using grid_window = std::array<std::array<double, 5>, 5>;

enum class location {
    outside,    // not strictly inside the extent (or not a number): NO_VALUE, no read
    no_mesh,    // inside, but its mesh is not made of grid nodes: NO_VALUE, no read
    inside,     // cell filled; load the window and evaluate
};

// Converts the point (radians) to degrees and places it. For a point inside
// the extent (no_mesh included), stores phi into point_lat.
location locate_point(const grid_header& header, const grid_geometry& geometry,
                      double& point_lat, double point_lon, cell& c);

// Reads the 4 corners (border cell, location 145) or the 25 window nodes
// (interior cell, location 200) in file order. Entries a border cell does
// not read keep their old values.
void load_window(grid_file& grid, const grid_geometry& geometry, const cell& c, grid_window& g);

}  // namespace gridinterp
