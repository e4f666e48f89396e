// gridtool points-to-input and gridtool join: from degrees to the program's
// point file, and its result file back beside the points.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gridtool/commands.hpp"
#include "gridtool/number_text.hpp"
#include "gridtool/output.hpp"
#include "gridtool/point_list.hpp"
#include "gridtool/program_radians.hpp"
#include "gridtool/tool_error.hpp"

namespace gridinterp::tool {

namespace {

constexpr std::size_t FIELD_WIDTH = 7;

std::string read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw tool_error(EXIT_INPUT, path + ": cannot open: " + std::strerror(errno));
    std::string bytes;
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    const bool failed = std::ferror(f);
    const int err = errno;
    std::fclose(f);
    if (failed) throw tool_error(EXIT_INPUT, path + ": cannot read: " + std::strerror(err));
    return bytes;
}

// The result fields of a result file, one per line; LF alone is accepted
// too, for a file that has been through a text editor.
std::vector<std::string> result_fields(const std::string& path) {
    const std::string bytes = read_file(path);
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() != FIELD_WIDTH)
            throw tool_error(EXIT_INPUT, path + ":" + std::to_string(fields.size() + 1) + ": a line of " +
                                             std::to_string(line.size()) +
                                             " characters; a result line holds a 7-character field");
        fields.push_back(line);
        pos = end + 1;
    }
    return fields;
}

}  // namespace

int run_points_to_input(const std::string& points, const std::string& output_path) {
    // All points first: a bad line must not leave half a point file behind.
    const std::vector<degree_point> list = read_all_points(points);
    output out(output_path);
    for (const degree_point& p : list)
        out.put(digits17(program_radians(p.lat)) + " " + digits17(program_radians(p.lon)) + "\r\n");
    out.close();
    return 0;
}

int run_join(const std::string& points, const std::string& results) {
    const std::vector<degree_point> list = read_all_points(points);
    const std::vector<std::string> fields = result_fields(results);
    output out("");
    out.put("latitude,longitude,field\n");
    for (std::size_t k = 0; k < list.size(); ++k)
        out.put(shortest(list[k].lat) + "," + shortest(list[k].lon) + "," +
                (k < fields.size() ? "\"" + fields[k] + "\"" : "") + "\n");
    out.close();
    if (fields.size() < list.size())
        throw tool_error(EXIT_INPUT, results + ": " + std::to_string(fields.size()) + " result lines for " +
                                         std::to_string(list.size()) + " points: the run ended at point " +
                                         std::to_string(fields.size() + 1) + " (line " +
                                         std::to_string(list[fields.size()].line) + " of " +
                                         (points.empty() || points == "-" ? "standard input" : points) +
                                         "), whose field is left empty");
    if (fields.size() > list.size())
        throw tool_error(EXIT_INPUT, results + ": " + std::to_string(fields.size()) + " result lines for only " +
                                         std::to_string(list.size()) +
                                         " points: these are not the points of that run");
    return 0;
}

}  // namespace gridinterp::tool
