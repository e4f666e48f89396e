// Whole runs of the real program: the result file's bytes at every end of
// a run, over old content, and when writing it is refused.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/constants.hpp"
#include "support/checks.hpp"
#include "support/e2e.hpp"
#include "support/exact_decimal.hpp"

namespace gridinterp {
namespace {

using namespace test;

// A 7 x 13 grid over 45-48 N, 5-11 E at 30': node (row, col) lies at
// 48 - (row - 1) / 2 degrees north, 5 + (col - 1) / 2 degrees east.
constexpr int N_ROWS = 7;
constexpr int N_COLS = 13;

struct special_node {
    int row, col;
    std::int32_t stored;
};
// Nodes whose fields show the rounding rules, all inside the extent.
const special_node SPECIAL[] = {
    {3, 4, 100785},     // 10.0785: halfway in its first 18 digits
    {4, 5, -5},         // -0.0005: just beyond halfway in magnitude
    {5, 6, 9999995},    // 999.9995: rounds to 1000.000, asterisks
    {6, 11, -999995},   // -99.9995
    {2, 3, 99999999},   // missing
    {5, 10, 470625},    // 47.0625
};

std::int32_t stored_value(int row, int col) {
    for (const special_node& s : SPECIAL)
        if (s.row == row && s.col == col) return s.stored;
    return (row * N_COLS + col) * 4321 - 60000;
}

std::vector<std::int32_t> node_records(int rows = N_ROWS) {
    std::vector<std::int32_t> nodes;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= N_COLS; ++c) nodes.push_back(stored_value(r, c));
    return nodes;
}

std::string grid(int rows = N_ROWS) { return grid_bytes(header_records(45, 48, 5, 11, 30, 30), node_records(rows)); }

// The line the program must write for a point on node (row, col): the
// node's decoded value through the reference field.
std::string node_line(int row, int col) {
    const std::int32_t v = stored_value(row, col);
    const double value = v >= 99999999 ? 999999.0 : static_cast<double>(v) * 0.0001;
    return reference_result_field(value) + "\r\n";
}

const std::string NO_VALUE_LINE = "*******\r\n";

// A point file line for node (row, col).
std::string at_node(int row, int col) {
    return radians(48.0 - (row - 1) * 0.5) + " " + radians(5.0 + (col - 1) * 0.5) + "\r\n";
}

const std::string OUTSIDE = radians(50.0) + " " + radians(8.0) + "\r\n";

TEST(WholeRun, PointFileToResultLines) {
    struct row {
        const char* what;
        std::string points;
        std::string lines;
    };
    std::string every_special, every_special_lines;
    for (const special_node& s : SPECIAL) {
        every_special += at_node(s.row, s.col);
        every_special_lines += node_line(s.row, s.col);
    }
    const row rows[] = {
        {"one point, 9 bytes", at_node(3, 3), node_line(3, 3)},
        {"a point outside the extent", OUTSIDE, NO_VALUE_LINE},
        {"fields of the rounding rules", every_special, every_special_lines},
        {"an incomplete last point", at_node(2, 2) + at_node(4, 4) + radians(46.0) + "\r\n",
         node_line(2, 2) + node_line(4, 4)},
        {"a point over two lines", radians(46.5) + "\r\n" + radians(6.5) + "\r\n" + at_node(6, 12),
         node_line(4, 4) + node_line(6, 12)},
        {"a slash repeats the previous point", at_node(5, 7) + "/\r\n" + OUTSIDE + "/\r\n",
         node_line(5, 7) + node_line(5, 7) + NO_VALUE_LINE + NO_VALUE_LINE},
    };
    for (const row& r : rows) {
        case_result res = run_case({.grid = grid(), .points = r.points, .old_result = std::nullopt});
        EXPECT_EQ(res.status, 0) << r.what;
        EXPECT_EQ(res.err, "") << r.what;
        EXPECT_EQ(res.result, r.lines) << r.what;
    }
}

TEST(WholeRun, ThousandPointsInOrder) {
    std::string points, lines;
    for (int k = 1; k <= 1000; ++k) {
        if (k % 10 == 0) {
            points += OUTSIDE;
            lines += NO_VALUE_LINE;
            continue;
        }
        // Interior nodes only, rows 2-6 and columns 2-12, in a scattered order.
        const int n = (k * 7) % 55;
        points += at_node(2 + n / 11, 2 + n % 11);
        lines += node_line(2 + n / 11, 2 + n % 11);
    }
    case_result res = run_case({.grid = grid(), .points = points, .old_result = old_result(2000)});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, "");
    ASSERT_EQ(res.result.size(), 9000u);
    EXPECT_EQ(res.result, lines);
}

TEST(WholeRun, OlderResultFile) {
    struct row {
        const char* what;
        std::optional<std::string> old;
        std::string points;
        std::string result;
    };
    const row rows[] = {
        {"100 old lines, 2 points: only the 2 new lines", old_result(100), at_node(3, 3) + OUTSIDE,
         node_line(3, 3) + NO_VALUE_LINE},
        {"no point: old content byte for byte", std::string("old\r\nbytes\0\xff", 12), "", std::string("old\r\nbytes\0\xff", 12)},
        {"only blank lines: old content kept", old_result(3), "\r\n \t\r\n", old_result(3)},
        {"no file and no point: an empty file", std::nullopt, "", ""},
    };
    for (const row& r : rows) {
        case_result res = run_case({.grid = grid(), .points = r.points, .old_result = r.old});
        EXPECT_EQ(res.status, 0) << r.what;
        EXPECT_EQ(res.err, "") << r.what;
        EXPECT_TRUE(res.result_exists) << r.what;
        EXPECT_EQ(res.result, r.result) << r.what;
    }
}

