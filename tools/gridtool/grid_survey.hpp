// Opening a grid for gridtool, and what the whole grid holds.
#pragma once

#include <cstdint>
#include <string>

#include <gridinterp/grid.hpp>

namespace gridinterp::tool {

// Opens the grid file at `path`. Throws tool_error (EXIT_INPUT) with a line
// naming the file when it does not exist, is a folder, cannot be read or
// is shorter than its 72-byte header.
grid open_grid(const std::string& path);

// What the grid's nodes hold, as far as the file holds them.
struct grid_survey {
    std::int64_t nodes = 0;         // n_rows x n_cols
    std::int64_t in_file = 0;       // nodes whose record lies in the file, row by row from the first
    std::int64_t missing = 0;       // nodes in the file without data
    std::int64_t present = 0;       // nodes in the file with a value
    double min = 0;                 // smallest present value (0 without any)
    double max = 0;                 // largest present value (0 without any)
    std::int64_t beyond_field = 0;  // present values the 7-character field shows as *******
    unsigned __int128 expected_bytes = 0;  // 72 + 4 x n_rows x n_cols
};

// Reads every node the file holds once.
grid_survey survey_grid(grid& g);

// Nodes the file holds, counted row by row from node (1, 1): the file's
// records after the header (a short last record counts; its missing bytes
// read as zero), at most n_rows x n_cols.
std::int64_t nodes_in_file(const grid& g);

// `v` as decimal text, for byte counts that can exceed 64 bits.
std::string decimal(unsigned __int128 v);

}  // namespace gridinterp::tool
