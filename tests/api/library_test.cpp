// The public library against the program itself: the same files must give
// the same result lines, and a failure the same text and exit status.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gridinterp/gridinterp.hpp>

#include "support/e2e.hpp"
#include "support/checks.hpp"

namespace gridinterp {
namespace {

using test::bits;

// 45..48 N, 5..11 E at 30' (7 x 13 nodes) of a smooth surface, no data at
// row 4, column 10 (46.5 N, 9.5 E).
std::string example_grid() {
    std::vector<std::int32_t> nodes;
    for (int row = 1; row <= 7; ++row)
        for (int col = 1; col <= 13; ++col)
            nodes.push_back(row == 4 && col == 10 ? 99999999 : 480000 + 3100 * row * row - 770 * col);
    return test::grid_bytes(test::header_records(45, 48, 5, 11, 30, 30), nodes);
}

// Radians for degrees by the program's factor.
std::string rad(double deg) {
    char s[40];
    std::snprintf(s, sizeof s, "%.17g", deg / 57.29577951);
    return s;
}

std::string point_line(double lat_deg, double lon_deg, const char* note = "") {
    return rad(lat_deg) + " " + rad(lon_deg) + note + "\r\n";
}

// What the library gives for a run over these inputs: the result file's
// bytes and the error that ended it, if any.
struct library_run {
    std::string lines;
    std::optional<error> failure;
};

library_run run_library(const std::function<grid()>& open_grid,
                        const std::function<point_source()>& open_points) {
    library_run out;
    try {
        grid g = open_grid();
        point_source points = open_points();
        double lat = 0.0;
        double lon = 0.0;
        while (points.read(lat, lon)) {
            const double plain = g.evaluate(lat, lon);
            const evaluation e = g.evaluate_with_rule(lat, lon);
            EXPECT_EQ(bits(plain), bits(e.value));
            out.lines += format_result(e.value) + "\r\n";
            lat = e.carried_lat;
        }
    } catch (const error& e) {
        out.failure = e;
    }
    return out;
}

void expect_same_as_program(const library_run& lib, const test::run_result& run,
                            const std::string& result, const std::string& what) {
    EXPECT_EQ(lib.lines, result) << what;
    if (!lib.failure) {
        EXPECT_EQ(run.status, 0) << what << "\n" << run.err;
        return;
    }
    const error& e = *lib.failure;
    EXPECT_EQ(e.text(), run.err) << what;
    EXPECT_EQ(e.severity(), run.status) << what;
    EXPECT_EQ(e.message() + "\n", e.text().substr(0, e.message().size() + 1)) << what;
    EXPECT_STREQ(e.what(), e.message().c_str()) << what;
}

struct run_case {
    const char* what;
    std::optional<std::string> grid;  // absent: no grid file
    std::optional<std::string> points;
};

// Every case runs the program, then the library on the same files by
// path and, where both exist, on the same bytes in memory.
TEST(Library, GivesTheProgramsLinesAndDiagnostics) {
    const std::string grid = example_grid();
    const std::string header_only = grid.substr(0, 72);
    const std::string ok_points =
        point_line(46.25, 7.75, "  bicubic") + point_line(47.5, 10.0, "  node") +
        ",0.12\n" +  // empty latitude: the previous point's, as carried
        "/\n" + point_line(45.2, 5.3) + point_line(46.7, 8.7) + point_line(46.2, 9.7) +
        point_line(49.0, 8.0) + "2*0.81\n" + "0.8,,\n" + rad(46.3) + "\n\n" + rad(6.1) + "\n" +
        rad(47.0);  // incomplete last point: dropped
    const run_case cases[] = {
        {"whole run", grid, ok_points},
        {"empty point file", grid, ""},
        {"bad character after a good point", grid, point_line(46.25, 7.75) + "1.5x 0.1\n"},
        {"number out of range", grid, "0.8 1e400\n"},
        {"quoted value", grid, "'a' 0.1\n"},
        {"parenthesis", grid, "(1,2)\n"},
        {"repeat count below one", grid, "0*0.8 0.1\n"},
        {"byte-order mark", grid, "\xEF\xBB\xBF" + point_line(46.25, 7.75)},
        {"grid shorter than its header", grid.substr(0, 10), ok_points},
        {"nodes past the end, border cell", header_only, point_line(45.2, 5.3)},
        {"nodes past the end, interior cell", header_only, point_line(46.25, 7.75)},
        {"no grid file", std::nullopt, ok_points},
        {"no point file", grid, std::nullopt},
    };
    for (const run_case& c : cases) {
        test::scratch_dir dir;
        if (c.grid) dir.write("ORVEL_da", *c.grid);
        if (c.points) dir.write("INPUT.USR", *c.points);
        const test::run_result run = test::run_in(dir);
        const std::string result = dir.exists("OUTPUT.USR") ? dir.read("OUTPUT.USR") : "";
        if (std::string(c.what) == "whole run") {
            ASSERT_EQ(result.size(), 9u * 11) << run.err;
        }

        // The whole program in another folder, from this process.
        test::scratch_dir other;
        if (c.grid) other.write("ORVEL_da", *c.grid);
        if (c.points) other.write("INPUT.USR", *c.points);
        const run_outcome in_process = run_in_folder(other.path().string());
        EXPECT_EQ(in_process.status, run.status) << c.what;
        EXPECT_EQ(in_process.diagnostics, run.err) << c.what;
        EXPECT_EQ(other.exists("OUTPUT.USR") ? other.read("OUTPUT.USR") : "", result) << c.what;

        const std::string grid_path = (dir.path() / "ORVEL_da").string();
        const std::string points_path = (dir.path() / "INPUT.USR").string();
        expect_same_as_program(
            run_library([&] { return grid::open(grid_path); },
                        [&] { return point_source::open(points_path); }),
            run, result, std::string(c.what) + " (files)");
        if (c.grid && c.points) {
            const std::string& g = *c.grid;
            expect_same_as_program(
                run_library(
                    [&] { return grid::from_bytes(std::as_bytes(std::span(g.data(), g.size()))); },
                    [&] { return point_source::from_buffer(*c.points); }),
                run, result, std::string(c.what) + " (memory)");
        }
    }
}

TEST(Library, ErrorsCarryTheDiagnosticsFields) {
    struct row {
        const char* what;
        std::function<void()> act;
        int number;
        char letter;
        int severity, unit, location;
        std::string path;  // the file the error names, empty for bytes in memory
    };
    const std::string grid = example_grid();
    const std::string header_only = grid.substr(0, 72);
    test::scratch_dir dir;
    const std::string missing = (dir.path() / "nothing").string();
    const row rows[] = {
        {"missing grid", [&] { grid::open(missing); }, 105, 'e', 8, 11, 68, missing},
        {"grid is a directory", [&] { grid::open(dir.path().string()); }, 72, 'e', 8, 11, 78, dir.path().string()},
        {"missing points", [&] { point_source::open(missing); }, 105, 'e', 8, 12, 70, missing},
        {"point file is a directory",
         [&] {
             double lat = 0, lon = 0;
             point_source::open(dir.path().string()).read(lat, lon);
         },
         72, 'e', 8, 12, 103, dir.path().string()},
        {"node past the end of a grid file",
         [&] {
             dir.write("header_only", header_only);
             grid::open((dir.path() / "header_only").string()).evaluate(degrees{46.25, 7.75});
         },
         80, 'e', 8, 11, 200, (dir.path() / "header_only").string()},
        {"short header (minutes of lat_max)",
         [&] { grid::from_bytes(std::as_bytes(std::span(grid.data(), 16))); }, 80, 'e', 8, 11, 80, ""},
        {"node past the end",
         [&] {
             grid::from_bytes(std::as_bytes(std::span(header_only.data(), 72)))
                 .evaluate(46.25 / 57.29577951, 7.75 / 57.29577951);
         },
         80, 'e', 8, 11, 200, ""},
        {"bad character",
         [&] {
             double lat = 0, lon = 0;
             point_source::from_buffer("0.5 0.5x\n").read(lat, lon);
         },
         173, 'w', 4, 12, 103, ""},
    };
    for (const row& r : rows) {
        try {
            r.act();
            ADD_FAILURE() << r.what << ": no error";
        } catch (const error& e) {
            EXPECT_EQ(e.number(), r.number) << r.what;
            EXPECT_EQ(e.path(), r.path) << r.what;
            // The program's text never names the file.
            if (!r.path.empty()) {
                EXPECT_EQ(e.text().find(r.path), std::string::npos) << r.what;
            }
            EXPECT_EQ(e.severity_letter(), r.letter) << r.what;
            EXPECT_EQ(e.severity(), r.severity) << r.what;
            EXPECT_EQ(e.unit(), r.unit) << r.what;
            EXPECT_EQ(e.location(), r.location) << r.what;
        }
    }
}

TEST(Library, RuleOfEachKindOfPoint) {
    const std::string bytes = example_grid();
    grid g = grid::from_bytes(std::as_bytes(std::span(bytes.data(), bytes.size())));
    struct row { double lat, lon; rule how; };
    const row rows[] = {
        {46.25, 7.75, rule::bicubic},   // interior, complete window
        {47.5, 10.0, rule::node},       // on a node
        {45.2, 5.3, rule::bilinear},    // southern band
        {46.7, 8.7, rule::bilinear},    // the missing node is in the window
        {46.2, 9.7, rule::missing},     // ... and a corner of the mesh
        {46.5, 9.5, rule::missing},     // snapped to the missing node
        {49.0, 8.0, rule::outside},
        {48.0, 8.0, rule::outside},     // on the northern limit
        {46.25, 7.75 + 360.0, rule::outside},  // longitudes are not wrapped
    };
    for (const row& r : rows) {
        const double lat = r.lat / 57.29577951;
        const evaluation e = g.evaluate_with_rule(lat, r.lon / 57.29577951);
        EXPECT_EQ(e.how, r.how) << r.lat << " " << r.lon << ": " << rule_name(e.how);
        const bool has_value = r.how == rule::node || r.how == rule::bicubic || r.how == rule::bilinear;
        EXPECT_EQ(e.value != grid::NO_VALUE, has_value) << r.lat << " " << r.lon;
        // Inside the extent the program carries the latitude taken to
        // degrees and back; outside, the latitude as given.
        const double carried = r.how == rule::outside ? lat : (lat * 57.29577951) * 0.017453292520882225;
        EXPECT_EQ(bits(e.carried_lat), bits(carried)) << r.lat << " " << r.lon;
    }
    // The round trip does change some latitudes, so carrying it matters.
    const double lat_475 = 47.5 / 57.29577951;
    EXPECT_NE(bits(g.evaluate_with_rule(lat_475, 10.0 / 57.29577951).carried_lat), bits(lat_475));
    EXPECT_STREQ(rule_name(rule::bilinear), "bilinear");

    const grid_info info = g.info();
    EXPECT_EQ(info.lat_max, 48.0);
    EXPECT_EQ(info.dlon, 0.5);
    EXPECT_EQ(info.n_rows, 7);
    EXPECT_EQ(info.n_cols, 13);
}

TEST(Library, PointsInDegreesAreThePointFilesRadians) {
    const std::string bytes = example_grid();
    grid g = grid::from_bytes(std::as_bytes(std::span(bytes.data(), bytes.size())));
    // The limits decide: by pi/180 the northern and eastern ones would land
    // a hair inside the extent, on a node.
    const degrees limits[] = {{48.0, 8.0}, {45.0, 8.0}, {46.0, 11.0}, {46.0, 5.0}};
    for (const degrees& p : limits) {
        EXPECT_EQ(g.evaluate_with_rule(p).how, rule::outside) << p.lat << " " << p.lon;
        EXPECT_EQ(g.evaluate(p), grid::NO_VALUE) << p.lat << " " << p.lon;
    }
    // Inside, the same value and rule as the radians written with 17 digits.
    const degrees inside[] = {{46.25, 7.75}, {47.5, 10.0}, {45.2, 5.3}, {46.2, 9.7}, {47.123456789, 6.987654321}};
    for (const degrees& p : inside) {
        char line[64];
        std::snprintf(line, sizeof line, "%.17g %.17g\n", p.lat / 57.29577951, p.lon / 57.29577951);
        point_source file = point_source::from_buffer(line);
        double lat = 0, lon = 0;
        ASSERT_TRUE(file.read(lat, lon));
        const evaluation e = g.evaluate_with_rule(p), expected = g.evaluate_with_rule(lat, lon);
        EXPECT_EQ(bits(e.value), bits(expected.value)) << p.lat << " " << p.lon;
        EXPECT_EQ(e.how, expected.how) << p.lat << " " << p.lon;
        EXPECT_EQ(bits(g.evaluate(p)), bits(expected.value)) << p.lat << " " << p.lon;
    }
    // The round trip the program makes gives back the degrees given.
    EXPECT_EQ(to_radians(47.5) * RAD_TO_DEG, 47.5);
}

// The batched path against the point-by-point one, over points of every
// rule, in a count that leaves a partial last batch.
TEST(Library, BatchEvaluationIsThePointByPointOne) {
    const std::string bytes = example_grid();
    grid g = grid::from_bytes(std::as_bytes(std::span(bytes.data(), bytes.size())));
    std::vector<double> lat, lon;
    std::uint64_t s = 18;
    const auto unit = [&] {  // splitmix64, [0, 1)
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
    };
    for (int k = 0; k < 5001; ++k) {
        double la = 44.9 + 3.2 * unit(), lo = 4.9 + 6.2 * unit();
        if (k % 7 == 0) la = 45.0 + 0.5 * static_cast<int>(7 * unit()), lo = 5.0 + 0.5 * static_cast<int>(13 * unit());
        lat.push_back(la / 57.29577951);
        lon.push_back(lo / 57.29577951);
    }
    lat.push_back(std::nan(""));
    lon.push_back(0.13);
    std::vector<double> values(lat.size());
    std::vector<rule> rules(lat.size());
    g.evaluate(lat, lon, values, rules);
    int seen[5] = {};
    for (std::size_t k = 0; k < lat.size(); ++k) {
        const evaluation e = g.evaluate_with_rule(lat[k], lon[k]);
        ASSERT_EQ(bits(values[k]), bits(e.value)) << k;
        ASSERT_EQ(rules[k], e.how) << k;
        ++seen[static_cast<int>(e.how)];
    }
    for (int count : seen) EXPECT_GT(count, 0);

    std::vector<double> plain(lat.size());
    g.evaluate(lat, lon, plain);
    EXPECT_EQ(std::memcmp(plain.data(), values.data(), plain.size() * sizeof(double)), 0);

    std::vector<double> short_values(3);
    EXPECT_THROW(g.evaluate(lat, lon, short_values), std::invalid_argument);
    EXPECT_THROW(g.evaluate(std::span(lat).first(3), lon, short_values), std::invalid_argument);

    // A node past the end fails as the single point does.
    grid cut = grid::from_bytes(std::as_bytes(std::span(bytes.data(), 72)));
    try {
        cut.evaluate(lat, lon, values);
        ADD_FAILURE() << "no error";
    } catch (const error& e) {
        EXPECT_EQ(e.number(), 80);
    }
}

TEST(Library, MovedFromObjectsThrowOnEveryCallAndCanBeAssignedAgain) {
    const std::string bytes = example_grid();
    grid g = grid::from_bytes(std::as_bytes(std::span(bytes.data(), bytes.size())));
    grid taken = std::move(g);
    std::vector<double> lat{0.8}, lon{0.13}, values(1);
    const std::vector<std::function<void()>> calls = {
        [&] { (void)g.info(); },
        [&] { (void)g.header_records(); },
        [&] { (void)g.file_bytes(); },
        [&] { (void)g.node(1, 1); },
        [&] { (void)g.evaluate(0.8, 0.13); },
        [&] { (void)g.evaluate_with_rule(0.8, 0.13); },
        [&] { (void)g.evaluate(degrees{46.25, 7.75}); },
        [&] { (void)g.evaluate_with_rule(degrees{46.25, 7.75}); },
        [&] { g.evaluate(lat, lon, values); },
        [&] { g.evaluate(std::span<const double>{}, std::span<const double>{}, std::span<double>{}); },
    };
    // invalid_argument and out_of_range are logic errors too: the text tells.
    auto moved_from_error = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const std::logic_error& e) {
            return e.what();
        }
        return "no error";
    };
    for (std::size_t k = 0; k < calls.size(); ++k)
        EXPECT_EQ(moved_from_error(calls[k]), "gridinterp::grid used after it was moved from") << "call " << k;
    EXPECT_EQ(taken.info().n_rows, 7);

