// gridtool import: a raster of nodes on a latitude/longitude grid into a
// grid file, streamed row by row, then read back through the library.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gridinterp/error.hpp>
#include <gridinterp/grid.hpp>

#include "gridtool/header_angle.hpp"
#include "gridtool/number_text.hpp"
#include "gridtool/raster_commands.hpp"
#include "gridtool/raster_source.hpp"
#include "gridtool/terminal_line.hpp"
#include "gridtool/tool_error.hpp"

namespace gridinterp::tool {

namespace {

constexpr std::int64_t FULL_CIRCLE = 360 * UAS_PER_DEGREE;
constexpr std::int64_t HALF_CIRCLE = 180 * UAS_PER_DEGREE;
constexpr std::int64_t POLE = 90 * UAS_PER_DEGREE;
constexpr std::int32_t MISSING_RECORD = 99999999;
constexpr int POLE_ROWS = 2;  // enough for the 5 x 5 window of a cell at the pole
constexpr int BAR_WIDTH = 30;
constexpr std::int64_t SAMPLED_NODES = 1 << 20;  // read back through the library: 4 MB of mapped records
// Record numbers of nodes are signed 32-bit: 18 + n_rows x n_cols must fit.
constexpr std::int64_t MAX_NODES = std::numeric_limits<std::int32_t>::max() - 18;

std::string with_commas(std::int64_t n) {
    const std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::int64_t exact_angle(const std::string& source, const char* what, double degrees) {
    const auto uas = exact_micro_arcseconds(degrees);
    if (!uas)
        throw tool_error(EXIT_INPUT, source + ": the " + what + " " + shortest(degrees) +
                                         " degrees cannot be written exactly as degrees, minutes and micro-seconds "
                                         "of arc");
    return *uas;
}

// A longitude of --lon-range, in decimal degrees.
std::int64_t range_end(const std::string& text, const std::string& whole) {
    double v = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    if (text.empty() || r.ec != std::errc() || r.ptr != end)
        throw tool_error(EXIT_USAGE, "--lon-range " + whole + ": " + (text.empty() ? "an empty" : "'" + text + "' is not a") +
                                         " longitude in decimal degrees (WEST:EAST, such as -181:361)");
    const auto uas = exact_micro_arcseconds(v);
    if (!uas)
        throw tool_error(EXIT_USAGE, "--lon-range " + whole + ": the longitude " + text +
                                         " cannot be written exactly as degrees, minutes and micro-seconds of arc");
    return *uas;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t m) {
    const std::int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// Where every node of the grid file comes from.
struct plan {
    std::int64_t src_rows = 0, src_cols = 0;
    std::int64_t north = 0, west = 0, dlat = 0, dlon = 0;  // source nodes (uas)
    std::int64_t period = 0;          // columns around the globe, 0 when not global
    std::int64_t out_cols = 0;        // columns of the grid file
    std::int64_t out_west = 0;        // longitude of its first column (uas)
    int north_extra = 0, south_extra = 0;  // rows added beyond the poles
    std::vector<std::int64_t> col;    // source column of each column of the grid file
    std::vector<std::int64_t> across; // the same 180 degrees away (rows beyond a pole)
    std::vector<std::string> changes; // what was repeated or added, for the summary

    std::int64_t out_rows() const { return src_rows + north_extra + south_extra; }
    std::int64_t south() const { return north - (src_rows - 1) * dlat; }
};

plan make_plan(const raster_layout& l, const import_options& opt) {
    const std::string& src = opt.source;
    plan p;
    p.src_rows = l.rows;
    p.src_cols = l.cols;
    if (l.rows < 1 || l.cols < 1) throw tool_error(EXIT_INPUT, src + ": holds no nodes");
    p.dlon = exact_angle(src, "longitude spacing", l.dlon);
    p.dlat = exact_angle(src, "latitude spacing", l.dlat);
    if (p.dlon <= 0) throw tool_error(EXIT_INPUT, src + ": the longitude spacing " + shortest(l.dlon) + " degrees is not above 0");
    if (p.dlat <= 0) throw tool_error(EXIT_INPUT, src + ": the latitude spacing " + shortest(l.dlat) + " degrees is not above 0");
    p.west = exact_angle(src, "western node longitude", l.west);
    p.north = exact_angle(src, "northern node latitude", l.north);
    if (p.north > POLE || p.south() < -POLE)
        throw tool_error(EXIT_INPUT, src + ": its rows run from latitude " + angle_text(p.north) + " to " +
                                         angle_text(p.south()) + ", beyond a pole");

    if (FULL_CIRCLE % p.dlon == 0) {
        const std::int64_t around = FULL_CIRCLE / p.dlon;
        if (l.cols == around || l.cols == around + 1) p.period = around;
    }

    const std::int64_t last_lon = p.west + (l.cols - 1) * p.dlon;
    if (!opt.lon_range.empty()) {
        const auto colon = opt.lon_range.find(':');
        if (colon == std::string::npos)
            throw tool_error(EXIT_USAGE, "--lon-range " + opt.lon_range + ": not WEST:EAST (such as -181:361)");
        const std::int64_t w = range_end(opt.lon_range.substr(0, colon), opt.lon_range);
        const std::int64_t e = range_end(opt.lon_range.substr(colon + 1), opt.lon_range);
        if (e <= w)
            throw tool_error(EXIT_USAGE, "--lon-range " + opt.lon_range + ": the eastern end " + angle_text(e) +
                                             " does not lie east of the western end " + angle_text(w));
        for (const std::int64_t end : {w, e})
            if ((end - p.west) % p.dlon != 0)
                throw tool_error(EXIT_USAGE, "--lon-range " + opt.lon_range + ": " + angle_text(end) +
                                                 " is not a node longitude (nodes every " + angle_text(p.dlon) +
                                                 " degrees from " + angle_text(p.west) + ")");
        if (p.period == 0 && (w < p.west || e > last_lon))
            throw tool_error(EXIT_USAGE, "--lon-range " + opt.lon_range + ": the grid is not global and covers only " +
                                             angle_text(p.west) + " to " + angle_text(last_lon));
        p.out_west = w;
        p.out_cols = (e - w) / p.dlon + 1;
        if (p.period != 0 && (w < p.west || e > p.west + (p.period - 1) * p.dlon))
            p.changes.push_back("longitudes " + angle_text(w) + " to " + angle_text(e) +
                                ": columns repeated 360 degrees away");
    } else {
        p.out_west = p.west;
        p.out_cols = l.cols;
        if (p.period != 0 && l.cols == p.period) {
            p.out_cols = l.cols + 1;
            p.changes.push_back("the closing column at " + angle_text(p.west + FULL_CIRCLE) +
                                " repeated from " + angle_text(p.west));
        }
    }

    if (opt.pole_rows) {
        if (p.period == 0 || p.period % 2 != 0)
            throw tool_error(EXIT_USAGE, "--pole-rows: " + src +
                                             " is not a global grid (its columns do not go round the globe), so the "
                                             "other side of a pole is not in it");
        if (l.rows <= POLE_ROWS)
            throw tool_error(EXIT_USAGE, "--pole-rows: " + src + " has only " + std::to_string(l.rows) + " rows");
        if (p.north == POLE) p.north_extra = POLE_ROWS;
        if (p.south() == -POLE) p.south_extra = POLE_ROWS;
        if (p.north_extra + p.south_extra == 0)
            throw tool_error(EXIT_USAGE, "--pole-rows: the rows of " + src + " reach neither pole (they run from " +
                                             angle_text(p.north) + " to " + angle_text(p.south()) + ")");
        if (p.north_extra)
            p.changes.push_back("2 rows north of the north pole, from the rows south of it 180 degrees away");
        if (p.south_extra)
            p.changes.push_back("2 rows south of the south pole, from the rows north of it 180 degrees away");
    }

    if (p.out_cols > MAX_NODES / p.out_rows())
        throw tool_error(EXIT_INPUT, src + ": " + with_commas(p.out_rows()) + " x " + with_commas(p.out_cols) +
                                         " nodes are more than a grid file's record numbers can address");

    p.col.resize(static_cast<std::size_t>(p.out_cols));
    p.across.resize(p.col.size());
    for (std::int64_t j = 0; j < p.out_cols; ++j) {
        const std::int64_t k = (p.out_west + j * p.dlon - p.west) / p.dlon;
        p.col[static_cast<std::size_t>(j)] = p.period ? floor_mod(k, p.period) : k;
        p.across[static_cast<std::size_t>(j)] = p.period ? floor_mod(k + p.period / 2, p.period) : k;
    }
    return p;
}

// The grid file's 18 header records.
std::array<std::int32_t, 18> header_of(const plan& p) {
    const std::int64_t lat_max = p.north + p.north_extra * p.dlat;
    const std::int64_t lat_min = p.south() - p.south_extra * p.dlat;
    const std::int64_t lon_max = p.out_west + (p.out_cols - 1) * p.dlon;
    const std::array<std::int64_t, 6> angles = {lat_min, lat_max, p.out_west, lon_max, p.dlat, p.dlon};
    std::array<std::int32_t, 18> h{};
    for (std::size_t a = 0; a < 6; ++a) {
        const auto t = header_triple(angles[a]);
        for (std::size_t k = 0; k < 3; ++k) h[3 * a + k] = t[k];
    }
    return h;
}

// FNV-1a over a row's records: what is written against what the
// library reads back.
struct record_hash {
    std::uint64_t h = 14695981039346656037ull;
    void add(std::int32_t v) {
        auto u = static_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b, u >>= 8) {
            h ^= u & 0xff;
            h *= 1099511628211ull;
        }
    }
};

// The grid file being written: a temporary beside the output, renamed into
// place only when it has been read back.
class grid_writer {
public:
    explicit grid_writer(const std::string& output) : output_(output), temp_(output + ".part") {
        file_ = std::fopen(temp_.c_str(), "wb");
        if (!file_) throw tool_error(EXIT_OUTPUT, temp_ + ": cannot create: " + std::strerror(errno));
        buf_.reserve(1 << 20);
    }
    ~grid_writer() {
        if (file_) std::fclose(file_);
        if (!done_) std::remove(temp_.c_str());
    }
    grid_writer(const grid_writer&) = delete;
    grid_writer& operator=(const grid_writer&) = delete;

    void put(std::int32_t v) {
        auto u = static_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b, u >>= 8) buf_.push_back(static_cast<char>(u & 0xff));
        if (buf_.size() >= (1u << 20)) flush();
    }
    void close() {
        flush();
        std::FILE* f = file_;
        file_ = nullptr;
        if (std::fclose(f) != 0) throw tool_error(EXIT_OUTPUT, temp_ + ": cannot write: " + std::strerror(errno));
    }
    const std::string& temp() const { return temp_; }
    void commit() {
        if (std::rename(temp_.c_str(), output_.c_str()) != 0)
            throw tool_error(EXIT_OUTPUT, output_ + ": cannot replace it with " + temp_ + ": " + std::strerror(errno));
        done_ = true;
    }

private:
    void flush() {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), file_) != buf_.size())
            throw tool_error(EXIT_OUTPUT, temp_ + ": cannot write: " + std::strerror(errno));
        buf_.clear();
    }

    std::string output_, temp_;
    std::FILE* file_ = nullptr;
    std::string buf_;
    bool done_ = false;
};

