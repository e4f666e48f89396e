// gridtool info: everything about a grid file that decides what its points get.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gridinterp/grid.hpp>

#include "gridtool/commands.hpp"
#include "gridtool/evaluated.hpp"
#include "gridtool/grid_survey.hpp"
#include "gridtool/number_text.hpp"
#include "gridtool/output.hpp"

namespace gridinterp::tool {

namespace {

const char* const ANGLE_NAMES[6] = {"lat_min", "lat_max", "lon_min", "lon_max", "dlat", "dlon"};

std::string pad_left(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// How the extent along one axis meets its rows or columns.
struct axis {
    const char* name;     // "latitude" or "longitude"
    const char* lines;    // "row" or "column"
    const char* start;    // "northern" or "western": the limit of line 1
    const char* end;      // "southern" or "eastern"
    double first;         // limit at line 1 (degrees)
    double last_limit;    // the opposite limit (degrees)
    double spacing;       // (degrees)
    double sign;          // -1 when lines run south, +1 east
    std::int32_t count;   // rows or columns
};

void check_axis(const axis& a, std::vector<std::string>& warnings) {
    const std::string lines = std::string(a.lines) + "s";
    if (!(a.spacing > 0) || !std::isfinite(a.spacing)) {
        warnings.push_back(std::string("warning: the ") + a.name + " spacing is " + shortest(a.spacing) +
                           ": not a positive number, so " + lines + " and cells make no sense");
        return;
    }
    const double extent = a.sign * (a.last_limit - a.first);
    if (!(extent > 0)) {
        warnings.push_back(std::string("warning: the ") + a.end + " limit " + shortest(a.last_limit) +
                           " does not lie " + (a.sign < 0 ? "south" : "east") + " of the " + a.start +
                           " limit " + shortest(a.first) + ": every point is outside");
        return;
    }
    if (a.count <= 0) {
        warnings.push_back(std::string("warning: the header gives no count of ") + lines + " that fits in 32 bits");
        return;
    }
    const double spacings = extent / a.spacing;
    if (std::fabs(spacings - std::round(spacings)) <= 1e-9 * std::fmax(1.0, spacings)) return;
    const double last_line = a.first + a.sign * (a.count - 1) * a.spacing;
    std::string w = std::string("warning: the ") + a.name + " extent " + shortest(std::fmin(a.first, a.last_limit)) +
                    " to " + shortest(std::fmax(a.first, a.last_limit)) + " is " + shortest(spacings) +
                    " spacings of " + shortest(a.spacing) + ", not a whole number: the last " + a.lines + ", " +
                    a.lines + " " + std::to_string(a.count) + ", lies at " + shortest(last_line) + ", not at the " +
                    a.end + " limit";
    if (a.sign * (a.last_limit - last_line) > 0) {
        // No mesh covers that band: the program takes such a point as outside.
        w += "; a point between them gets no value (*******), as outside the grid";
    }
    warnings.push_back(w);
}

// The program compares longitudes as written: which way of writing a
// western longitude lies inside depends on the grid's limits.
std::string longitude_note(const grid_info& in) {
    std::string note = "note: longitudes are compared as written, never wrapped: a point is inside only with its "
                       "longitude written between " + shortest(in.lon_min) + " and " + shortest(in.lon_max);
    auto inside = [&](double lon) { return lon > in.lon_min && lon < in.lon_max; };
    if (inside(-175.0) && inside(185.0)) return note + ", so 175 W may be written -175 or 185";
    if (inside(185.0)) return note + ", so write 175 W as 185, not -175";
    if (inside(-175.0)) return note + ", so write 175 W as -175, not 185";
    return note;
}

}  // namespace

int run_info(const std::string& grid_path) {
    grid g = open_grid(grid_path);
    const grid_info in = g.info();
    const std::array<std::int32_t, 18> rec = g.header_records();
    const double decoded[6] = {in.lat_min, in.lat_max, in.lon_min, in.lon_max, in.dlat, in.dlon};
    const grid_survey s = survey_grid(g);

    std::string r;
    r += "grid file: " + grid_path + "\n";
    r += "header as stored (degrees, minutes, seconds x 1000000) and decoded (degrees):\n";
    for (std::size_t a = 0; a < 6; ++a) {
        r += "  " + std::string(ANGLE_NAMES[a]) + std::string(8 - std::string(ANGLE_NAMES[a]).size(), ' ');
        r += pad_left(std::to_string(rec[3 * a]), 5) + pad_left(std::to_string(rec[3 * a + 1]), 4) +
             pad_left(std::to_string(rec[3 * a + 2]), 11) + "  = " + shortest(decoded[a]) + "\n";
    }
    r += "n_rows: " + std::to_string(in.n_rows) + "\n";
    r += "n_cols: " + std::to_string(in.n_cols) + "\n";
    r += "tol_lat: " + shortest(in.tol_lat) + " degrees\n";
    r += "tol_lon: " + shortest(in.tol_lon) + " degrees\n";
    r += "dlat_rad: " + shortest(in.dlat_rad) + "\n";
    r += "dlon_rad: " + shortest(in.dlon_rad) + "\n";
    r += "extent: latitude " + shortest(in.lat_min) + " to " + shortest(in.lat_max) + ", longitude " +
         shortest(in.lon_min) + " to " + shortest(in.lon_max) + " (degrees; a point on a limit is outside)\n";
    if (in.n_rows > 0)
        r += "rows: row 1 at " + shortest(in.lat_max) + ", row " + std::to_string(in.n_rows) + " at " +
             shortest(in.lat_max - (in.n_rows - 1) * in.dlat) + "\n";
    if (in.n_cols > 0)
        r += "columns: column 1 at " + shortest(in.lon_min) + ", column " + std::to_string(in.n_cols) + " at " +
             shortest(in.lon_min + (in.n_cols - 1) * in.dlon) + "\n";
    r += "file length: " + std::to_string(g.file_bytes()) + " bytes, expected " + decimal(s.expected_bytes) +
         " (72 + 4 x " + std::to_string(in.n_rows > 0 ? in.n_rows : 0) + " x " +
         std::to_string(in.n_cols > 0 ? in.n_cols : 0) + ")\n";
    // A sampled survey says so on every line whose figures come from the sample.
    const std::string in_sample = s.sampled() ? " in the sample" : "";
    r += "nodes: " + std::to_string(s.nodes) + ", " + std::to_string(s.in_file) + " in the file, ";
    if (s.sampled())
        r += "sampled: " + std::to_string(s.surveyed) + " looked at (" + sample_words(s) + " from row 1), " +
             std::to_string(s.missing) + " of them missing\n";
    else
        r += std::to_string(s.missing) + " missing\n";
    if (s.present > 0)
        r += "values: " + shortest(s.min) + " to " + shortest(s.max) + " (" + plural(s.present, "node", "nodes") +
             " with a value" + in_sample + ")\n";
    else
        r += "values: none" + in_sample + "\n";
    r += "values the 7-character field cannot show: " + std::to_string(s.beyond_field) + in_sample + "\n";

    std::vector<std::string> warnings;
    check_axis({"latitude", "row", "northern", "southern", in.lat_max, in.lat_min, in.dlat, -1.0, in.n_rows}, warnings);
    check_axis({"longitude", "column", "western", "eastern", in.lon_min, in.lon_max, in.dlon, +1.0, in.n_cols},
               warnings);
    const unsigned __int128 actual = g.file_bytes();
    if (actual < s.expected_bytes) {
        const std::int64_t gone = s.nodes - s.in_file;
        std::string w = "warning: the file is " + decimal(s.expected_bytes - actual) +
                        " bytes shorter than its header implies: " + plural(gone, "node", "nodes");
        if (in.n_cols > 0)
            w += ", from row " + std::to_string(s.in_file / in.n_cols + 1) + " column " +
                 std::to_string(s.in_file % in.n_cols + 1) + " on,";
        w += " lie past its end; the program ends its run with error 80 at the first point that needs one";
        warnings.push_back(w);
    } else if (actual > s.expected_bytes) {
        warnings.push_back("warning: the file is " + decimal(actual - s.expected_bytes) +
                           " bytes longer than its header implies; they are never read");
    }
    if (actual % 4 != 0 && actual > 72)
        warnings.push_back("warning: the file's length is not a multiple of 4: its last record is incomplete "
                           "and its missing bytes read as zero");
    if (s.beyond_field > 0)
        warnings.push_back("warning: " + std::string(s.sampled() ? "at least " : "") +
                           plural(s.beyond_field, "value lies", "values lie") + " outside what the 7-character field shows (-99.999 to 999.999): a point that "
                           "takes one gets ******* like a point without a value");
    if ((in.n_rows > 0 && in.n_rows < 5) || (in.n_cols > 0 && in.n_cols < 5))
        warnings.push_back("note: fewer than 5 rows or columns: no cell has its 5 x 5 nodes in the grid, so no "
                           "value is bicubic");
    if (in.lon_max > 180.0 || in.lon_min < -180.0) warnings.push_back(longitude_note(in));
    if (spans_whole_turn(in))
        warnings.push_back("note: the columns go all the way round: gridtool eval and points-to-input --grid bring a "
                           "longitude outside " + shortest(in.lon_min) + " to " + shortest(in.lon_max) +
                           " into it by whole turns of 360 degrees (--no-wrap takes it as written)");
    for (const std::string& w : warnings) r += w + "\n";

    write_all(stdout, "standard output", r);
    return 0;
}

}  // namespace gridinterp::tool
