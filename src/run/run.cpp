#include "run/run.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

#include "files/grid_file.hpp"
#include "files/point_reader.hpp"
#include "files/result_writer.hpp"
#include "interp/bicubic.hpp"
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

// Points are read ahead in batches of this many: their window records can be
// fetched from memory while earlier points are evaluated, this many points
// ahead (enough to hide a miss, few enough for the outstanding fetches),
// and their bicubic values computed several at a time.
constexpr std::size_t POINT_BATCH = 64;
constexpr std::size_t PREFETCH_AHEAD = 6;

struct batch_point {
    double lat;                         // as read (radians), where given
    double lon;
    point_reader::coords_given given;
    location where;
    cell c;
    grid_window window;                 // loaded for a point inside
    double value;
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
    std::vector<batch_point> batch(POINT_BATCH);
    bool more = true;
    while (more) {
        // Everything that can be seen happens as if point by point: the
        // reader's diagnostic and a failing grid read are held back until
        // the points before them have their lines.
        std::size_t n = 0;
        std::exception_ptr held;
        try {
            while (n < POINT_BATCH && (more = f.points.read_point(batch[n].lat, batch[n].lon, batch[n].given)))
                ++n;
        } catch (const diagnostic&) {
            held = std::current_exception();
            more = false;
        }
        // Locating changes nothing but the carried coordinates, which are
        // applied here in file order; a point outside reads no record.
        for (std::size_t k = 0; k < n; ++k) {
            batch_point& b = batch[k];
            if (b.given.lat) point_lat = b.lat;
            if (b.given.lon) point_lon = b.lon;
            b.where = locate_point(header, geometry, point_lat, point_lon, b.c);
            if (k < PREFETCH_AHEAD && b.where == location::inside) prefetch_window(f.grid, geometry, b.c);
        }
        // Grid reads in file order; a failing one ends the batch at its point.
        std::size_t loaded = 0;
        try {
            for (; loaded < n; ++loaded) {
                const std::size_t ahead = loaded + PREFETCH_AHEAD;
                if (ahead < n && batch[ahead].where == location::inside)
                    prefetch_window(f.grid, geometry, batch[ahead].c);
                batch_point& b = batch[loaded];
                if (b.where == location::inside) load_window(f.grid, geometry, b.c, b.window);
            }
        } catch (const diagnostic&) {
            held = std::current_exception();
        }
        // Values: the rule of each point, then the bicubic ones together.
        const cell* cells[POINT_BATCH];
        const grid_window* windows[POINT_BATCH];
        double bicubic[POINT_BATCH];
        std::size_t which[POINT_BATCH];
        std::size_t m = 0;
        for (std::size_t k = 0; k < loaded; ++k) {
            batch_point& b = batch[k];
            b.value = NO_VALUE;
            if (b.where != location::inside) continue;
            const rated_value r = choose_rule(header, geometry, b.c, b.window);
            if (r.rule != value_rule::bicubic) {
                b.value = r.value;
                continue;
            }
            cells[m] = &b.c;
            windows[m] = &b.window;
            which[m++] = k;
        }
        for (std::size_t k = 0; k < m; k += BICUBIC_GROUP_MAX) {
            const int count = static_cast<int>(std::min<std::size_t>(BICUBIC_GROUP_MAX, m - k));
            bicubic_values(header, cells + k, windows + k, count, bicubic + k);
        }
        for (std::size_t k = 0; k < m; ++k) batch[which[k]].value = bicubic[k];
        // Lines in file order.
        for (std::size_t k = 0; k < loaded; ++k) f.result.write_result_line(batch[k].value);
        if (held) std::rethrow_exception(held);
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