// A bar on standard error by rows written, when it is a terminal.
class row_bar {
public:
    row_bar(bool wanted, std::int64_t rows) : line_(wanted), rows_(rows) {}
    void tick(std::int64_t done) {
        if (!line_.on()) return;
        const int percent = static_cast<int>(done * 100 / rows_);
        if (percent == last_) return;
        last_ = percent;
        // 0 to BAR_WIDTH: done never passes rows_.
        const auto filled = static_cast<std::size_t>(percent * BAR_WIDTH / 100);
        line_.draw("gridtool import: [" + std::string(filled, '#') + std::string(BAR_WIDTH - filled, '-') + "] " +
                   std::to_string(percent) + "%  " + std::to_string(done) + " of " + std::to_string(rows_) + " rows");
    }
    void done() { line_.clear(); }

private:
    terminal_line line_;
    std::int64_t rows_;
    int last_ = -1;
};

// Source rows in the order the grid file needs them: the first rows are
// kept for the rows north of the north pole, the last for those south of
// the south pole; the rest streams through.
class row_feed {
public:
    row_feed(raster_source& s, std::int64_t cols) : src_(s), cols_(cols) {}

    // Source row `r`, asked for in the grid file's order.
    const std::vector<double>& row(std::int64_t r) {
        while (read_ <= r) {
            std::vector<double>& slot = ring_[static_cast<std::size_t>(read_ % RING)];
            slot.resize(static_cast<std::size_t>(cols_));
            src_.next_row(slot);
            if (read_ < RING) first_[static_cast<std::size_t>(read_)] = slot;
            ++read_;
        }
        if (r < RING) return first_[static_cast<std::size_t>(r)];
        if (r + RING < read_) throw std::logic_error("row_feed: row asked for too late");
        return ring_[static_cast<std::size_t>(r % RING)];
    }

private:
    static constexpr std::int64_t RING = POLE_ROWS + 1;
    raster_source& src_;
    std::int64_t cols_;
    std::int64_t read_ = 0;
    std::array<std::vector<double>, RING> ring_, first_;
};