    g = std::move(taken);  // assigned again, it is whole
    EXPECT_EQ(g.info().n_cols, 13);

    point_source p = point_source::from_buffer("0.8 0.13\n");
    point_source q = std::move(p);
    double a = 0, b = 0;
    EXPECT_EQ(moved_from_error([&] { p.read(a, b); }), "gridinterp::point_source used after it was moved from");
    EXPECT_TRUE(q.read(a, b));
    EXPECT_EQ(a, 0.8);
}

TEST(Library, FormatsTheResultField) {
    EXPECT_EQ(format_result(47.0625), " 47.062");
    EXPECT_EQ(format_result(-0.0004), "  0.000");
    EXPECT_EQ(format_result(grid::NO_VALUE), "*******");
    EXPECT_EQ(format_result(-std::nan("")), "-NaN   ");
}

// The linked library and the installed header both carry the project's
// version, which the build hands to the tests on its own.
TEST(Library, VersionIsTheProjects) {
    EXPECT_STREQ(library_version(), GRIDINTERP_PROJECT_VERSION);
    EXPECT_EQ(GRIDINTERP_VERSION_STRING, std::to_string(GRIDINTERP_VERSION_MAJOR) + "." +
                                             std::to_string(GRIDINTERP_VERSION_MINOR) + "." +
                                             std::to_string(GRIDINTERP_VERSION_PATCH));
}

}  // namespace
}  // namespace gridinterp
