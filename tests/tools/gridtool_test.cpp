// gridtool end to end: the real tool on small grids built here, against
// the real program where both give results.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <png.h>

#include <gridinterp/gridinterp.hpp>

#include "gridtool/angle.hpp"
#include "gridtool/font.hpp"
#include "gridtool/progress.hpp"
#include "support/checks.hpp"
#include "support/e2e.hpp"
#include "tools/tool_runs.hpp"

namespace gridinterp {
namespace {

namespace fs = std::filesystem;
using test::scratch_dir;

using test::run_result;
using tool_result = run_result;

using tool_runs::gridtool;
using tool_runs::gridtool_on_terminal;
using tool_runs::inherited_env;

// Splits at LF, so the CR of a CRLF line stays at the end of its string. A final newline adds no
// empty line: "a\nb\n" gives two lines and an empty text gives none, which the line counts in the
// tests below rely on.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A CSV row of gridtool's output; no field of it holds a comma.
std::vector<std::string> csv_row(const std::string& line) {
    std::vector<std::string> f;
    std::size_t start = 0;
    // The loop runs one step past the last character, so the end of the line closes the last field
    // just as a comma would. Empty fields are kept: "a,,b" gives three fields, a trailing comma
    // gives a final empty one, and an empty line gives one empty field.
    for (std::size_t k = 0; k <= line.size(); ++k)
        if (k == line.size() || line[k] == ',') {
            f.push_back(line.substr(start, k - start));
            start = k + 1;
        }
    return f;
}

// Takes off one outer pair of quotes and leaves doubled quotes inside as they are, which is enough
// for the result fields it is used on. The size test keeps a lone quote from counting as both ends
// of a pair.
std::string unquoted(const std::string& s) {
    return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
}

// A stored node value, in the same unit as the other nodes: ten-thousandths of a metre, so 480000
// is 48 m and -1500000 is -150 m. This number instead marks a node without data.
constexpr std::int32_t NO_DATA = 99999999;

// 45..48 N, 5..11 E at 30' (7 x 13 nodes) of a smooth surface about 48 m;
// no data at row 4, column 10 (46.5 N, 9.5 E) and -150 m, which the result
// field cannot show, at row 2, column 3 (47.5 N, 6 E).
std::vector<std::int32_t> surface_nodes() {
    // Nodes go row by row from the north and from west to east within a row, so row r lies at 48 -
    // (r - 1) / 2 and column c at 5 + (c - 1) / 2. The largest value is at row 7, column 1: 480000
    // + 3100 * 49 - 770 + 45 * 7 = 631445, the 63.1445 that the info test expects. A change to the
    // formula changes that report too.
    std::vector<std::int32_t> nodes;
    for (int row = 1; row <= 7; ++row)
        for (int col = 1; col <= 13; ++col)
            nodes.push_back(row == 4 && col == 10  ? NO_DATA
                            : row == 2 && col == 3 ? -1500000
                                                   : 480000 + 3100 * row * row - 770 * col + 45 * row * col);
    return nodes;
}

// The arguments are the south, north, west and east limits in degrees, then the two spacings in
// minutes. The result is 72 header bytes and 91 nodes of 4 bytes, 436 in all, and the same bytes
// on every call, so tests can compare a file on disk with a fresh call.
std::string surface_grid() { return test::grid_bytes(test::header_records(45, 48, 5, 11, 30, 30), surface_nodes()); }

// One point for every reason, in the forms people write; CSV with a header.
const char* const REASON_POINTS =
    "name,lat,lon\n"
    "interior,46.25,7.75\n"                    // bicubic
    "on a node,47°30'N,10°E\n"                 // node
    "southern band,45.2,5.3\n"                 // bilinear: border cell
    "missing in window,46:42,8:42\n"           // bilinear: no data among its 25 nodes
    "missing corner,46.2,9.7\n"                // missing
    "north of the grid,49,8\n"                 // outside
    "on the northern limit,48,8\n"             // outside: a limit is not inside
    "deep node,47d30m,6d\n"                    // field-overflow: the -150 m node
    "near a row only,46.5015,7.2\n"            // not snapped: interpolated
    "seconds,\"47°15'30.5\"\"N\",8°45'10\"E\n"; // quoted CSV field; no data in the window

// The reasons REASON_POINTS must give, in order.
const std::vector<std::string> EXPECTED_REASONS = {"bicubic", "node",           "bilinear", "bilinear",
                                                   "missing", "outside",        "outside",  "field-overflow",
                                                   "bicubic", "bilinear"};

// Takes the same points along three paths: eval on the degrees, the real program on the radians
// that points-to-input writes, and the library on those same radians. The fields of eval and of
// the library must both match the program's result file byte for byte, and the printed doubles
// must match the library's bit for bit.
TEST(GridtoolEval, AgreesWithTheProgramBitForBitWithEveryReason) {
    scratch_dir dir;
    dir.write("ORVEL_da", surface_grid());
    dir.write("points.csv", REASON_POINTS);

    // The point file made here feeds both the program and, further down, the library's own reader.
    // An error in the conversion to radians therefore shows as a difference from eval, which
    // starts from the degrees.
    const tool_result input = gridtool(dir, {"points-to-input", "points.csv", "-o", "INPUT.USR"});
    ASSERT_EQ(input.status, 0) << input.err;
    EXPECT_EQ(input.err, "");
    const std::string input_usr = dir.read("INPUT.USR");
    const test::case_result program = test::run_case({surface_grid(), input_usr, std::nullopt});
    ASSERT_EQ(program.status, 0) << program.err;

    const tool_result eval = gridtool(dir, {"eval", "ORVEL_da", "points.csv"});
    ASSERT_EQ(eval.status, 0) << eval.err;
    EXPECT_EQ(eval.err, "");  // no progress bar: standard error is no terminal
    const std::vector<std::string> rows = lines_of(eval.out);
    // One row for each point and one for the header. This has to stop the test on a mismatch,
    // because the loop below indexes the expected reasons and the input lines by row number.
    ASSERT_EQ(rows.size(), EXPECTED_REASONS.size() + 1);
    // The input's columns, then the added ones.
    EXPECT_EQ(rows[0], "name,lat,lon,value,field,reason");

    // The program's radians, as its own reader takes them from INPUT.USR.
    const std::string grid_file = surface_grid();
    // The bytes sit in a named string declared before the grid, so the span points at live memory
    // for as long as the grid is in use.
    grid g = grid::from_bytes(std::span(reinterpret_cast<const std::byte*>(grid_file.data()), grid_file.size()));
    // The reader hands out points in file order and the loop takes one from it per row. Rows and
    // radians stay in step only as long as each pass reads exactly once.
    point_source radians = point_source::from_buffer(input_usr);
    std::string expected_result, eval_fields;
    std::set<std::string> reasons;
    const std::vector<std::string> input_lines = lines_of(REASON_POINTS);
    // Starts at 1 because row 0 is the header in both the output and the input; the expected
    // reasons have no header, hence the k - 1 there.
    for (std::size_t k = 1; k < rows.size(); ++k) {
        // The point's line as written comes first; three fields follow.
        ASSERT_EQ(rows[k].rfind(input_lines[k] + ",", 0), 0u) << rows[k];
        // The original line is cut off by its length, not by splitting the whole row, so the
        // comparison above covers it exactly as written, quotes included. What is left is value,
        // field and reason.
        std::vector<std::string> f = csv_row(rows[k].substr(input_lines[k].size() + 1));
        ASSERT_EQ(f.size(), 3u) << rows[k];
        // Two blank entries in front shift the three added columns to 2, 3 and 4, which are the
        // indexes used in the rest of the loop.
        f.insert(f.begin(), {"", ""});
        // Rebuilds the program's result file from eval's column: a field of 7 characters, then CR
        // and LF, 9 bytes per point. The comparison after the loop is then one of whole files, so
        // the order and number of lines count as well.
        eval_fields += unquoted(f[3]) + "\r\n";
        EXPECT_EQ(f[4], EXPECTED_REASONS[k - 1]) << rows[k];
        reasons.insert(f[4]);

        double lat = 0, lon = 0;
        ASSERT_TRUE(radians.read(lat, lon));
        // This overload takes radians. The one with a degrees argument, used by library_value, is
        // the path that starts from what the user wrote.
        const evaluation e = g.evaluate_with_rule(lat, lon);
        expected_result += format_result(e.value) + "\r\n";
        // A field overflow is not in this list. The point at the -150 m node has a value that can
        // be printed, and just its 7-character field turns to stars.
        if (f[4] == "outside" || f[4] == "missing") {
            EXPECT_EQ(f[2], "") << rows[k];
        } else {
            // The printed value reads back as exactly the library's double.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(std::stod(f[2])), std::bit_cast<std::uint64_t>(e.value))
                << rows[k];
        }
    }
    // The two comparisons tell the causes apart. If eval's fields alone differ, look at the tool's
    // handling of degrees or its output; if the library's differ from the program as well, look at
    // the interpolation or the formatting.
    EXPECT_EQ(eval_fields, program.result);
    EXPECT_EQ(expected_result, program.result);
    // Guards the coverage of the point list: an edit to the points and their expected reasons that
    // loses one of the six reasons fails here, even when the rows agree with each other.
    EXPECT_EQ(reasons, (std::set<std::string>{"node", "bicubic", "bilinear", "outside", "missing", "field-overflow"}));

    // join puts the program's lines beside the same points.
    dir.write("OUTPUT.USR", program.result);
    const tool_result join = gridtool(dir, {"join", "points.csv", "OUTPUT.USR"});
    ASSERT_EQ(join.status, 0) << join.err;
    const std::vector<std::string> joined = lines_of(join.out);
    ASSERT_EQ(joined.size(), rows.size());
    EXPECT_EQ(joined[0], "name,lat,lon,field");
    // Result lines are 9 bytes apart, so point k has its field at 9 * (k - 1): 0 for the first
    // point, 9 for the second. The quotes keep the field's leading blank in the CSV.
    for (std::size_t k = 1; k < rows.size(); ++k)
        EXPECT_EQ(joined[k], input_lines[k] + ",\"" + program.result.substr(9 * (k - 1), 7) + "\"");
}

// Compares the text itself, not numbers read from it, because the file is input to another program
// and its digits, blank and CRLF ends all matter. Seventeen significant digits are enough to give
// back the same double.
TEST(GridtoolPointsToInput, RadiansByTheProgramsFactorIn17DigitsWithCrLf) {
    scratch_dir dir;
    // From standard input, blank separated, with a note after the point.
    // The letters of the last line put its longitude first.
    const tool_result r = gridtool(dir, {"points-to-input"}, "46.25 7.75 a note\n-0.5 -179.999999\n7.75E 46.25N\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // 46.25 / 57.29577951 and so on; by 180/pi the first would be 0.8072147790473774.
    EXPECT_EQ(r.out, "0.80721477909080286 0.13526301703683724\r\n"
                     "-0.0087266462604411125 -3.1415926363055076\r\n"
                     "0.80721477909080286 0.13526301703683724\r\n");
    // Nothing is written when a line is bad, so no half point file is left.
    const tool_result bad = gridtool(dir, {"points-to-input", "-", "-o", "INPUT.USR"}, "46 7\n46 x\n");
    // The first of the two lines is good, so a tool that wrote as it read would already have
    // created the file when the second line fails. The name "-" stands for standard input here.
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(dir.exists("INPUT.USR"));
}

TEST(GridtoolPoints, RefusedLinesNameTheFileAndLine) {
    scratch_dir dir;
    dir.write("ORVEL_da", surface_grid());
    // Each entry is a complete point file. In the second one the four fields of the first line are
    // accepted, as a point followed by extra fields, and the six of the next line are refused
    // because they look like two angles split into parts.
    const struct {
        const char* points;
        const char* message;
    } cases[] = {
        {"46 7\n46.5x 7\n",
         "gridtool: p.txt:2: the latitude \"46.5x\" is not an angle: not a number, a degree, minute or second mark, "
         "or a colon\n"},
        {"46 7.5 12 1\n47 15 30 8 30 0\n",
         "gridtool: p.txt:2: \"47 15 30\" reads like degrees, minutes and seconds in separate fields: write each "
         "coordinate in one field (47d15m30s or 47:15:30), or name the columns with a header line or --columns\n"},
        {"# radians by mistake? no: degrees beyond 90\n91 7\n",
         "gridtool: p.txt:2: latitude 91 is beyond 90 degrees (points are read in degrees)\n"},
        {"46N 47S\n", "gridtool: p.txt:1: two latitudes (N or S on both)\n"},
        {"lat,lon\n8E,46N\n", "gridtool: p.txt:2: the letters N, S, E, W contradict the header's lat and lon columns\n"},
        {"46d60m 7\n", "gridtool: p.txt:1: the latitude \"46d60m\" is not an angle: minutes must be below 60\n"},
        {"46\n", "gridtool: p.txt:1: one coordinate only: a point is a latitude and a longitude\n"},
        {"station,height\nA,3\n",
         "gridtool: p.txt:1: a header line without a column named lat... or latitude and one named lon..., long... "
         "or lng... (or name them with --columns)\n"},
        {"id,lon,lat\n1,7\n", "gridtool: p.txt:2: 2 fields, but the header puts the latitude in column 3\n"},
    };
    for (const auto& c : cases) {
        dir.write("p.txt", c.points);
        const tool_result r = gridtool(dir, {"eval", "ORVEL_da", "p.txt"});
        EXPECT_EQ(r.status, 1) << c.points;
        EXPECT_EQ(r.err, c.message) << c.points;
    }
}

// Fixes what the statuses mean: 1 for an input that cannot be used, 2 for a wrong command line and
// 3 for an output that cannot be created. A column name given for a file without a header ends
// with 1, not 2, since that shows only when the file is read.
TEST(GridtoolExitStatus, UsageInputAndOutputFailures) {
    scratch_dir dir;
    dir.write("ORVEL_da", surface_grid());
    // Forty bytes are fewer than the 72 of a header, so this file has to be refused for its length
    // before any value in it matters.
    dir.write("short", std::string(40, '\0'));
    dir.write("p.txt", "46 7\n");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* err;  // the whole of standard error, or its start for CLI11's texts
    } cases[] = {
        {{"info", "nosuch"}, 1, "gridtool: nosuch: no such grid file\n"},
        {{"info", "short"}, 1, "gridtool: short: shorter than the 72-byte header of a grid file\n"},
        {{"info", "."}, 1, "gridtool: .: is a folder, not a grid file\n"},
        {{"eval", "ORVEL_da", "nosuch.txt"}, 1, "gridtool: nosuch.txt: cannot open: No such file or directory\n"},
        {{"plot", "ORVEL_da", "-o", "no/such/dir/x.png"}, 3,
         "gridtool: no/such/dir/x.png: cannot create: No such file or directory\n"},
        {{"points-to-input", "p.txt", "-o", "no/such/dir/INPUT.USR"}, 3,
         "gridtool: no/such/dir/INPUT.USR: cannot create: No such file or directory\n"},
        {{}, 2, "gridtool: "},
        {{"eval"}, 2, "gridtool: "},
        {{"plot", "ORVEL_da"}, 2, "gridtool: "},
        {{"plot", "ORVEL_da", "-o", "x.png", "--cell", "-3"}, 2, "gridtool: "},
        {{"info", "ORVEL_da", "--bogus"}, 2, "gridtool: "},
        {{"eval", "ORVEL_da", "p.txt", "--columns", "lat"}, 2,
         "gridtool: --columns lat: give the latitude and the longitude column, by name or number from 1, as LAT,LON"},
        {{"eval", "ORVEL_da", "p.txt", "--columns", "lat,lon"}, 1,
         "gridtool: p.txt:1: the latitude column is named \"lat\", but the file has no header line: give its number "
         "from 1\n"},
        {{"bogus"}, 2, "gridtool: no command bogus: info, eval, points-to-input, join, check, plot, import or export"},
    };
    for (const auto& c : cases) {
        const tool_result r = gridtool(dir, c.args);
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        EXPECT_EQ(r.status, c.status) << what << r.err;
        // For usage errors just the start of the text is compared, but it must still be a single
        // line, so that a script logging standard error gets one record per failure. For the other
        // statuses the whole text has to match.
        if (c.status == 2) {
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << what << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << "one line: " << r.err;
        } else {
            EXPECT_EQ(r.err, c.err) << what;
        }
    }
    // Every command explains itself.
    for (const char* cmd : {"info", "eval", "points-to-input", "join", "check", "plot"}) {
        // Help that was asked for is a success: it goes to standard output with status 0, unlike
        // the usage errors above, which go to standard error with status 2.
        const tool_result r = gridtool(dir, {cmd, "--help"});
        EXPECT_EQ(r.status, 0) << cmd;
        EXPECT_NE(r.out.find(std::string("Usage: gridtool ") + cmd), std::string::npos) << cmd << r.out;
        EXPECT_NE(r.out.find("Exit status:"), std::string::npos) << cmd;
    }
}

TEST(GridtoolJoin, FewerResultLinesThanPointsNamesThePointWhereTheRunEnded) {
    scratch_dir dir;
    dir.write("p.txt", "46 7\n# a comment\n46.5 7.5\n47 8\n");
    dir.write("OUTPUT.USR", " 48.125\r\n 48.250\r\n");
    const tool_result r = gridtool(dir, {"join", "p.txt", "OUTPUT.USR"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "46 7 48.125\n46.5 7.5 48.250\n47 8 -\n");
    EXPECT_EQ(r.err, "gridtool: OUTPUT.USR: 2 result lines for 3 points: the run ended at point 3 (line 4 of "
                     "p.txt), whose field is left empty\n");
    // " 48.25" has 6 characters without its CRLF. A wrong width is refused with the line's number,
    // because the fields have a fixed width of 7.
    dir.write("OUTPUT.USR", " 48.125\r\n 48.25\r\n");
    EXPECT_EQ(gridtool(dir, {"join", "p.txt", "OUTPUT.USR"}).err,
              "gridtool: OUTPUT.USR:2: a line of 6 characters; a result line holds a 7-character field\n");
}

// The library's value for a point in degrees, as the tool evaluates it.
evaluation library_value(const std::string& grid_file, double lat, double lon) {
    // Builds the grid anew on every call and goes through the degrees overload, so the expected
    // values in the tests come from the library and not from the tool's output.
    grid g = grid::from_bytes(std::span(reinterpret_cast<const std::byte*>(grid_file.data()), grid_file.size()));
    return g.evaluate_with_rule(degrees{lat, lon});
}

// Takes its text by value so that the comma can be changed in place. An empty text makes std::stod
// throw, so this is for columns that are known to hold a number.
double read_number(std::string text) {
    std::replace(text.begin(), text.end(), ',', '.');  // a decimal comma
    return std::stod(text);
}

using test::bits;

// Runs one point with a value and one outside the grid through five layouts. Each input line must
// come back unchanged, followed by four columns in the layout's own separator: value, field,
// reason and height.
TEST(GridtoolEval, KeepsEveryColumnInEachLayoutAndAddsHeights) {
    scratch_dir dir;
    const std::string grid = surface_grid();
    dir.write("ORVEL_da", grid);
    const double n = library_value(grid, 46.25, 7.75).value;
    // The last option of every case names the height column, and the check of the height below
    // tells the direction from it: "2" means the case that goes to ellipsoidal heights. A new case
    // has to keep to that. The "H" of the second case finds a column headed "h", so names match
    // without regard to case.
    const struct {
        const char* what;
        const char* points;
        std::vector<std::string> options;
        const char* header;  // expected output header, or "" for none
        char sep;
    } cases[] = {
        {"CSV with a header", "id,lat,lon,h,note\nA,46.25,7.75,512.3,\"x, y\"\nB,49,8,100,z\n",
         {"--to-orthometric", "h"}, "id,lat,lon,h,note,value,field,reason,orthometric_height", ','},
        {"semicolon CSV with decimal commas", "id;lat;lon;h\nA;46,25;7,75;512,3\nB;49;8;100\n",
         {"--to-orthometric", "H"}, "id;lat;lon;h;value;field;reason;orthometric_height", ';'},
        {"blank-separated with extra fields", "46.25 7.75 512.3 A 1\n49 8 100 B 2\n", {"--to-orthometric", "3"}, "",
         ' '},
        {"columns named by --columns", "north\teast\thgt\tid\n46.25\t7.75\t512.3\tA\n49\t8\t100\tB\n",
         {"--columns", "north,east", "--to-orthometric", "hgt"}, "north\teast\thgt\tid value field reason "
                                                                 "orthometric_height", ' '},
        {"columns by number, heights the other way", "A,512.3,7.75,46.25\nB,100,8,49\n",
         {"--columns", "4,3", "--to-ellipsoidal", "2"}, "", ','},
    };
    for (const auto& c : cases) {
        dir.write("p.txt", c.points);
        std::vector<std::string> args = {"eval", "ORVEL_da", "p.txt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const tool_result r = gridtool(dir, args);
        ASSERT_EQ(r.status, 0) << c.what << r.err;
        std::vector<std::string> in = lines_of(c.points), out = lines_of(r.out);
        if (*c.header) {
            ASSERT_FALSE(out.empty()) << c.what;
            EXPECT_EQ(out[0], c.header) << c.what;
        } else {
            // A layout without a header gets an empty line in front of both lists. The two points
            // are then at indexes 1 and 2 in every case, and the count of 3 below holds for all of
            // them.
            in.insert(in.begin(), "");
            out.insert(out.begin(), "");
        }
        ASSERT_EQ(out.size(), 3u) << c.what << r.out;
        // Every line as written, then value, field, reason and the height.
        std::vector<std::vector<std::string>> added;
        for (std::size_t k = 1; k <= 2; ++k) {
            ASSERT_EQ(out[k].rfind(in[k] + c.sep, 0), 0u) << c.what << ": " << out[k];
            std::vector<std::string> f;
            std::stringstream rest(out[k].substr(in[k].size() + 1));
            for (std::string x; std::getline(rest, x, c.sep);) f.push_back(x);
            // std::getline gives no field after a final separator. An outside point in CSV ends in
            // "outside," with an empty height, which would count as three fields; this puts the
            // fourth back.
            if (out[k].back() == c.sep) f.emplace_back();
            ASSERT_EQ(f.size(), 4u) << c.what << ": " << out[k];
            added.push_back(f);
        }
        const bool blank = c.sep == ' ';
        // Compared by bits, so a value printed with too few digits fails. In the semicolon layout
        // the added numbers carry a decimal comma as the input does, which read_number turns back
        // into a point.
        EXPECT_EQ(bits(read_number(added[0][0])), bits(n)) << c.what;
        const std::string field = format_result(n);
        // In a blank-separated line the field loses its leading blank, which would otherwise read
        // as one more separator. In the comma and semicolon layouts it is quoted and keeps all 7
        // characters.
        EXPECT_EQ(added[0][1], blank ? field.substr(1) : "\"" + field + "\"") << c.what;
        EXPECT_EQ(added[0][2], "bicubic") << c.what;
        // The height from the double value, not from the rounded field.
        const bool up = c.options.back() == "2";
        // To ellipsoidal heights the grid value is added, to orthometric heights it is subtracted.
        // The exact comparison demands one addition on the full double: a value rounded to three
        // decimals first would give other bits.
        EXPECT_EQ(bits(read_number(added[0][3])), bits(up ? 512.3 + n : 512.3 - n)) << c.what;
        // Without a value the blank-separated layouts write "-" for the value and the height, so
        // that the number of columns stays the same; in CSV an empty field does that.
        EXPECT_EQ(added[1], (std::vector<std::string>{blank ? "-" : "", blank ? "*******" : "\"*******\"",
                                                      "outside", blank ? "-" : ""}))
            << c.what;
    }
    // A height that is not a number is refused with its line.
    dir.write("p.txt", "lat,lon,h\n46.25,7.75,high\n");
    const tool_result bad = gridtool(dir, {"eval", "ORVEL_da", "p.txt", "--to-orthometric", "h"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "gridtool: p.txt:2: the height \"high\" is not a number (metres)\n");
    const tool_result no_column = gridtool(dir, {"eval", "ORVEL_da", "p.txt", "--to-orthometric", "hae"});
    EXPECT_EQ(no_column.status, 1);
    EXPECT_EQ(no_column.err, "gridtool: p.txt:1: no column named \"hae\" (the height) in the header\n");
}

// 10 S to 10 N all the way round from 0 to 360 E at 5 degrees, each node's
// value set by its longitude, so that a wrong turn shows.
std::string global_grid() {
    // The remainder by 72 gives column 73, at 360 E, the same value as column 1, at 0 E, so the
    // surface closes on itself. Neighbouring columns differ by 0.2 m, enough to show in the
    // 7-character field.
    std::vector<std::int32_t> nodes;
    for (int row = 1; row <= 5; ++row)
        for (int col = 1; col <= 73; ++col) nodes.push_back(100000 + 2000 * ((col - 1) % 72) + 300 * row);
    return test::grid_bytes(test::header_records(-10, 10, 0, 360, 300, 300), nodes);
}

// The three points are one place written three ways: -74 + 360 = 286 and 646 - 360 = 286. Their
// results must be equal, while the longitude in each output line stays as it was written.
TEST(GridtoolLongitudes, WholeTurnsIntoAGridThatGoesAllTheWayRound) {
    scratch_dir dir;
    const std::string grid = global_grid();
    dir.write("ORVEL_da", grid);
    dir.write("p.csv", "name,lat,lon\nNew York (west),2.5,-74\nNew York (east),2.5,286\ntwo turns,2.5,646\n");
    // info says so.
    std::vector<std::string> notes;
    for (const std::string& line : lines_of(gridtool(dir, {"info", "ORVEL_da"}).out))
        if (line.rfind("note: the columns", 0) == 0) notes.push_back(line);
    EXPECT_EQ(notes, std::vector<std::string>{"note: the columns go all the way round: gridtool eval and points-to-input "
                                              "--grid bring a longitude outside 0 to 360 into it by whole turns of 360 "
                                              "degrees (--no-wrap takes it as written)"});
    const tool_result r = gridtool(dir, {"eval", "ORVEL_da", "p.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 4u) << r.out;
    // Everything after the longitude of the row written as 286, that is value, field and reason; 5
    // is the length of ",286,". The other two rows are compared with this text.
    const std::string east = rows[2].substr(rows[2].find(",286,") + 5);
    EXPECT_EQ(rows[1], "New York (west),2.5,-74," + east);  // the longitude kept as written
    EXPECT_EQ(rows[3], "two turns,2.5,646," + east);
    // The value column is taken from the output itself, so this line checks the field and the
    // reason against the library, not the digits of the value.
    EXPECT_EQ(east, csv_row(east)[0] + ",\"" + format_result(library_value(grid, 2.5, 286).value) + "\",bicubic");
    // The count covers the longitudes that were moved: -74 and 646, but not 286, which lies within
    // the limits already.
    EXPECT_EQ(r.err, "gridtool: 2 longitudes brought into the grid's 0 to 360 by whole turns of 360 degrees "
                     "(--no-wrap takes them as written)\n");

    // The program's literal behaviour on request.
    const tool_result literal = gridtool(dir, {"eval", "ORVEL_da", "p.csv", "--no-wrap"});
    ASSERT_EQ(literal.status, 0) << literal.err;
    EXPECT_EQ(lines_of(literal.out)[1], "New York (west),2.5,-74,,\"*******\",outside");
    EXPECT_EQ(literal.err, "");

    // The point file gets the wrapped radians: the program itself agrees.
    const tool_result input = gridtool(dir, {"points-to-input", "p.csv", "--grid", "ORVEL_da", "-o", "INPUT.USR"});
    ASSERT_EQ(input.status, 0) << input.err;
    EXPECT_NE(input.err.find("2 longitudes brought into"), std::string::npos) << input.err;
    // The program is given nothing but the radians, so three equal result lines show that the turn
    // was already made when the point file was written.
    const test::case_result program = test::run_case({grid, dir.read("INPUT.USR"), std::nullopt});
    ASSERT_EQ(program.status, 0) << program.err;
    const std::string field = format_result(library_value(grid, 2.5, 286).value) + "\r\n";
    EXPECT_EQ(program.result, field + field + field);
}

// A grid from 5 to 11 E does not go all the way round, so no longitude is changed for the user.
// The tool names the turn that would help, -352.25 + 360 = 7.75, for the first point and has
// nothing to say about the second.
TEST(GridtoolLongitudes, ATurnThatWouldHelpOnAPartialGridIsNamed) {
    scratch_dir dir;
    dir.write("ORVEL_da", surface_grid());  // 5 to 11 E
    const tool_result r = gridtool(dir, {"eval", "ORVEL_da"}, "46.25 -352.25\n46.25 7.75\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out)[0], "46.25 -352.25 - ******* outside");  // nothing moved
    const std::string warning = "gridtool: warning: standard input:1: longitude -352.25 is outside the grid's 5 to 11, "
                                "but -352.25 + 360 = 7.75 is inside\n";
    EXPECT_EQ(r.err, warning);
    // The point file is written as given, with the same warning.
    const tool_result input = gridtool(dir, {"points-to-input", "--grid", "ORVEL_da"}, "46.25 -352.25\n");
    ASSERT_EQ(input.status, 0) << input.err;
    char line[64];
    // Uses the library's own conversion with 17 digits, the form points-to-input writes. A number
    // in this format takes at most 24 characters, so two of them with the blank, the line end and
    // the final zero fit into 64 bytes.
    std::snprintf(line, sizeof line, "%.17g %.17g\r\n", to_radians(46.25), to_radians(-352.25));
    EXPECT_EQ(input.out, line);
    EXPECT_EQ(input.err, warning);
}

// Names an input as the output in four ways: the same name, a symbolic link, a hard link and a
// path with "./" in front. A comparison of names alone would miss the links, so the files
// themselves have to be compared, and before the output is opened, since opening it for writing
// could empty it.
TEST(GridtoolOutput, AnOutputThatIsOneOfTheInputsIsRefused) {
    scratch_dir dir;
    dir.write("ORVEL_da", surface_grid());
    dir.write("p.csv", "lat,lon\n46.25,7.75\n");
    dir.write("OUTPUT.USR", " 49.464\r\n");
    // The link's target is a relative name, which is resolved from the folder the link is in, so
    // it points at p.csv in the scratch folder wherever the test runs.
    ASSERT_EQ(::symlink("p.csv", (dir.path() / "link.csv").c_str()), 0);
    ASSERT_EQ(::link((dir.path() / "ORVEL_da").c_str(), (dir.path() / "hard").c_str()), 0);
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"points-to-input", "p.csv", "-o", "p.csv"}, "p.csv: is the same file as p.csv"},
        {{"eval", "ORVEL_da", "p.csv", "-o", "link.csv"}, "link.csv: is the same file as p.csv"},
        {{"eval", "ORVEL_da", "p.csv", "-o", "hard"}, "hard: is the same file as ORVEL_da"},
        {{"join", "p.csv", "OUTPUT.USR", "-o", "./OUTPUT.USR"}, "./OUTPUT.USR: is the same file as OUTPUT.USR"},
    };
    // The contents are kept before any command runs and compared after all of them, so a file that
    // was cut or rewritten on the way to a refusal shows too.
    const std::string points = dir.read("p.csv"), grid = dir.read("ORVEL_da"), result = dir.read("OUTPUT.USR");
    for (const auto& c : cases) {
        const tool_result r = gridtool(dir, c.args, points);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, std::string("gridtool: ") + c.err +
                             ", which the command reads; gridtool never changes a file it reads\n");
    }
    // Standard input is compared too.
    const tool_result from_stdin = test::run_child(
        dir, {"/bin/sh", "-c", std::string("exec '") + GRIDTOOL_EXE + "' eval ORVEL_da -o p.csv < p.csv"});
    EXPECT_EQ(from_stdin.status, 2);
    EXPECT_EQ(from_stdin.err, "gridtool: p.csv: is the same file as standard input, which the command reads; "
                              "gridtool never changes a file it reads\n");
    EXPECT_EQ(dir.read("p.csv"), points);
    EXPECT_EQ(dir.read("ORVEL_da"), grid);
    EXPECT_EQ(dir.read("OUTPUT.USR"), result);
    // A new file is written as before.
    EXPECT_EQ(gridtool(dir, {"join", "p.csv", "OUTPUT.USR", "-o", "joined.csv"}).status, 0);
    EXPECT_EQ(dir.read("joined.csv"), "lat,lon,field\n46.25,7.75,\" 49.464\"\n");
}

TEST(GridtoolEval, ALineOfThirtyMegabytesOfCommasKeepsMemoryBounded) {
    if (test::sanitized()) GTEST_SKIP() << "the sanitizer's own memory is in the figure";
    scratch_dir dir;
    dir.write("ORVEL_da", surface_grid());
    // 30 x 2^20 = 31457280 commas, each of which ends a field. At 32 bytes for an empty
    // std::string, a usual size, that would be about 1 GB for a line of 30 MB.
    const std::size_t commas = 30u << 20;
    dir.write("p.csv", "46.25,7.75" + std::string(commas, ',') + "\n");
    // Started as a child_process and not through gridtool(), because the peak memory is asked of
    // the process object after it has ended.
    test::child_process child(dir, {GRIDTOOL_EXE, "eval", "ORVEL_da", "p.csv"}, {.env = inherited_env()});
    const tool_result r = child.wait();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tail = ",\"" + format_result(library_value(surface_grid(), 46.25, 7.75).value) + "\",bicubic\n";
    // "46.25,7.75" has 10 characters, so 10 + commas is the input line without its newline. This
    // check comes first because the next two lines take that many characters from the front and
    // the tail's length from the back.
    ASSERT_GT(r.out.size(), 10 + commas + tail.size());
    EXPECT_EQ(r.out.compare(0, 10 + commas, dir.read("p.csv"), 0, 10 + commas), 0);
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    // The line, its copy on the way out and the output buffer; a string per
    // field would take a gigabyte.
    EXPECT_LT(child.peak_rss_kb(), 200 * 1024) << "peak " << child.peak_rss_kb() << " kB";
}

TEST(GridtoolEval, ProgressOfAFileThatGrewStaysAtAFullBar) {
    // A quarter of the 30 places of the bar is 7.5, drawn as 7. In the second call 208 of 200
    // would be 104 percent and a bar longer than its frame, as happens when a file grows while it
    // is read; both are held at full.
    EXPECT_EQ(tool::progress_text(50, 200, 7), "gridtool eval: [#######-----------------------] 25%  7 points");
    EXPECT_EQ(tool::progress_text(208, 200, 9), "gridtool eval: [##############################] 100%  9 points");
}

// The lines of a report that start with `prefix`.
std::vector<std::string> lines_starting(const std::string& report, const std::string& prefix) {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match at the start of the line and nowhere else, so
    // a prefix that turns up in the middle of a line does not count.
    for (const std::string& line : lines_of(report))
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// A trap in the file is a finding and not a failure of check, so the status stays 0. The warnings
// must match as a complete list, which also catches one too many, and a single line must say how
// the program's run would end.
TEST(GridtoolCheck, EachTrapOfAPointFileIsNamedWithItsLine) {
    scratch_dir dir;
    // The byte-order mark is written as a string literal of its own because a hexadecimal escape
    // takes in every hex digit that follows, so the "0" of "0.8" would become part of it. The last
    // case is used again by its index 5 after the loop, so new cases belong after it.
    const struct {
        const char* what;
        std::string points;
        std::vector<std::string> warnings;  // the report's warning lines, in order
        const char* ending;                 // its last line, or the start of it
    } cases[] = {
        {"degrees in a radians file", "0.8 0.13\r\n46.25 7.75\r\n",
         {"warning: line 2: latitude 46.25 is beyond pi/2 radians: degrees in a file of radians?"},
         "the program reads 2 points and ends normally (exit status 0)"},
        {"CR line ends only", "0.8 0.13\r0.81 0.14\r0.82 0.15\r",
         {"warning: line 1: a line ending in CR without LF (2 in the file); the program reads the line up to the CR "
          "and skips everything up to the next LF, here the rest of the file"},
         "the program reads 1 point and ends normally (exit status 0)"},
        {"a decimal comma", "0.8 0.13\n0,81 0,14\n",
         {"warning: line 2: a comma between digits; the program reads it as two numbers (a decimal comma?)"},
         "the program reads 2 points and ends normally (exit status 0)"},
        {"a byte-order mark", "\xEF\xBB\xBF" "0.8 0.13\n",
         {"warning: line 1: a byte-order mark (EF BB BF) before the first number; the program takes it for a bad "
          "character (error 173)"},
         "the program stops at line 1 with error 173 (exit status 4): a character that is not allowed in a number"},
        {"one number on the last line", "0.8 0.13\n0.81 0.14\n0.82\n",
         {"warning: line 3: text after the last whole point, such as a single number; the program drops an "
          "incomplete last point"},
         "the program reads 2 points and ends normally (exit status 0)"},
        {"a bad character further down", "0.8 0.13\n0.81 0.14\n0.82 0.15x\n", {},
         "the program stops at line 3 with error 173 (exit status 4): a character that is not allowed in a number"},
    };
    for (const auto& c : cases) {
        dir.write("INPUT.USR", c.points);
        const tool_result r = gridtool(dir, {"check", "INPUT.USR"});
        ASSERT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_EQ(lines_starting(r.out, "warning: "), c.warnings) << c.what << "\n" << r.out;
        // Exactly one line may start with these words. Warnings that mention the program start
        // with "warning: " and are not counted.
        const std::vector<std::string> ends = lines_starting(r.out, "the program ");
        ASSERT_EQ(ends.size(), 1u) << c.what << "\n" << r.out;
        EXPECT_EQ(ends[0].rfind(c.ending, 0), 0u) << c.what << "\n" << r.out;
    }
    // A pipe would be empty at the second reading: refused without waiting.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    // Nothing writes to this FIFO, and opening one for reading normally waits for a writer. The
    // tool therefore has to look at the kind of file first; if it did not, the test would hang
    // here.
    const tool_result fifo = gridtool(dir, {"check", "fifo"});
    EXPECT_EQ(fifo.status, 1);
    EXPECT_EQ(fifo.err, "gridtool: fifo: not a regular file; check reads the file twice, so give it a copy\n");
    // The program itself agrees on the run's end, e.g. for the bad character.
    dir.write("INPUT.USR", cases[5].points);
    // Checks the forecast against a real run: the exit status is the 4 that check announces, and
    // the first line of the program's message appears in check's report, indented by four blanks.
    const test::case_result program = test::run_case({surface_grid(), cases[5].points, std::nullopt});
    EXPECT_EQ(program.status, 4);
    const tool_result r = gridtool(dir, {"check", "INPUT.USR"});
    EXPECT_NE(r.out.find("    " + lines_of(program.err)[0] + "\n"), std::string::npos) << r.out << program.err;
}

TEST(GridtoolCheck, PointsInRadiansAndDegreesWithTheirRules) {
    scratch_dir dir;
    dir.write("ORVEL_da", surface_grid());
    // The second point's empty latitude carries the first one's.
    dir.write("INPUT.USR", "0.80721477909080286 0.13526301703683724\r\n\r\n,0.17453292520882224 note\r\n");
    const tool_result r = gridtool(dir, {"check", "INPUT.USR", "--grid", "ORVEL_da"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string grid = surface_grid();
    // The degrees are worked out from the radians that were read, so 7.75 comes back as
    // 7.750000000000001. The report is expected to show that and not to smooth it.
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{
                  "INPUT.USR: the points as the program reads them",
                  "line 1: 0.80721477909080286 0.13526301703683724 rad = 46.25 7.750000000000001 deg  bicubic \"" +
                      format_result(library_value(grid, 46.25, 7.75).value) + "\"",
                  "line 3: 0.80721477909080286 0.17453292520882224 rad = 46.25 10 deg  bilinear \"" +
                      format_result(library_value(grid, 46.25, 10).value) + "\"",
                  "the program reads 2 points and ends normally (exit status 0)"}));
}

TEST(GridtoolCheck, AResultFileExplainsEveryStarredLine) {
    scratch_dir dir;
    const std::string grid = surface_grid();
    dir.write("ORVEL_da", grid);
    dir.write("points.csv", REASON_POINTS);
    // Goes through the same steps as the first test to get a real result file, so the fields that
    // check has to explain were made by the program and not typed in here.
    ASSERT_EQ(gridtool(dir, {"points-to-input", "points.csv", "-o", "INPUT.USR"}).status, 0);
    const test::case_result program = test::run_case({grid, dir.read("INPUT.USR"), std::nullopt});
    ASSERT_EQ(program.status, 0) << program.err;
    dir.write("OUTPUT.USR", program.result);
    const tool_result r = gridtool(dir, {"check", "OUTPUT.USR", "--points", "INPUT.USR", "--grid", "ORVEL_da"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = lines_starting(r.out, "result ");
    ASSERT_EQ(rows.size(), EXPECTED_REASONS.size()) << r.out;
    const std::string results = program.result;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::string field = results.substr(9 * k, 7);
        // Result lines and point lines have the same numbers here because points-to-input writes
        // one line per point, without the header. Both are therefore k + 1 for the zero-based k.
        EXPECT_EQ(rows[k].rfind("result " + std::to_string(k + 1) + " \"" + field + "\"  line " +
                                    std::to_string(k + 1) + ": ",
                                0),
                  0u)
            << rows[k];
        EXPECT_NE(rows[k].find("deg  " + EXPECTED_REASONS[k]), std::string::npos) << rows[k];
        const std::string& reason = EXPECTED_REASONS[k];
        // The ending expected on the report line, or null where the point has a value that fits
        // the field. The limit is -99.9995 and not -99.999 because a value between the two, such
        // as -99.9994, still rounds to -99.999.
        const char* why = reason == "outside"          ? "  no value: the point is outside the grid"
                          : reason == "missing"        ? "  no value: a node it needs has no data"
                          : reason == "field-overflow" ? " is below -99.9995, which the 7-character field cannot show"
                                                       : nullptr;
        if (why) {
            EXPECT_EQ(rows[k].substr(rows[k].size() - std::strlen(why)), why) << rows[k];
        } else {
            EXPECT_EQ(rows[k].find("no value"), std::string::npos) << rows[k];
        }
    }
    // A result file from another grid, or cut short, says so.
    dir.write("OUTPUT.USR", " 12.000\r\n" + results.substr(9, 9 * 3));
    const tool_result cut = gridtool(dir, {"check", "OUTPUT.USR", "--points", "INPUT.USR", "--grid", "ORVEL_da"});
    // The blank after the 1 keeps "result 10" from matching this prefix.
    EXPECT_NE(lines_starting(cut.out, "result 1 ")[0].find("(the grid gives \"" + results.substr(0, 7) + "\" now)"),
              std::string::npos)
        << cut.out;
    EXPECT_EQ(lines_starting(cut.out, "warning: "),
              (std::vector<std::string>{"warning: 4 result lines for 10 points: the run ended before the point on "
                                        "line 5"}));
}

// The lines of an info report that start with `prefix`.
std::vector<std::string> report_lines(const std::string& report, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : lines_of(report))
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

TEST(GridtoolInfo, WholeGrid) {
    scratch_dir dir;
    dir.write("ORVEL_da", surface_grid());
    const tool_result r = gridtool(dir, {"info", "ORVEL_da"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole report is compared, so a changed word fails. The numbers follow from
    // surface_nodes: 72 + 4 * 91 = 436 bytes, 90 values because one node has no data, and a
    // minimum of -150 from the node that also gives the overflow warning. The spacing in radians
    // is 0.5 / 57.29577951, the program's factor and not pi / 180.
    EXPECT_EQ(r.out,
              "grid file: ORVEL_da\n"
              "header as stored (degrees, minutes, seconds x 1000000) and decoded (degrees):\n"
              "  lat_min    45   0          0  = 45\n"
              "  lat_max    48   0          0  = 48\n"
              "  lon_min     5   0          0  = 5\n"
              "  lon_max    11   0          0  = 11\n"
              "  dlat        0  30          0  = 0.5\n"
              "  dlon        0  30          0  = 0.5\n"
              "n_rows: 7\n"
              "n_cols: 13\n"
              "tol_lat: 0.001 degrees\n"
              "tol_lon: 0.001 degrees\n"
              "dlat_rad: 0.008726646260441112\n"
              "dlon_rad: 0.008726646260441112\n"
              "extent: latitude 45 to 48, longitude 5 to 11 (degrees; a point on a limit is outside)\n"
              "rows: row 1 at 48, row 7 at 45\n"
              "columns: column 1 at 5, column 13 at 11\n"
              "file length: 436 bytes, expected 436 (72 + 4 x 7 x 13)\n"
              "nodes: 91, 91 in the file, 1 missing\n"
              "values: -150 to 63.1445 (90 nodes with a value)\n"
              "values the 7-character field cannot show: 1\n"
              "warning: 1 value lies outside what the 7-character field shows (-99.999 to 999.999): a point that "
              "takes one gets ******* like a point without a value\n");
}

TEST(GridtoolInfo, ShortFileAndNegativeAngles) {
    scratch_dir dir;
    // 45..48 N, -1.5..4.5 E at 30': 7 x 13 nodes, but only 86 of them and half a record.
    const std::vector<std::int32_t> header = {45, 0, 0, 48, 0, 0, -1, 30, 0, 4, 30, 0, 0, 30, 0, 0, 30, 0};
    std::vector<std::int32_t> nodes = surface_nodes();
    // 86 nodes are six full rows of 13 and 8 of row 7, so the first absent one is at row 7, column
    // 9, and 5 are absent in all.
    nodes.resize(86);
    std::string bytes = test::grid_bytes(header, nodes);
    // 72 + 4 * 86 = 416 bytes, less 2 is 414, which is 22 short of the 436 that the header
    // implies. The node cut in half still counts as being in the file, with its lost bytes read as
    // zero, so the report says 86 and not 85.
    bytes.resize(bytes.size() - 2);
    dir.write("ORVEL_da", bytes);
    const tool_result r = gridtool(dir, {"info", "ORVEL_da"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The header stores -1 and 30 for this limit. The sign of the degrees holds for the minutes
    // too, so the angle is -1.5 and not -0.5.
    EXPECT_EQ(report_lines(r.out, "  lon_min"), std::vector<std::string>{"  lon_min    -1  30          0  = -1.5"});
    EXPECT_EQ(report_lines(r.out, "file length"),
              std::vector<std::string>{"file length: 414 bytes, expected 436 (72 + 4 x 7 x 13)"});
    EXPECT_EQ(report_lines(r.out, "nodes"), std::vector<std::string>{"nodes: 91, 86 in the file, 1 missing"});
    EXPECT_EQ(report_lines(r.out, "warning"),
              (std::vector<std::string>{
                  "warning: the file is 22 bytes shorter than its header implies: 5 nodes, from row 7 column 9 "
                  "on, lie past its end; the program ends its run with error 80 at the first point that needs one",
                  "warning: the file's length is not a multiple of 4: its last record is incomplete and its "
                  "missing bytes read as zero",
                  "warning: 1 value lies outside what the 7-character field shows (-99.999 to 999.999): a point "
                  "that takes one gets ******* like a point without a value"}));
}

TEST(GridtoolInfo, ExtentNotAWholeNumberOfSpacings) {
    scratch_dir dir;
    // 45..48 N at 30' but 5..10.75 E at 30': 11.5 spacings, so 12 columns, the last at 10.5.
    const std::vector<std::int32_t> header = {45, 0, 0, 48, 0, 0, 5, 0, 0, 10, 45, 0, 0, 30, 0, 0, 30, 0};
    // 5.75 / 0.5 = 11.5 spacings give 12 columns, the last at 5 + 11 * 0.5 = 10.5, so the file has
    // 7 * 12 nodes. All of them are 48 m, so a point with a value gives " 48.000" whatever rule is
    // used.
    dir.write("ORVEL_da", test::grid_bytes(header, std::vector<std::int32_t>(7 * 12, 480000)));
    const tool_result r = gridtool(dir, {"info", "ORVEL_da"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(report_lines(r.out, "n_cols"), std::vector<std::string>{"n_cols: 12"});
    EXPECT_EQ(report_lines(r.out, "columns"), std::vector<std::string>{"columns: column 1 at 5, column 12 at 10.5"});
    EXPECT_EQ(report_lines(r.out, "warning"),
              std::vector<std::string>{
                  "warning: the longitude extent 5 to 10.75 is 11.5 spacings of 0.5, not a whole number: the last "
                  "column, column 12, lies at 10.5, not at the eastern limit; a point between them gets no value "
                  "(*******), as outside the grid"});
    // As the program does: a point in the band, one beside it.
    auto program_fields = [&](const std::string& grid, const std::string& points) {
        // Writes the points, converts them with the tool and returns the program's result file for
        // the given grid. It replaces p.txt on each call, so nothing may rely on its earlier
        // contents.
        dir.write("p.txt", points);
        const tool_result input = gridtool(dir, {"points-to-input", "p.txt"});
        return test::run_case({grid, input.out, std::nullopt}).result;
    };
    // Both longitudes are below the header's limit of 10.75, but 10.6 is beyond the last column at
    // 10.5 and gets stars, while 10.4 gets a value. This is what the warning says about the band
    // between them.
    EXPECT_EQ(program_fields(dir.read("ORVEL_da"), "46.2 10.6\n46.2 10.4\n"), "*******\r\n 48.000\r\n");

    // And the same for latitude, with fewer than 5 rows: 45..47.25 N at 1 degree.
    const std::vector<std::int32_t> tall = {45, 0, 0, 47, 15, 0, 5, 0, 0, 11, 0, 0, 1, 0, 0, 0, 30, 0};
    // 2.25 / 1 spacings give 3 rows. They are counted from the north, so the last is at 47.25 - 2
    // = 45.25 and the part left over is in the south. Longitude is divided without remainder into
    // 13 columns.
    dir.write("ORVEL_da", test::grid_bytes(tall, std::vector<std::int32_t>(3 * 13, 480000)));
    const tool_result t = gridtool(dir, {"info", "ORVEL_da"});
    EXPECT_EQ(report_lines(t.out, "warning"),
              std::vector<std::string>{
                  "warning: the latitude extent 45 to 47.25 is 2.25 spacings of 1, not a whole number: the last "
                  "row, row 3, lies at 45.25, not at the southern limit; a point between them gets no value "
                  "(*******), as outside the grid"});
    // 45.1 is in the band below the last row and gets stars, and 45.3 is just above 45.25 and gets
    // a value.
    EXPECT_EQ(program_fields(dir.read("ORVEL_da"), "45.1 8\n45.3 8\n"), "*******\r\n 48.000\r\n");
    EXPECT_EQ(report_lines(t.out, "note"),
              std::vector<std::string>{"note: fewer than 5 rows or columns: no cell has its 5 x 5 nodes in the "
                                       "grid, so no value is bicubic"});
}

// The place 175 W can be written -175 or 185, and the note must recommend a form that is inside
// the limits: 185 for 0 to 360, -175 for -200 to 160, either for -180 to 210. With -180 to 180 the
// usual form fits, so no note is expected.
TEST(GridtoolInfo, LongitudeNoteFitsTheGridsLimits) {
    const struct {
        std::int32_t west, east;
        const char* note;  // empty: none
    } cases[] = {
        {0, 360, ", so write 175 W as 185, not -175"},
        {-180, 180, nullptr},
        {-200, 160, ", so write 175 W as -175, not 185"},
        {-180, 210, ", so 175 W may be written -175 or 185"},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        const std::vector<std::int32_t> header = {45, 0, 0, 48, 0, 0, c.west, 0, 0, c.east, 0, 0, 0, 30, 0, 30, 0, 0};
        // The longitude spacing is 30 degrees. The widest case, -180 to 210, needs 390 / 30 + 1 =
        // 14 columns, so 7 * 14 nodes are enough for every case; the others need 13 and leave some
        // nodes at the end unused.
        dir.write("ORVEL_da", test::grid_bytes(header, std::vector<std::int32_t>(7 * 14, 480000)));
        const tool_result r = gridtool(dir, {"info", "ORVEL_da"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> notes = report_lines(r.out, "note: longitudes");
        if (!c.note) {
            EXPECT_TRUE(notes.empty()) << c.west;
            continue;
        }
        EXPECT_EQ(notes, std::vector<std::string>{"note: longitudes are compared as written, never wrapped: a point "
                                                  "is inside only with its longitude written between " +
                                                  std::to_string(c.west) + " and " + std::to_string(c.east) + c.note})
            << c.west;
    }
}

TEST(GridtoolInfo, HugeGridIsSurveyedFromASampleAndSaysSo) {
    scratch_dir dir;
    // 5000 x 5000 nodes at 1": 100 MB, sparse on disk, every node 0 but
    // -150 m at row 3 (a sampled row) and 500 m at row 2 (not sampled).
    const std::vector<std::int32_t> header = {0, 0, 0, 1, 23, 19000000, 0, 0, 0, 1, 23, 19000000,
                                              0, 0, 1000000, 0, 0, 1000000};
    // 1 degree 23' 19" is 4999", which at 1" makes 5000 rows and 5000 columns. Just the nodes up
    // to the first of row 3 are written out; the file is then lengthened without building 100 MB
    // in memory.
    std::string start = test::grid_bytes(header, std::vector<std::int32_t>(2 * 5000 + 1, 0));
    // Overwrites one node in the file's bytes, by its zero-based number after the 72-byte header.
    // Node 5000 is row 2, column 1 and node 10000 is row 3, column 1.
    auto put = [&](std::size_t node, std::int32_t v) { std::memcpy(&start[72 + 4 * node], &v, 4); };
    put(5000, 5000000);
    put(2 * 5000, -1500000);
    dir.write("ORVEL_da", start);
    // The added length reads as zero bytes, so the rest of the grid has the value 0 and not
    // missing data.
    fs::resize_file(dir.path() / "ORVEL_da", 72 + 4 * std::uintmax_t{25000000});

    const tool_result r = gridtool(dir, {"info", "ORVEL_da"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Every second row of 5000 makes 2500 rows of 5000 nodes, 12500000. The maximum of 0 in the
    // next check shows that the 500 m in row 2 was not looked at, which is why the report has to
    // speak of a sample.
    EXPECT_EQ(report_lines(r.out, "nodes"),
              std::vector<std::string>{"nodes: 25000000, 25000000 in the file, sampled: 12500000 looked at (every "
                                       "2nd row from row 1), 0 of them missing"});
    EXPECT_EQ(report_lines(r.out, "values"),
              (std::vector<std::string>{"values: -150 to 0 (12500000 nodes with a value in the sample)",
                                        "values the 7-character field cannot show: 1 in the sample"}));
    // The wording is "at least" because the rows between the sampled ones may hold more such
    // values.
    EXPECT_EQ(report_lines(r.out, "warning: at least 1 value lies").size(), 1u) << r.out;

    // plot's colour scale comes from the same sample, and says so.
    const tool_result p = gridtool(dir, {"plot", "ORVEL_da", "-o", "grid.png", "-v"});
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.out.find("grid.png: colour scale from a sample of 12500000 of the 25000000 nodes (every 2nd row)\n"),
              std::string::npos)
        << p.out;
}

TEST(GridtoolEval, RadiansReadAsDegreesGetAWarning) {
    scratch_dir dir;
    dir.write("ORVEL_da", surface_grid());
    // The program's own input, 46.25 N 7.75 E and 47.5 N 10 E in radians.
    const tool_result r = gridtool(dir, {"eval", "ORVEL_da"},
                                   "0.80721477909080286 0.13526301703683724\n"
                                   "0.82903139474190557 0.17453292520882224\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0.80721477909080286 0.13526301703683724 - ******* outside\n"
                     "0.82903139474190557 0.17453292520882224 - ******* outside\n");
    // The warning rests on two signs together: no point is inside the grid, and no coordinate is
    // larger than an angle in radians would be. The points are still evaluated as degrees and the
    // status stays 0.
    EXPECT_EQ(r.err, "gridtool: warning: every point lies outside the grid and no coordinate is beyond 6.3: "
                     "radians? eval reads degrees\n");
}

TEST(GridtoolEval, ANodePastTheEndEndsTheCommandAsItEndsTheProgram) {
    scratch_dir dir;
    std::vector<std::int32_t> nodes = surface_nodes();
    // Six rows of 13 are 78 nodes, so 80 end at row 7, column 2. The second point, 45.2 N 9.7 E,
    // lies between rows 6 and 7 and columns 10 and 11 and needs nodes beyond that. The first and
    // third points lie on row 2, where the nodes are present.
    nodes.resize(80);  // rows 1 to 6 and two nodes of row 7
    const std::string grid = test::grid_bytes(test::header_records(45, 48, 5, 11, 30, 30), nodes);
    dir.write("ORVEL_da", grid);
    dir.write("p.txt", "47.5 6.2\n45.2 9.7\n47.5 6.4\n");
    const tool_result r = gridtool(dir, {"eval", "ORVEL_da", "p.txt"});
    // The line of the first point is already out when the command fails, and the third point is
    // not tried although its nodes are there. The program stops at the same place, with one result
    // line of 9 bytes.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.out).size(), 1u) << r.out;  // the first point
    EXPECT_EQ(r.err, "gridtool: ORVEL_da: ends before the nodes that the point on p.txt:2 needs (the file is "
                     "shorter than its header says); the program ends its run at that point with error 80\n");

    const tool_result input = gridtool(dir, {"points-to-input", "p.txt"});
    const test::case_result program = test::run_case({grid, input.out, std::nullopt});
    EXPECT_EQ(program.status, 8) << program.err;
    EXPECT_EQ(program.result.size(), 9u);  // one line, for the first point
}

TEST(GridtoolEval, ProgressBarOnlyOnATerminal) {
    scratch_dir dir;
    dir.write("ORVEL_da", surface_grid());
    std::string points;
    while (points.size() < (1u << 20)) points += "46.2512345 7.7512345\n";
    dir.write("p.txt", points);
    // A line has 10 + 1 + 9 characters and a newline, 21 bytes, and the text is made of whole
    // lines, so the division has no remainder.
    const std::size_t n_points = points.size() / 21;

    const tool_result piped = gridtool(dir, {"eval", "ORVEL_da", "p.txt"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(lines_of(piped.out).size(), n_points);

    // Standard error is a terminal here while standard output is still captured apart from it, so
    // the data can be compared with the run through pipes.
    const tool_result shown = gridtool_on_terminal(dir, {"eval", "ORVEL_da", "p.txt"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, piped.out);  // the bar never reaches the data
    EXPECT_NE(shown.err.find("] 100%  " + std::to_string(n_points) + " points"), std::string::npos) << shown.err;
    EXPECT_EQ(shown.err.back(), '\r');  // the line is cleared at the end

    const tool_result quiet = gridtool_on_terminal(dir, {"eval", "--no-progress", "ORVEL_da", "p.txt"});
    EXPECT_EQ(quiet.err, "");
}

// A decoded PNG: 8-bit RGB pixels, row by row from the top.
struct decoded_png {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    std::array<int, 3> at(int x, int y) const {
        // Three bytes per pixel, rows from the top: pixel (x, y) starts at 3 * (y * width + x).
        // The indexes are not checked, so callers must stay inside the picture. The factors are
        // widened before they are multiplied, so the product cannot overflow an int.
        const std::size_t k = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
        return {rgb[k], rgb[k + 1], rgb[k + 2]};
    }
};

// Uses libpng's simplified reading interface, where the structure has to be zeroed and given its
// version before the first call. Nothing is returned if the file cannot be opened or does not
// decode.
std::optional<decoded_png> read_png(const fs::path& path) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return std::nullopt;
    // Has to be set before the buffer is sized, because PNG_IMAGE_SIZE works from the format. It
    // also makes libpng convert whatever the file holds to three bytes per pixel, the layout that
    // decoded_png::at counts on.
    img.format = PNG_FORMAT_RGB;
    decoded_png out;
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
    out.rgb.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr)) return std::nullopt;
    return out;
}

// A plot written with -v: the picture decoded, and where node (0, 0), the
// corner of the ring of empty cells around the grid, begins.
struct plot_result {
    decoded_png png;
    int x0 = 0, y0 = 0;
    // Stay at -1 when the tool prints no line about a colour bar, so a test that needs the bar
    // should first check that it has a height.
    int bar_x0 = -1, bar_x1 = -1, bar_y0 = -1, bar_y1 = -1;  // the colour bar's pixels, max at the top
    std::string out;                                           // all of standard output
};

// Runs plot with cells of 8 pixels, which is where the 8 in the tests' coordinates comes from, and
// reads the positions from the text of -v. Problems with the text or the picture are recorded as
// failures here and give an empty result, so callers check it before use. Each call replaces
// grid.png in the folder.
std::optional<plot_result> plot(const scratch_dir& dir, std::vector<std::string> extra) {
    std::vector<std::string> args = {"plot", "ORVEL_da", "-o", "grid.png", "--cell", "8", "-v"};
    args.insert(args.end(), extra.begin(), extra.end());
    const tool_result r = gridtool(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    // "grid.png: W x H pixels; node (row, col) is the square of 8 pixels at x = X + 8 col, y = Y + 8 row"
    int w = 0, h = 0;
    plot_result out;
    // The literal text has to match for the scan to get as far as the fourth number, so a reworded
    // message fails here with the whole output shown. The words after the last number are not
    // covered by the count.
    if (std::sscanf(r.out.c_str(),
                    "grid.png: %d x %d pixels; node (row, col) is the square of 8 pixels at x = %d + 8 col, "
                    "y = %d + 8 row",
                    &w, &h, &out.x0, &out.y0) != 4) {
        ADD_FAILURE() << r.out;
        return std::nullopt;
    }
    out.out = r.out;
    // The bar has a line of its own that may be absent. In its pattern, %*[^)] skips the value in
    // brackets after the first y, so that both ends of the bar are read without knowing that
    // value.
    const std::size_t bar = r.out.find("grid.png: colour bar at");
    if (bar != std::string::npos)
        std::sscanf(r.out.c_str() + bar, "grid.png: colour bar at x = %d to %d, y = %d (%*[^)]) to %d", &out.bar_x0,
                    &out.bar_x1, &out.bar_y0, &out.bar_y1);
    std::optional<decoded_png> png = read_png(dir.path() / "grid.png");
    if (!png) {
        ADD_FAILURE() << "grid.png does not decode";
        return std::nullopt;
    }
    // The size in the message must be that of the decoded picture, since the positions read from
    // the same message are used on its pixels.
    EXPECT_EQ(png->width, w);
    EXPECT_EQ(png->height, h);
    out.png = std::move(*png);
    return out;
}

// The surface without its last 5 nodes (row 7 from column 9) and without
// data also at row 6, column 2.
std::string plotted_grid() {
    std::vector<std::int32_t> nodes = surface_nodes();
    // Row 6, column 2 counted from 1 is index (6 - 1) * 13 + (2 - 1) = 66. The helper is_missing
    // in the plot test names the same node and must be changed with it.
    nodes[5 * 13 + 1] = NO_DATA;
    nodes.resize(86);
    return test::grid_bytes(test::header_records(45, 48, 5, 11, 30, 30), nodes);
}

using colour = std::array<int, 3>;
constexpr int GLYPH_ROWS = 7;  // the height of the plot's letters
// On the map magenta stands for a node without data, grey for a node past the end of the file and
// white for the empty ring. Points that need a node past the end are drawn in the same grey.
constexpr colour MAGENTA = {255, 0, 255}, GREY = {150, 150, 150}, WHITE = {255, 255, 255};

TEST(GridtoolPlot, NodesMissingNodesAndNodesPastTheEnd) {
    scratch_dir dir;
    dir.write("ORVEL_da", plotted_grid());
    const std::optional<plot_result> p = plot(dir, {});
    ASSERT_TRUE(p);
    const decoded_png& png = p->png;
    // The map with its ring fits: (13 + 2) x (7 + 2) cells of 8 pixels.
    ASSERT_GE(png.width, p->x0 + 15 * 8);
    ASSERT_GE(png.height, p->y0 + 9 * 8);

    // A pixel near the top-left corner of each square: the graticule and
    // the frame run through node centres.
    auto node_pixel = [&](int row, int col) { return png.at(p->x0 + 8 * col + 1, p->y0 + 8 * row + 1); };
    // The two nodes without data in plotted_grid, by row and column from 1.
    auto is_missing = [](int row, int col) { return (row == 4 && col == 10) || (row == 6 && col == 2); };
    for (int row = 0; row <= 8; ++row)
        for (int col = 0; col <= 14; ++col) {
            const colour c = node_pixel(row, col);
            if (row == 0 || row == 8 || col == 0 || col == 14) {
                EXPECT_EQ(c, WHITE) << "ring " << row << ", " << col;
            } else if (is_missing(row, col)) {
                EXPECT_EQ(c, MAGENTA) << row << ", " << col;
            } else if (row == 7 && col >= 9) {
                EXPECT_EQ(c, GREY) << "past the end " << row << ", " << col;
            } else {
                // A node with a value takes some colour of the scale. Which one depends on the
                // data, so the test just rules out the three colours that have another meaning.
                EXPECT_TRUE(c != MAGENTA && c != GREY && c != WHITE) << row << ", " << col;
            }
        }
    // Magenta nowhere else on the map, and the whole of both missing squares
    // but for the graticule's dots.
    int magenta = 0;
    for (int y = p->y0; y < p->y0 + 9 * 8; ++y)
        for (int x = p->x0; x < p->x0 + 15 * 8; ++x)
            if (png.at(x, y) == MAGENTA) {
                ++magenta;
                EXPECT_TRUE(is_missing((y - p->y0) / 8, (x - p->x0) / 8)) << x << ", " << y;
            }
    // Two squares of 8 x 8 pixels are 128. Up to 8 pixels in each may be covered by dots of the
    // graticule, which leaves 112. The upper bound comes from the check inside the loop, which
    // allows magenta in these two squares alone.
    EXPECT_GE(magenta, 2 * 64 - 2 * 8);
}

TEST(GridtoolPlot, PointsColouredByTheirReason) {
    scratch_dir dir;
    dir.write("ORVEL_da", plotted_grid());
    // bicubic; missing (its cell's south-west corner has no data); past the end of the file
    dir.write("p.txt", "46.75 7.75\n45.7 5.7\n45.2 9.7\n");
    const std::optional<plot_result> p = plot(dir, {"--points", "p.txt"});
    ASSERT_TRUE(p);
    // A dot's centre: 1.5 cells (the ring and half a node) from the map's
    // corner, plus the point's offsets in spacings.
    auto dot = [&](double lat, double lon) {
        // For 46.75 N 7.75 E: (7.75 - 5) / 0.5 + 1.5 = 7 cells, so 56 pixels from x0, and (48 -
        // 46.75) / 0.5 + 1.5 = 4 cells, so 32 pixels from y0. Latitude is taken from the north
        // because rows run downwards.
        return p->png.at(p->x0 + static_cast<int>(8 * ((lon - 5) / 0.5 + 1.5)),
                         p->y0 + static_cast<int>(8 * ((48 - lat) / 0.5 + 1.5)));
    };
    // Orange is bicubic and black is missing. The second point lies between rows 5 and 6 and
    // columns 2 and 3, so it needs the node without data at row 6, column 2; the third needs row
    // 7, columns 10 and 11, which are past the end.
    EXPECT_EQ(dot(46.75, 7.75), (colour{255, 140, 0}));
    EXPECT_EQ(dot(45.7, 5.7), (colour{0, 0, 0}));
    EXPECT_EQ(dot(45.2, 9.7), GREY);
}

// Straight-line distance in RGB, from 0 for equal colours to about 442 between black and white.
// The tests below ask for at least 80 as a clear difference.
double distance(const colour& a, const colour& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

TEST(GridtoolPlot, RegionShowsItsNodesWithAGraticuleAndALabelledScale) {
    scratch_dir dir;
    dir.write("ORVEL_da", surface_grid());
    // Rows 2 to 5 (47.5 to 46 N), columns 3 to 9 (6 to 9 E); the -150 m node
    // at row 2, column 3 is the region's lowest.
    const std::optional<plot_result> p = plot(dir, {"--region", "45.9:47.6:5.8:9.2", "--unit", "metres"});
    ASSERT_TRUE(p);
    EXPECT_NE(p->out.find("grid.png: colour bar at x = "), std::string::npos) << p->out;
    EXPECT_NE(p->out.find(" (-150)\n"), std::string::npos) << p->out;
    const decoded_png& png = p->png;
    // -v places node (row, col) of the whole grid; the map holds rows 2 to 5
    // and columns 3 to 9 and a ring of one empty cell around them.
    auto node_pixel = [&](int row, int col) { return png.at(p->x0 + 8 * col + 1, p->y0 + 8 * row + 1); };
    // The scale is fitted to the nodes shown, and the -150 m node is the lowest of them, so it
    // must have the first colour of the scale.
    EXPECT_EQ(node_pixel(2, 3), (colour{68, 1, 84}));  // the scale's low end
    // Goes one row and one column beyond the region on each side: the nodes outside it must be
    // white although the grid has data there.
    for (int row = 1; row <= 6; ++row)
        for (int col = 2; col <= 10; ++col) {
            const bool shown = row >= 2 && row <= 5 && col >= 3 && col <= 9;
            if (!shown) EXPECT_EQ(node_pixel(row, col), WHITE) << row << ", " << col;
            else EXPECT_NE(node_pixel(row, col), WHITE) << row << ", " << col;
        }
    // The graticule's dotted lines at round values: 46 and 47 N, 6 to 9 E
    // (1 degree steps) run through node centres, a dot every third pixel.
    auto dotted = [&](int x, int y, int dx, int dy) {
        // With a dot at every third pixel, three pixels in a row along the line must hit one,
        // wherever the pattern starts. The direction is (1, 0) along a parallel and (0, 1) along a
        // meridian.
        for (int k = 0; k < 3; ++k)
            if (png.at(x + k * dx, y + k * dy) == colour{0, 0, 0}) return true;
        return false;
    };
    for (double lat : {46.0, 47.0})
        EXPECT_TRUE(dotted(p->x0 + 8 * 3 + 4, p->y0 + static_cast<int>(8 * ((48 - lat) / 0.5 + 1.5)), 1, 0)) << lat;
    for (double lon : {6.0, 7.0, 8.0, 9.0})
        EXPECT_TRUE(dotted(p->x0 + static_cast<int>(8 * ((lon - 5) / 0.5 + 1.5)), p->y0 + 8 * 2 + 5, 0, 1)) << lon;
    // 6.5 E is a column of nodes but not a multiple of the 1 degree step, so no line may run
    // there. Without this check, lines through every node would pass as well.
    EXPECT_FALSE(dotted(p->x0 + static_cast<int>(8 * ((6.5 - 5) / 0.5 + 1.5)), p->y0 + 8 * 2 + 5, 0, 1));

    // The bar runs from the largest value down to the smallest, with five to
    // seven black ticks right of it, each with a label.
    ASSERT_GT(p->bar_y1, p->bar_y0);
    EXPECT_EQ(png.at(p->bar_x0, p->bar_y0), (colour{253, 231, 37}));
    EXPECT_EQ(png.at(p->bar_x0, p->bar_y1), (colour{68, 1, 84}));
    int ticks = 0;
    // Walks down the column of pixels just right of the bar. A tick is counted for each black
    // pixel, so the count is right as long as ticks are one pixel high.
    for (int y = p->bar_y0; y <= p->bar_y1; ++y)
        if (png.at(p->bar_x1 + 1, y) == colour{0, 0, 0}) {
            ++ticks;
            bool label = false;
            // Looks for black in the area right of the tick, up to 3 pixels above and below it,
            // which is the height of a 7-row letter centred on the tick. It shows that something
            // is written there, not what.
            for (int x = p->bar_x1 + 4; x < p->bar_x1 + 30 && !label; ++x)
                for (int dy = -3; dy <= 3 && !label; ++dy) label = png.at(x, y + dy) == colour{0, 0, 0};
            EXPECT_TRUE(label) << "tick at " << y;
        }
    EXPECT_GE(ticks, 5);
    EXPECT_LE(ticks, 7);
    // The unit stands above the bar: "metres" is wider than "m".
    auto ink_width = [&](const decoded_png& img, int x0, int y0) {
        // Scans the 7 rows that end just above the bar, from the bar's left edge to the right of
        // the picture, for the rightmost black pixel. Without any ink the result is negative,
        // which the check for more than 0 catches.
        int right = -1;
        for (int x = x0; x < img.width; ++x)
            for (int y = y0 - 1 - GLYPH_ROWS; y < y0 - 1; ++y)
                if (img.at(x, y) == colour{0, 0, 0}) right = x;
        return right - x0;
    };
    const int metres = ink_width(png, p->bar_x0, p->bar_y0);
    // This writes over grid.png, but the first picture was decoded into memory and can still be
    // measured.
    const std::optional<plot_result> m = plot(dir, {"--region", "45.9:47.6:5.8:9.2"});
    ASSERT_TRUE(m);
    const int m_only = ink_width(m->png, m->bar_x0, m->bar_y0);
    EXPECT_GT(m_only, 0);
    // "metres" has five letters more than "m"; asking for more than 20 further pixels shows that
    // the whole word is drawn, not just its first letters.
    EXPECT_GT(metres, m_only + 20);

    // A window without a node, and malformed windows.
    for (const std::string bad : {"10:20:5:11", "47:46:6:9", "46:47:6", "46:47:six:9", "46:47:6:9:1"}) {
        // In turn: a window off the grid, limits in the wrong order, three parts, a part that is
        // not a number, and five parts. All count as usage errors, the message repeats the window
        // as given, and no picture is left behind.
        const tool_result r = gridtool(dir, {"plot", "ORVEL_da", "-o", "bad.png", "--region", bad});
        EXPECT_EQ(r.status, 2) << bad << ": " << r.err;
        EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.path() / "bad.png")) << bad;
    }
}

TEST(GridtoolPlot, ReasonColoursStayApartFromTheScaleAlsoOnItsLowEnd) {
    scratch_dir dir;
    dir.write("ORVEL_da", surface_grid());
    // Every reason; the field overflow sits on the -150 m node, the scale's
    // darkest colour, like points in the deepest geoid low.
    dir.write("points.csv", REASON_POINTS);
    const std::optional<plot_result> p = plot(dir, {"--points", "points.csv"});
    ASSERT_TRUE(p);
    std::vector<colour> bar;
    for (int y = p->bar_y0; y <= p->bar_y1; ++y) bar.push_back(p->png.at(p->bar_x0, y));
    // Makes sure that a bar was found and read. With a handful of pixels the distance checks below
    // would pass while testing almost nothing.
    ASSERT_GT(bar.size(), 50u);
    auto centre = [&](double lat, double lon) {
        return std::array<int, 2>{p->x0 + static_cast<int>(8 * ((lon - 5) / 0.5 + 1.5)),
                                  p->y0 + static_cast<int>(8 * ((48 - lat) / 0.5 + 1.5))};
    };
    // The reasons whose dots have a fill to test inside the map; the last one sits on the -150 m
    // node.
    const struct {
        double lat, lon;
        const char* reason;
    } dots[] = {{46.25, 7.75, "bicubic"}, {45.2, 5.3, "bilinear"}, {46.2, 9.7, "missing"}, {47.5, 6, "field-overflow"}};
    std::vector<colour> fills;
    for (const auto& d : dots) {
        const auto [x, y] = centre(d.lat, d.lon);
        const colour fill = p->png.at(x, y);
        fills.push_back(fill);
        // Compares the dot with every colour of the bar and not just the one under it, since a dot
        // may fall on a node of any value. Magenta is tested apart because missing nodes are on
        // the map but not in the scale.
        for (const colour& c : bar) EXPECT_GE(distance(fill, c), 80) << d.reason;
        EXPECT_GE(distance(fill, MAGENTA), 80) << d.reason;
        // A black and a white ring: visible on any node's colour.
        std::set<colour> rings;
        // Runs to the right from inside the dot to beyond its edge, so both rings are crossed. One
        // of the two stands out on dark nodes and the other on bright ones.
        for (int dx = 2; dx <= 5; ++dx) rings.insert(p->png.at(x + dx, y));
        EXPECT_TRUE(rings.count(colour{0, 0, 0}) && rings.count(WHITE)) << d.reason;
    }
    for (std::size_t a = 0; a < fills.size(); ++a)
        for (std::size_t b = a + 1; b < fills.size(); ++b)
            EXPECT_GE(distance(fills[a], fills[b]), 80) << dots[a].reason << " and " << dots[b].reason;
}

TEST(GridtoolPlot, PointLabelsFromANamedColumn) {
    scratch_dir dir;
    dir.write("ORVEL_da", surface_grid());
    dir.write("points.csv", "id,lat,lon,name\n1,46.75,7.75,Bern\n2,46.25,9.25,\n");
    const std::optional<plot_result> labelled = plot(dir, {"--points", "points.csv", "--label", "name"});
    const std::optional<plot_result> plain = plot(dir, {"--points", "points.csv"});
    ASSERT_TRUE(labelled && plain);
    // Pixels of the two pictures are compared at the same place, which makes sense only if labels
    // do not change the layout.
    ASSERT_EQ(labelled->png.width, plain->png.width);
    // Black pixels right of a dot that the plot without labels lacks.
    auto label_ink = [&](double lat, double lon) {
        const int x = plain->x0 + static_cast<int>(8 * ((lon - 5) / 0.5 + 1.5));
        const int y = plain->y0 + static_cast<int>(8 * ((48 - lat) / 0.5 + 1.5));
        // Counts pixels that are black with labels and not black without them, so graticule dots
        // and the dot's own ring do not count. The area begins 6 pixels right of the centre and
        // leaves room for four letters at 6 pixels each.
        int n = 0;
        for (int yy = y - 4; yy <= y + 4; ++yy)
            for (int xx = x + 6; xx < x + 8 + 4 * 6; ++xx)
                n += labelled->png.at(xx, yy) == colour{0, 0, 0} && plain->png.at(xx, yy) != colour{0, 0, 0};
        return n;
    };
    EXPECT_GT(label_ink(46.75, 7.75), 20);  // "BERN"
    EXPECT_EQ(label_ink(46.25, 9.25), 0);   // an empty name
    // By number too; a column that is not there is refused.
    const std::optional<plot_result> by_number = plot(dir, {"--points", "points.csv", "--label", "4"});
    ASSERT_TRUE(by_number);
    // The name is column 4 counting from 1. Both ways of naming it must give the same picture down
    // to the last pixel.
    EXPECT_EQ(by_number->png.rgb, labelled->png.rgb);
    // A column that the file lacks ends with status 1, as an input that does not fit, and the
    // message names the column.
    const tool_result r = gridtool(dir, {"plot", "ORVEL_da", "-o", "x.png", "--points", "points.csv", "--label", "town"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("town"), std::string::npos) << r.err;
}

TEST(GridtoolPlot, WesternLongitudesOnAGlobalGridAsEvalTakesThem) {
    scratch_dir dir;
    // 60 S to 60 N, 0 to 360 E at 30 degrees: 5 x 13 nodes.
    const std::vector<std::int32_t> header = {-60, 0, 0, 60, 0, 0, 0, 0, 0, 360, 0, 0, 30, 0, 0, 30, 0, 0};
    std::vector<std::int32_t> nodes;
    for (int k = 0; k < 5 * 13; ++k) nodes.push_back(100000 * (k % 7));
    dir.write("ORVEL_da", test::grid_bytes(header, nodes));
    dir.write("p.txt", "10 -74\n");
    // The same arguments as plot() uses, but run directly because the text on standard error is
    // checked here.
    const std::string args[] = {"plot", "ORVEL_da", "-o", "grid.png", "--cell", "8", "-v", "--points", "p.txt"};
    const tool_result wrapped = gridtool(dir, {std::begin(args), std::end(args)});
    ASSERT_EQ(wrapped.status, 0) << wrapped.err;
    EXPECT_EQ(wrapped.err, "gridtool: 1 longitude brought into the grid's 0 to 360 by whole turns of 360 degrees "
                           "(--no-wrap takes it as written)\n");
    // Has to be read before the next line, as plot() writes its own picture to the same grid.png.
    const std::optional<decoded_png> with = read_png(dir.path() / "grid.png");
    const std::optional<plot_result> without = plot(dir, {"--points", "p.txt", "--no-wrap"});
    ASSERT_TRUE(with && without);
    // The dot at 286 E (the map's x0 is the same in both pictures).
    const int x = without->x0 + static_cast<int>(8 * (286.0 / 30 + 1.5)), y = without->y0 + static_cast<int>(8 * (50.0 / 30 + 1.5));
    // At 286 E and 10 N the dot is at (286 / 30 + 1.5) * 8 = 88 and (50 / 30 + 1.5) * 8 = 25
    // pixels from the corner. With --no-wrap the point at -74 is outside the grid, so the same
    // pixel must not be orange.
    EXPECT_EQ(with->at(x, y), (colour{255, 140, 0}));  // bicubic
    EXPECT_NE(without->png.at(x, y), (colour{255, 140, 0}));
}

TEST(GridtoolPlot, OutputNamingAnInputIsRefused) {
    scratch_dir dir;
    dir.write("ORVEL_da", surface_grid());
    dir.write("p.txt", "46.75 7.75\n");
    fs::create_hard_link(dir.path() / "ORVEL_da", dir.path() / "same.png");
    // Covers the grid by its own name, the grid through a hard link and the point file. The first
    // element is spelled out as a vector so that the compiler can tell the type of the list.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"plot", "ORVEL_da", "-o", "ORVEL_da"},
          {"plot", "ORVEL_da", "-o", "same.png"},
          {"plot", "ORVEL_da", "-o", "p.txt", "--points", "p.txt"}}) {
        const tool_result r = gridtool(dir, args);
        EXPECT_EQ(r.status, 2) << args[3];
        EXPECT_NE(r.err.find("never changes a file it reads"), std::string::npos) << r.err;
    }
    EXPECT_EQ(dir.read("ORVEL_da"), surface_grid());
    EXPECT_EQ(dir.read("p.txt"), "46.75 7.75\n");
}

TEST(GridtoolPlot, ExtentBelowAnUlpOfItsLimitsEnds) {
    scratch_dir dir;
    // Latitudes 2e9 degrees and one unit in the last place above (0.001"
    // rounds to it), at 0.001": every graticule step is below half an ulp.
    const std::vector<std::int32_t> header = {2000000000, 0, 0, 2000000000, 0, 1000, 5, 0, 0, 11, 0, 0,
                                              0,          0, 1000, 0, 30, 0};
    dir.write("ORVEL_da", test::grid_bytes(header, std::vector<std::int32_t>(2 * 13, 480000)));
    // At 2e9 a double has steps of about 2.4e-7, so adding a smaller graticule step gives the same
    // number again. A loop that moves on by adding the step would not end; the command coming back
    // at all is the main thing tested.
    const tool_result r = gridtool(dir, {"plot", "ORVEL_da", "-o", "grid.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_png(dir.path() / "grid.png"));
}

// Labels and units are written as given: every letter, small ones apart
// from capitals, and every digit has its own glyph.
TEST(PlotFont, EveryLetterAndDigitHasItsOwnGlyph) {
    // Holds the glyphs met so far as their seven rows of bits. An insert that fails means two
    // characters share a glyph, and the test for an empty glyph before it catches characters that
    // would be drawn as nothing.
    std::set<std::array<std::uint8_t, 7>> seen;
    const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (char c : chars) {
        std::array<std::uint8_t, 7> rows{};
        for (int r = 0; r < 7; ++r) rows[static_cast<std::size_t>(r)] = tool::glyph_row(c, r);
        EXPECT_NE(rows, (std::array<std::uint8_t, 7>{})) << c;
        EXPECT_TRUE(seen.insert(rows).second) << c << " looks like another character";
    }
}

// The table of forms the point syntax accepts and refuses.
TEST(ParseAngle, DegreesMinutesSecondsForms) {
    // The hemisphere is 0 when no letter was written, otherwise the capital letter, also for a
    // small one in the text. S and W make the degrees negative. A last number without a mark takes
    // the unit after the one before it: "47d15" is 47 degrees 15 minutes, so 47 + 15 / 60 = 47.25.
    const struct {
        const char* text;
        double degrees;
        char hemisphere;
    } accepted[] = {
        {"47.25", 47.25, 0},
        {"-8.5", -8.5, 0},
        {"+47.25", 47.25, 0},
        {"4.725e1", 47.25, 0},
        {".5", 0.5, 0},
        {"47d15m", 47.25, 0},
        {"47D15M", 47.25, 0},
        {"47°15'", 47.25, 0},
        {"47°15′", 47.25, 0},
        {"47º15’", 47.25, 0},
        // 170130.5 / 3600, correctly rounded
        {"47d15m30.5s", 47.258472222222224, 0},
        {"47°15'30.5\"", 47.258472222222224, 0},
        {"47°15′30.5″", 47.258472222222224, 0},
        {"47°15'30.5''", 47.258472222222224, 0},
        {"47°15’30.5”", 47.258472222222224, 0},
        {"47:15:30.5", 47.258472222222224, 0},
        {"47:15", 47.25, 0},
        {"-8:30", -8.5, 0},
        {"47d", 47.0, 0},
        {"47°", 47.0, 0},
        {"15m", 0.25, 0},
        {"30s", 0.008333333333333333, 0},
        {"47d15", 47.25, 0},
        {"47d15m30", 47.25833333333333, 0},
        {"47d15.5m", 47.25833333333333, 0},
        {"47:15.5", 47.25833333333333, 0},
        {"47.5N", 47.5, 'N'},
        {"47.5S", -47.5, 'S'},
        {"N47.5", 47.5, 'N'},
        {"8.5E", 8.5, 'E'},
        {"8.5w", -8.5, 'W'},
        {"W8:30", -8.5, 'W'},
        {"47° 15' 30\" N", 47.25833333333333, 'N'},
        {" 47d 15m ", 47.25, 0},
        {"-0d30m", -0.5, 0},  // the sign belongs to the whole angle
    };
    for (const auto& c : accepted) {
        std::string why;
        const std::optional<tool::angle> a = tool::parse_angle(c.text, &why);
        ASSERT_TRUE(a) << c.text << ": " << why;
        // Compared by bits because the angle must be correctly rounded: 47 * 3600 + 15 * 60 + 30.5
        // = 170130.5 seconds, divided once by 3600. Adding up separately rounded parts could end
        // one unit off in the last place.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a->degrees), std::bit_cast<std::uint64_t>(c.degrees))
            << c.text << " gave " << a->degrees;
        EXPECT_EQ(a->hemisphere, c.hemisphere) << c.text;
    }
    // Refused are, among others, a number too large for a double, minutes or seconds of 60, a
    // fraction before the last part, parts out of order, colons mixed with letters, a sign
    // together with a hemisphere letter, and a sign inside the angle. The reason argument is left
    // out here, so it is optional.
    for (const char* text : {"", "-", "N", "47x", "47.5.1", "1e400", "nan", "inf", "47d60m", "47d15m60s",
                             "47d15.5m30s", "47m15d", "47d15m30s5", "47:15m", "1:2:3:4", "-47N", "N47S", "47 15",
                             "47:", ":15", "47d-15m"})
        EXPECT_FALSE(tool::parse_angle(text)) << text;
}

}  // namespace
}  // namespace gridinterp
