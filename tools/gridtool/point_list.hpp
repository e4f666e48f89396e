// Points in degrees, one a line, from a file or standard input.
//
// A line holds the latitude and then the longitude, each written as
// parse_angle accepts it, separated by commas (then blanks inside a
// coordinate are allowed: 47° 15' N, 8° 30' E) or else by blanks or tabs.
// A coordinate pair whose letters say so is swapped: 8.5E 47.2N is the
// point 47.2 N 8.5 E. Empty lines and lines starting with # are skipped;
// LF and CR LF line ends and a UTF-8 byte-order mark are accepted.
//
// The first line is a header when none of its fields reads as an angle:
// its columns named lat... (lat, latitude, lat_deg) and lon... or lng...
// (lon, long, longitude) give the coordinates and the other columns are
// ignored. Without a header the first two fields are the coordinates and
// the rest of the line is a note, unless its third field is a number:
// "47 15 30 8 30 0" would silently read as 47 N 15 E, so such a line is
// refused. Double quotes around a CSV field are removed.
//
// Refused, each with the file and line: a coordinate that does not read
// as an angle, a latitude beyond 90 degrees, two latitudes or two
// longitudes by their letters, a missing coordinate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace gridinterp::tool {

struct degree_point {
    std::int64_t line = 0;  // line of the point in its file (1-based)
    double lat = 0;         // latitude (degrees, north positive)
    double lon = 0;         // longitude (degrees, east positive, as written: not wrapped)
};

class point_reader {
public:
    // Reads `path`, or standard input when `path` is empty or "-". Throws
    // tool_error (EXIT_INPUT) when the file cannot be opened.
    explicit point_reader(const std::string& path);
    ~point_reader();
    point_reader(const point_reader&) = delete;
    point_reader& operator=(const point_reader&) = delete;

    // The next point; false at the end. Throws tool_error (EXIT_INPUT)
    // naming the file and line when a line cannot be used or reading fails.
    bool next(degree_point& p);

    // The file name for messages ("standard input" for it).
    const std::string& name() const { return name_; }

    // Bytes consumed so far, and the file's size when it is a regular file
    // (0 when not known), for a progress display.
    std::uint64_t bytes_read() const { return consumed_; }
    std::uint64_t total_bytes() const { return total_; }

private:
    bool read_line(std::string& line);
    [[noreturn]] void refuse(const std::string& what) const;

    std::FILE* file_ = nullptr;
    bool owned_ = false;
    std::string name_;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::uint64_t consumed_ = 0;
    std::uint64_t total_ = 0;
    std::int64_t line_no_ = 0;
    bool first_content_ = true;
    int lat_col_ = 0;  // 0-based columns of the coordinates
    int lon_col_ = 1;
    bool header_ = false;
};

// All points of `path` (or standard input).
std::vector<degree_point> read_all_points(const std::string& path);

}  // namespace gridinterp::tool
