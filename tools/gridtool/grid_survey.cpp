#include "gridtool/grid_survey.hpp"

#include <algorithm>

#include <gridinterp/error.hpp>
#include <gridinterp/result_field.hpp>

#include "gridtool/tool_error.hpp"

namespace gridinterp::tool {

namespace {

constexpr std::uint64_t HEADER_BYTES = 72;
constexpr const char* NO_FIELD = "*******";

// A header can give negative counts (limits out of order).
std::int64_t node_count(const grid_info& info) {
    return info.n_rows > 0 && info.n_cols > 0 ? std::int64_t{info.n_rows} * info.n_cols : 0;
}

}  // namespace

grid open_grid(const std::string& path) {
    try {
        return grid::open(path);
    } catch (const error& e) {
        switch (e.number()) {
            case 105: throw tool_error(EXIT_INPUT, path + ": no such grid file");
            case 72: throw tool_error(EXIT_INPUT, path + ": is a folder, not a grid file");
            case 80: throw tool_error(EXIT_INPUT, path + ": shorter than the 72-byte header of a grid file");
            default: throw tool_error(EXIT_INPUT, path + ": cannot read the grid file: " + e.message());
        }
    }
}

std::int64_t nodes_in_file(const grid& g) {
    const grid_info info = g.info();
    const std::uint64_t bytes = g.file_bytes();
    const std::uint64_t records = (bytes + 3) / 4;
    const std::int64_t after_header = records > 18 ? static_cast<std::int64_t>(records - 18) : 0;
    return std::min<std::int64_t>(after_header, node_count(info));
}

grid_survey survey_grid(grid& g) {
    const grid_info info = g.info();
    grid_survey s;
    s.nodes = node_count(info);
    s.in_file = nodes_in_file(g);
    s.expected_bytes = HEADER_BYTES + 4 * static_cast<unsigned __int128>(s.nodes);
    bool first = true;
    std::int64_t k = 0;
    for (std::int32_t row = 1; row <= info.n_rows && k < s.in_file; ++row) {
        for (std::int32_t col = 1; col <= info.n_cols && k < s.in_file; ++col, ++k) {
            const double v = g.node(row, col);
            // Stored values below the marker decode to less than 10000, so
            // NO_VALUE is exactly the nodes without data.
            if (v == grid::NO_VALUE) {
                ++s.missing;
                continue;
            }
            ++s.present;
            if (first || v < s.min) s.min = v;
            if (first || v > s.max) s.max = v;
            first = false;
            // Every value strictly between these shows in digits; the exact
            // rounding decides only near the ends of the field's range.
            if (!(v > -99.999 && v < 999.999) && format_result(v) == NO_FIELD) ++s.beyond_field;
        }
    }
    return s;
}

std::string decimal(unsigned __int128 v) {
    std::string out;
    do {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return out;
}

}  // namespace gridinterp::tool