struct totals {
    std::int64_t missing = 0;
    double largest_rounding = 0;  // metres
};

double node_lat(const plan& p, std::int64_t r) {
    return static_cast<double>(p.north - r * p.dlat) / static_cast<double>(UAS_PER_DEGREE);
}
double node_lon(const plan& p, std::int64_t c) {
    return static_cast<double>(p.west + c * p.dlon) / static_cast<double>(UAS_PER_DEGREE);
}

std::int32_t to_record(const plan& p, const import_options& opt, double v, std::int64_t r, std::int64_t c,
                       totals& t) {
    if (std::isnan(v)) {
        ++t.missing;
        return MISSING_RECORD;
    }
    const double metres = v * opt.scale;
    const double scaled = metres * 10000.0;
    const double rounded = std::round(scaled);  // ties away from zero
    if (!(rounded >= -2147483648.0 && rounded < MISSING_RECORD)) {
        const std::string where = "the node at latitude " + shortest(node_lat(p, r)) + ", longitude " +
                                  shortest(node_lon(p, c)) + " (row " + std::to_string(r + 1) + ", column " +
                                  std::to_string(c + 1) + ")";
        throw tool_error(EXIT_INPUT, opt.source + ": " + where + " holds " + shortest(v) +
                                         (opt.scale != 1.0 ? " (" + shortest(metres) + " m)" : std::string(" m")) +
                                         ", which x 10,000 is " +
                                         (std::isfinite(scaled) ? shortest(rounded) : shortest(scaled)) +
                                         ": a grid file holds only -2147483648 to 99999998 (9999.9998 m)");
    }
    const double err = std::fabs(scaled - rounded) / 10000.0;
    if (err > t.largest_rounding) t.largest_rounding = err;
    return static_cast<std::int32_t>(rounded);
}

