#include "run/run.hpp"

#include <algorithm>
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

// Points are read ahead in batches of this many, one batch beyond the one
// being evaluated: the window records of the next batch are fetched from
// memory while this one is evaluated, and bicubic values are computed
// several at a time.
constexpr std::size_t POINT_BATCH = 64;
// Within the first batch, records are fetched this many points ahead.
constexpr std::size_t PREFETCH_AHEAD = 6;

struct batch_point {
    double lat;                         // as read (radians), where given
    double lon;
    point_reader::coords_given given;
    location where;
    cell c;
    grid_window window;                 // loaded for a point inside
    bool complete;                      // no loaded value missing
    double value;
};

struct batch {
    std::vector<batch_point> points = std::vector<batch_point>(POINT_BATCH);
    std::size_t n = 0;                  // points read
    std::exception_ptr held;            // what ends the run after these points
};

class point_loop {
public:
    point_loop(run_files& f, const grid_header& header, const grid_geometry& geometry)
        : f_(f), header_(header), geometry_(geometry) {}

    void run() {
        fill(cur_);
        for (;;) {
            const bool last = !more_;
            if (!last) fill(next_);
            load(cur_);
            evaluate(cur_, last ? nullptr : &next_);
            for (std::size_t k = 0; k < cur_.n; ++k) f_.result.write_result_line(cur_.points[k].value);
            if (cur_.held) std::rethrow_exception(cur_.held);
            if (last) return;
            std::swap(cur_, next_);
        }
    }

private:
    // Reads and locates the next points. Everything that can be seen
    // happens as if point by point: the reader's diagnostic is held back
    // until the points before it have their lines. Locating changes nothing
    // but the carried coordinates, applied here in file order.
    void fill(batch& b) {
        b.n = 0;
        b.held = nullptr;
        try {
            while (b.n < POINT_BATCH) {
                batch_point& p = b.points[b.n];
                if (!(more_ = f_.points.read_point(p.lat, p.lon, p.given))) break;
                ++b.n;
            }
        } catch (const diagnostic&) {
            b.held = std::current_exception();
            more_ = false;
        }
        for (std::size_t k = 0; k < b.n; ++k) {
            batch_point& p = b.points[k];
            if (p.given.lat) point_lat_ = p.lat;
            if (p.given.lon) point_lon_ = p.lon;
            p.where = locate_point(header_, geometry_, point_lat_, point_lon_, p.c);
        }
    }

    void prefetch(const batch_point& p) const {
        if (p.where == location::inside) prefetch_window(f_.grid, geometry_, p.c);
    }

    // Grid reads in file order; a failing one ends the batch at its point.
    void load(batch& b) {
        if (first_) {
            for (std::size_t k = 0; k < std::min(PREFETCH_AHEAD, b.n); ++k) prefetch(b.points[k]);
        }
        std::size_t k = 0;
        try {
            for (; k < b.n; ++k) {
                if (first_ && k + PREFETCH_AHEAD < b.n) prefetch(b.points[k + PREFETCH_AHEAD]);
                batch_point& p = b.points[k];
                if (p.where == location::inside) p.complete = load_window(f_.grid, geometry_, p.c, p.window);
            }
        } catch (const diagnostic&) {
            b.held = std::current_exception();
            b.n = k;
        }
        first_ = false;
    }

    // Values: the rule of each point, then the bicubic ones together. The
    // next batch's records are fetched meanwhile, a window per point.
    void evaluate(batch& b, const batch* next) {
        const cell* cells[POINT_BATCH];
        const grid_window* windows[POINT_BATCH];
        double bicubic[POINT_BATCH];
        std::size_t which[POINT_BATCH];
        std::size_t m = 0;
        std::size_t fetched = 0;
        const std::size_t to_fetch = next ? next->n : 0;
        for (std::size_t k = 0; k < b.n; ++k) {
            batch_point& p = b.points[k];
            p.value = NO_VALUE;
            if (p.where != location::inside) continue;
            const rated_value r = choose_rule(header_, geometry_, p.c, p.window, p.complete);
            if (r.rule != value_rule::bicubic) {
                p.value = r.value;
                continue;
            }
            cells[m] = &p.c;
            windows[m] = &p.window;
            which[m++] = k;
        }
        for (std::size_t k = 0; k < m; k += BICUBIC_GROUP_MAX) {
            const std::size_t count = std::min<std::size_t>(BICUBIC_GROUP_MAX, m - k);
            for (std::size_t e = 0; e < count && fetched < to_fetch; ++e) prefetch(next->points[fetched++]);
            bicubic_values(header_, cells + k, windows + k, static_cast<int>(count), bicubic + k);
        }
        for (std::size_t k = 0; k < m; ++k) b.points[which[k]].value = bicubic[k];
        while (fetched < to_fetch) prefetch(next->points[fetched++]);
    }

    run_files& f_;
    const grid_header& header_;
    const grid_geometry& geometry_;
    double point_lat_ = 0.0;
    double point_lon_ = 0.0;
    bool more_ = true;   // the reader may have more points
    bool first_ = true;  // no batch loaded yet
    batch cur_;
    batch next_;
};

void run_points(platform::system& sys, run_files& f) {
    f.result.open_result_file();
    clear_grid_read_only(sys);
    f.grid.open_grid_file();
    f.points.open_point_file();
    const grid_header header = f.grid.read_grid_header();
    const grid_geometry geometry = derive_grid_geometry(header);
    point_loop(f, header, geometry).run();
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
