#include "run/run.hpp"

#include <algorithm>

#include "files/grid_file.hpp"
#include "files/point_reader.hpp"
#include "files/result_writer.hpp"
#include "interp/evaluate.hpp"
#include "interp/locate.hpp"
#include "run/diagnostics.hpp"

namespace gridinterp {
namespace {

struct run_files {
    explicit run_files(platform::system& sys) : result(sys), grid(sys), points(sys) {}
    result_writer result;
    grid_file grid;
    point_reader points;

    // The one close-everything step of the normal and the fatal end.
    void close_all() {
        grid.close();
        points.close();
        result.close_result_file();
    }
};

void run_points(platform::system& sys, run_files& f) {
    f.result.open_result_file();
    clear_grid_read_only(sys);
    f.grid.open_grid_file();
    f.points.open_point_file();
    const grid_header header = f.grid.read_grid_header();
    const grid_geometry geometry = derive_grid_geometry(header);

    double point_lat = 0.0;
    double point_lon = 0.0;
    cell c;
    grid_window window{};
    while (f.points.read_point(point_lat, point_lon)) {
        double value = NO_VALUE;
        if (locate_point(header, geometry, point_lat, point_lon, c) == location::inside) {
            load_window(f.grid, geometry, c, window);
            value = evaluate_point(header, geometry, c, window);
        }
        f.result.write_result_line(value);
    }
}

}  // namespace

int run_program(platform::system& sys, std::ostream& err) {
    run_files files(sys);
    try {
        run_points(sys, files);
        files.close_all();
        return 0;
    } catch (const diagnostic& d) {
        err << d.text();
        int status = d.severity();
        try {
            files.close_all();
        } catch (const diagnostic& late) {
            // A lost result line must never read as a lesser failure.
            err << late.text();
            status = std::max(status, late.severity());
        }
        err.flush();
        return status;
    }
}

}  // namespace gridinterp