// Reads the written file back: through the library the header, the counts
// and every node of a sample of rows (all rows of a small grid; its pages
// stay mapped, so a large grid is sampled to keep memory flat), then every
// record of the file as bytes. Each row must hash to what was written.
void read_back(const std::string& path, const std::string& output, const std::array<std::int32_t, 18>& header,
               const plan& p, const std::vector<std::uint64_t>& rows) {
    const auto fail = [&](const std::string& what) {
        throw tool_error(EXIT_OUTPUT, output + ": read back, " + what + "; nothing was written");
    };
    const std::int64_t n_rows = p.out_rows(), n_cols = p.out_cols;
    try {
        grid g = grid::open(path);
        if (g.header_records() != header) fail("the header differs from the one written");
        const grid_info info = g.info();
        if (info.n_rows != n_rows || info.n_cols != n_cols)
            fail("it has " + std::to_string(info.n_rows) + " rows and " + std::to_string(info.n_cols) +
                 " columns, not " + std::to_string(n_rows) + " and " + std::to_string(n_cols));
        if (g.file_bytes() != 72 + 4 * static_cast<std::uint64_t>(n_rows * n_cols))
            fail("its length is " + std::to_string(g.file_bytes()) + " bytes");
        const std::int64_t step = std::max<std::int64_t>(1, n_rows * n_cols / SAMPLED_NODES);
        for (std::int32_t row = 1; row <= info.n_rows; ++row) {
            if (row > 3 && row <= info.n_rows - 3 && row % step != 0) continue;
            record_hash h;
            for (std::int32_t col = 1; col <= info.n_cols; ++col) {
                const double v = g.node(row, col);
                h.add(v == grid::NO_VALUE ? MISSING_RECORD : static_cast<std::int32_t>(std::lround(v * 10000.0)));
            }
            if (h.h != rows[static_cast<std::size_t>(row - 1)])
                fail("the library reads row " + std::to_string(row) + " differently from the values written");
        }
    } catch (const error& e) {
        fail("the library refused it: " + e.message());
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) fail(std::string("cannot open it: ") + std::strerror(errno));
    std::vector<unsigned char> buf(static_cast<std::size_t>(4 * n_cols));
    bool same = std::fseek(f, 72, SEEK_SET) == 0;
    for (std::int64_t r = 0; same && r < n_rows; ++r) {
        same = std::fread(buf.data(), 1, buf.size(), f) == buf.size();
        record_hash h;
        for (std::size_t k = 0; same && k < buf.size(); k += 4)
            h.add(static_cast<std::int32_t>(std::uint32_t{buf[k]} | std::uint32_t{buf[k + 1]} << 8 |
                                            std::uint32_t{buf[k + 2]} << 16 | std::uint32_t{buf[k + 3]} << 24));
        same = same && h.h == rows[static_cast<std::size_t>(r)];
    }
    std::fclose(f);
    if (!same) fail("its records differ from the values written");
}

}  // namespace