TEST(WholeRun, FatalErrorAtTheFourthPointKeepsThreeLines) {
    const std::string three = at_node(2, 4) + at_node(2, 5) + OUTSIDE;
    const std::string three_lines = node_line(2, 4) + node_line(2, 5) + NO_VALUE_LINE;
    struct row {
        const char* what;
        std::string grid;
        std::string fourth;
        int status;
        std::string err;
    };
    // Cut after row 5. The point at 46.25 N 7.25 E lies in the interior
    // cell i = 4, j = 5, whose window needs row 6 first at window row 4,
    // column j - 1 = 4.
    const std::string mid_cell = radians(46.25) + " " + radians(7.25) + "\r\n";
    const int rec = 18 + (6 - 1) * N_COLS + 4;
    const row rows[] = {
        {"a bad character", grid(), "1.5x 0.1\r\n", 4,
         "Invalid decimal character x was detected (unit=12).\n"
         "(the relative position causing an error in a record = 3)\n1.5x 0.1\n   ?\n" +
             traceback(103)},
        {"a node past the end of the grid", grid(5), mid_cell,
         8, MSG_80 + " (unit=11, rec=" + std::to_string(rec) + ").\n" + traceback(200)},
    };
    for (const row& r : rows) {
        case_result res = run_case({.grid = r.grid, .points = three + r.fourth + at_node(3, 3),
                                    .old_result = old_result(100)});
        EXPECT_EQ(res.status, r.status) << r.what;
        EXPECT_EQ(res.err, r.err) << r.what;
        EXPECT_EQ(res.result.size(), 27u) << r.what;
        EXPECT_EQ(res.result, three_lines) << r.what;
    }
}

// A point just south of a northern limit that is not a whole degree: its
// latitude, stored back in radians after it was located, converts to the
// limit itself, so the repeat by a slash lies outside while the same
// numbers written again still lie inside.
TEST(WholeRun, SlashRepeatsTheLatitudeAsStoredBack) {
    // lat_max = 48 deg 0' 0.000001".
    std::vector<std::int32_t> header = header_records(45, 48, 5, 11, 30, 30);
    header[5] = 1;
    const double lat_max = (48 + 0 * (1.0 / 60)) + (1 * 0.000001) * (1.0 / 3600);
    const std::string lat_text = "0.83775804100719475";
    const double lat_rad = 0.83775804100719475;
    const double lat = lat_rad * RAD_TO_DEG;
    ASSERT_LT(lat, lat_max);
    ASSERT_GE((lat * 0.017453292520882225) * RAD_TO_DEG, lat_max);

    const std::string point = lat_text + " " + radians(7.0) + "\r\n";
    case_result res = run_case(
        {.grid = grid_bytes(header, node_records()), .points = point + "/\r\n" + point, .old_result = std::nullopt});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, "");
    // On row 1 at column 5: snapped to that node.
    EXPECT_EQ(res.result, node_line(1, 5) + NO_VALUE_LINE + node_line(1, 5));
}

// Refused writes end the run with 22 at 275 and exit 12.
TEST(WholeRun, DiskFullIs22) {
    SKIP_UNDER_WINE("a symbolic link to /dev/full and its POSIX error text");
    scratch_dir dir;
    dir.write("ORVEL_da", grid());
    dir.write("INPUT.USR", at_node(3, 3));
    std::filesystem::create_symlink("/dev/full", dir.path() / "OUTPUT.USR");
    run_result r = run_in(dir);
    EXPECT_EQ(r.status, 12);
    EXPECT_EQ(r.err, "No space left on device (pwrite, errno=28, unit=14).\n" + traceback(275));
}

// An older file without any write permission is opened for reading only:
// the first write-out fails and the file stays as it was, whoever runs the
// program.
TEST(WholeRun, ReadOnlyOlderFileIs22AtTheFirstWriteOut) {
    SKIP_UNDER_WINE("file modes and POSIX error texts");
    const std::string refused = "Bad file descriptor (pwrite, errno=9, unit=14).\n" + traceback(275);
    std::string many;
    for (int k = 1; k <= 1000; ++k) many += k == 950 ? std::string("1.5x 0.1\r\n") : at_node(4, 4);
    struct row {
        const char* what;
        std::string points;
        int status;
        std::string err;
    };
    const row rows[] = {
        // Fewer lines than a block: the write-out at the end fails.
        {"three points", at_node(3, 3) + at_node(4, 4) + OUTSIDE, 12, refused},
        // The first full block fails at point 911. The bad point 950 has
        // been read ahead by then, but its diagnostic waits for the points
        // before it and never comes.
        {"a full block", many, 12, refused},
        // The bad character ends the run; completing the file then fails
        // too, and the larger severity is the status.
        {"a bad character, then the completion",
         at_node(3, 3) + "1.5x 0.1\r\n", 12,
         "Invalid decimal character x was detected (unit=12).\n"
         "(the relative position causing an error in a record = 3)\n1.5x 0.1\n   ?\n" +
             traceback(103) + refused},
    };
    for (const row& r : rows) {
        scratch_dir dir;
        dir.write("ORVEL_da", grid());
        dir.write("INPUT.USR", r.points);
        dir.write("OUTPUT.USR", old_result(100));
        ASSERT_EQ(::chmod((dir.path() / "OUTPUT.USR").c_str(), 0444), 0);
        run_result res = run_in(dir);
        EXPECT_EQ(res.status, r.status) << r.what;
        EXPECT_EQ(res.err, r.err) << r.what;
        EXPECT_EQ(dir.read("OUTPUT.USR"), old_result(100)) << r.what;
    }
}

}  // namespace
}  // namespace gridinterp
