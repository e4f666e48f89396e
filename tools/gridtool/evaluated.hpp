// One point in degrees evaluated exactly as the program evaluates it.
#pragma once

#include <optional>
#include <string>

#include <gridinterp/grid.hpp>

#include "gridtool/point_list.hpp"

namespace gridinterp::tool {

struct evaluated {
    double value = grid::NO_VALUE;  // the point's value, or NO_VALUE
    bool has_value = false;         // false for outside and missing
    std::string field;              // the program's 7-character result field
    const char* reason = "";        // node, bicubic, bilinear, outside, missing or field-overflow
};

// The point at the program's radians for its degrees (program_radians),
// evaluated by the library: the value and field are bit for bit the
// program's. A value the field cannot show has the reason field-overflow.
// Nothing when the point needs a node past the end of a grid shorter than
// its header says (the program would end its run there with error 80).
// Throws tool_error (EXIT_INPUT) naming `grid_name` when reading fails.
std::optional<evaluated> evaluate_degrees(grid& g, const std::string& grid_name, const degree_point& p);

// The same, but a node past the end throws tool_error (EXIT_INPUT) naming
// the grid and the point's line in `points_name`.
evaluated evaluate_point(grid& g, const std::string& grid_name, const std::string& points_name,
                         const degree_point& p);

}  // namespace gridinterp::tool