int run_import(const import_options& opt) {
    if (!(opt.scale > 0) || !std::isfinite(opt.scale))
        throw tool_error(EXIT_USAGE, "--scale " + shortest(opt.scale) + ": not a number above 0");
    std::unique_ptr<raster_source> src = open_raster(opt.source, opt.band);
    const raster_layout& l = src->layout();
    const plan p = make_plan(l, opt);
    const std::array<std::int32_t, 18> header = header_of(p);

    grid_writer out(opt.output);
    for (const std::int32_t h : header) out.put(h);
    row_feed feed(*src, p.src_cols);
    row_bar bar(opt.progress, p.out_rows());
    totals t;
    std::vector<std::uint64_t> row_hashes;
    for (std::int64_t r = 0; r < p.out_rows(); ++r) {
        record_hash hash;
        // Output row r lies at north + north_extra - r; beyond a pole it
        // mirrors the row as far on the other side, 180 degrees away.
        std::int64_t src_row = r - p.north_extra;
        const std::vector<std::int64_t>* cols = &p.col;
        if (src_row < 0) {
            src_row = -src_row;
            cols = &p.across;
        } else if (src_row >= p.src_rows) {
            src_row = 2 * (p.src_rows - 1) - src_row;
            cols = &p.across;
        }
        const std::vector<double>& values = feed.row(src_row);
        for (const std::int64_t c : *cols) {
            const std::int32_t rec = to_record(p, opt, values[static_cast<std::size_t>(c)], src_row, c, t);
            out.put(rec);
            hash.add(rec);
        }
        row_hashes.push_back(hash.h);
        bar.tick(r + 1);
    }
    bar.done();
    out.close();
    read_back(out.temp(), opt.output, header, p, row_hashes);
    out.commit();

    const std::int64_t lat_max = p.north + p.north_extra * p.dlat, lat_min = p.south() - p.south_extra * p.dlat;
    std::string s;
    s += "imported " + opt.source + " (" + l.format + "; " + l.nodes_at + ") into " + opt.output + "\n";
    s += "rows: " + with_commas(p.out_rows()) + ", columns: " + with_commas(p.out_cols) + " (" +
         with_commas(p.out_rows() * p.out_cols) + " nodes, " +
         with_commas(72 + 4 * p.out_rows() * p.out_cols) + " bytes)\n";
    s += "latitude: " + angle_text(lat_min) + " to " + angle_text(lat_max) + ", spacing " + angle_text(p.dlat) + "\n";
    s += "longitude: " + angle_text(p.out_west) + " to " + angle_text(p.out_west + (p.out_cols - 1) * p.dlon) +
         ", spacing " + angle_text(p.dlon) + "\n";
    s += "values: metres" + (opt.scale != 1.0 ? " = source value x " + shortest(opt.scale) : std::string()) +
         ", stored x 10,000 rounded to the nearest (ties away from zero)\n";
    s += "missing nodes: " + with_commas(t.missing) + "\n";
    s += "largest rounding: " + shortest(t.largest_rounding) + " m\n";
    if (p.changes.empty()) s += "repeated or added: nothing\n";
    for (const std::string& c : p.changes) s += "repeated or added: " + c + "\n";
    std::fputs(s.c_str(), stdout);
    return EXIT_OK;
}

}  // namespace gridinterp::tool
