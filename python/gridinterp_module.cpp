// The Python module gridinterp: the library's grid, points, result field
// and whole run, with numpy arrays in and out.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <gridinterp/gridinterp.hpp>

#include "threads.hpp"

namespace py = pybind11;

namespace gridinterp::python {
namespace {

// Points below this many per thread are not worth a thread's start.
constexpr std::size_t MIN_POINTS_PER_THREAD = 32768;
// The points a thread claims at a time: small enough that the threads end
// together, large enough that claiming costs nothing.
constexpr std::size_t CHUNK = 16384;

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

PyObject* error_type = nullptr;  // gridinterp.Error
py::object rule_type;            // gridinterp.Rule

// The program's text as str; bytes that are not UTF-8 (a point file's line
// echoed) survive as surrogates, so text.encode(errors="surrogateescape")
// gives back the bytes printed.
py::object text_of(const std::string& s) {
    PyObject* t = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
    if (!t) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(t);
}

// gridinterp.Error for `e`, its fields as attributes.
void raise_error(const error& e) {
    py::object exc = py::reinterpret_steal<py::object>(
        PyObject_CallFunctionObjArgs(error_type, text_of(e.message()).ptr(), nullptr));
    if (!exc) throw py::error_already_set();
    exc.attr("number") = e.number();
    exc.attr("severity") = e.severity();
    exc.attr("severity_letter") = std::string(1, e.severity_letter());
    exc.attr("unit") = e.unit();
    exc.attr("location") = e.location();
    exc.attr("message") = text_of(e.message());
    exc.attr("text") = text_of(e.text());
    exc.attr("path") = e.path().empty() ? py::object(py::none()) : py::object(text_of(e.path()));
    PyErr_SetObject(error_type, exc.ptr());
}

// A coordinate argument as a C-contiguous float64 array. Any real numeric
// dtype converts exactly (float32 widens); anything else is the caller's
// mistake.
py::array_t<double> coordinates(const py::handle& arg, const char* name) {
    py::array a = py::module_::import("numpy").attr("asarray")(arg);
    const char kind = a.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u')
        throw py::type_error(std::string(name) + " must hold real numbers, not dtype " +
                             py::str(a.dtype()).cast<std::string>());
    return py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
}

std::vector<py::ssize_t> shape_of(const py::array& a) {
    return std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim());
}

std::string shape_text(const py::array& a) {
    py::tuple t(a.ndim());
    for (py::ssize_t k = 0; k < a.ndim(); ++k) t[static_cast<std::size_t>(k)] = a.shape(k);
    return py::str(t).cast<std::string>();
}

// The thread count a call asks for: None means every processor the process
// may use.
unsigned thread_count(const py::object& threads) {
    if (threads.is_none()) return usable_processors();
    if (!py::isinstance<py::int_>(threads))
        throw py::type_error("threads must be an int or None, not " + py::str(py::type::of(threads)).cast<std::string>());
    const long n = threads.cast<long>();
    if (n < 1) throw py::value_error("threads must be at least 1, not " + std::to_string(n));
    return static_cast<unsigned>(std::min<long>(n, 1024));
}

// A 0-d result comes back as a numpy scalar, as numpy's own functions do.
py::object shaped(py::array a) {
    if (a.ndim() == 0) return a[py::tuple()];
    return a;
}

// An open grid and the readers of further threads. A reader serves one
// thread at a time, so each thread of an evaluation gets its own, opened
// from the same path (whose mapping the system shares) or the same bytes.
class py_grid {
public:
    static std::unique_ptr<py_grid> open(const std::string& path) {
        auto g = std::unique_ptr<py_grid>(new py_grid(grid::open(path)));
        g->path_ = path;
        return g;
    }
    static std::unique_ptr<py_grid> from_bytes(std::vector<std::byte> bytes) {
        auto shared = std::make_shared<const std::vector<std::byte>>(std::move(bytes));
        auto g = std::unique_ptr<py_grid>(new py_grid(grid::from_bytes(std::span<const std::byte>(*shared))));
        g->bytes_ = std::move(shared);
        return g;
    }

    // Read once at opening: the readers may grow meanwhile.
    const grid_info& info() const { return info_; }

    // Holds the readers for one call; a second Python thread waits.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

    // Readers for `n` threads (call with the lock held). A file reopened
    // must still be the grid first opened, or the threads would disagree.
    std::vector<grid>& readers(unsigned n) {
        while (readers_.size() < n) {
            grid g = bytes_ ? grid::from_bytes(std::span<const std::byte>(*bytes_)) : grid::open(path_);
            if (g.file_bytes() != readers_.front().file_bytes() ||
                g.header_records() != readers_.front().header_records())
                throw std::runtime_error("the grid file " + path_ + " has changed since it was opened");
            readers_.push_back(std::move(g));
        }
        return readers_;
    }

private:
    explicit py_grid(grid g) : info_(g.info()) { readers_.push_back(std::move(g)); }

    grid_info info_;
    std::string path_;
    std::shared_ptr<const std::vector<std::byte>> bytes_;
    std::vector<grid> readers_;
    std::mutex mutex_;
};

// Evaluates points [begin, end) with one reader, in the library's batched
// path, a slice at a time so that the rules pass through a small buffer.
// A failure is kept with the index of its chunk's first point.
struct range_outcome {
    std::size_t failed_at = std::numeric_limits<std::size_t>::max();
    std::exception_ptr failure;
};

constexpr std::size_t SLICE = 4096;

bool evaluate_range(grid& g, const double* lat, const double* lon, bool degrees, double* values,
                    std::int8_t* rules, std::size_t begin, std::size_t end, range_outcome& out) {
    try {
        std::vector<rule> rated(rules ? SLICE : 0);
        std::vector<double> lat_rad(degrees ? SLICE : 0), lon_rad(degrees ? SLICE : 0);
        for (std::size_t k = begin; k < end; k += SLICE) {
            const std::size_t m = std::min(SLICE, end - k);
            std::span<const double> la(lat + k, m), lo(lon + k, m);
            if (degrees) {
                // The radians a point file of these degrees holds.
                for (std::size_t e = 0; e < m; ++e) {
                    lat_rad[e] = to_radians(la[e]);
                    lon_rad[e] = to_radians(lo[e]);
                }
                la = std::span<const double>(lat_rad.data(), m);
                lo = std::span<const double>(lon_rad.data(), m);
            }
            g.evaluate(la, lo, std::span(values + k, m), std::span(rated.data(), rules ? m : 0));
            for (std::size_t e = 0; e < m; ++e) {
                // NaN is the module's "no value"; the library's own is a number.
                if (values[k + e] == grid::NO_VALUE) values[k + e] = NOT_A_NUMBER;
                if (rules) rules[k + e] = static_cast<std::int8_t>(rated[e]);
            }
        }
    } catch (...) {
        // Chunks are claimed in array order: the lowest failing one is the
        // first failure a point-by-point loop would meet.
        if (begin < out.failed_at) {
            out.failed_at = begin;
            out.failure = std::current_exception();
        }
        return false;
    }
    return true;
}

py::object evaluate(py_grid& self, const py::handle& lat_arg, const py::handle& lon_arg, bool degrees,
                    bool want_rules, const py::object& threads_arg) {
    const py::array_t<double> lat = coordinates(lat_arg, "lat");
    const py::array_t<double> lon = coordinates(lon_arg, "lon");
    if (shape_of(lat) != shape_of(lon))
        throw py::value_error("lat and lon have different shapes " + shape_text(lat) + " and " + shape_text(lon));
    const unsigned wanted = thread_count(threads_arg);
    const std::size_t n = static_cast<std::size_t>(lat.size());

    py::array_t<double> values(shape_of(lat));
    py::array_t<std::int8_t> rules(want_rules ? shape_of(lat) : std::vector<py::ssize_t>{0});
    const double* plat = lat.data();
    const double* plon = lon.data();
    double* pvalues = values.mutable_data();
    std::int8_t* prules = want_rules ? rules.mutable_data() : nullptr;

    // Each point is evaluated alone, so the values do not depend on which
    // thread takes which chunk.
    const unsigned n_threads = static_cast<unsigned>(
        std::clamp<std::size_t>(n / MIN_POINTS_PER_THREAD, 1, wanted));
    std::vector<range_outcome> outcomes(n_threads);
    {
        py::gil_scoped_release released;
        std::unique_lock<std::mutex> held = self.lock();
        std::vector<grid>& readers = self.readers(n_threads);
        run_chunks(n, CHUNK, n_threads, [&](unsigned t, std::size_t begin, std::size_t end) {
            return evaluate_range(readers[t], plat, plon, degrees, pvalues, prules, begin, end, outcomes[t]);
        });
    }
    const range_outcome* first = nullptr;
    for (const range_outcome& o : outcomes)
        if (o.failure && (!first || o.failed_at < first->failed_at)) first = &o;
    if (first) std::rethrow_exception(first->failure);
    if (!want_rules) return shaped(values);
    return py::make_tuple(shaped(values), shaped(rules));
}

// The grid's header, decoded.
struct header {
    grid_info info;
};

// gridinterp.format_result: NaN, the module's "no value", formats as the
// program's missing value.
py::object format_result_array(const py::handle& values_arg, bool lines) {
    const py::array_t<double> values = coordinates(values_arg, "values");
    const std::size_t n = static_cast<std::size_t>(values.size());
    const double* v = values.data();
    constexpr std::size_t FIELD = 7;
    const std::size_t stride = lines ? FIELD + 2 : FIELD;
    std::string out(n * stride, ' ');
    {
        py::gil_scoped_release released;
        const auto n_threads =
            static_cast<unsigned>(std::clamp<std::size_t>(n / MIN_POINTS_PER_THREAD, 1, usable_processors()));
        run_chunks(n, CHUNK, n_threads, [&](unsigned, std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                const std::string f = format_result(std::isnan(v[k]) ? grid::NO_VALUE : v[k]);
                char* at = out.data() + k * stride;
                std::memcpy(at, f.data(), FIELD);
                if (lines) {
                    at[FIELD] = '\r';
                    at[FIELD + 1] = '\n';
                }
            }
            return true;
        });
    }
    if (lines) return py::bytes(out);
    py::array fields(py::dtype("S7"), shape_of(values));
    if (n > 0) std::memcpy(fields.mutable_data(), out.data(), out.size());
    return shaped(std::move(fields));
}

// The bytes of a bytes-like object (bytes, bytearray, memoryview, a numpy
// array of bytes).
std::string bytes_of(const py::handle& obj, const char* what) {
    if (!PyObject_CheckBuffer(obj.ptr()))
        throw py::type_error(std::string(what) + " takes bytes, not " + py::str(py::type::of(obj)).cast<std::string>());
    PyObject* b = PyBytes_FromObject(obj.ptr());
    if (!b) throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(b).cast<std::string>();
}

bool is_path(const py::handle& obj) { return PyUnicode_Check(obj.ptr()) || py::hasattr(obj, "__fspath__"); }

std::string path_of(const py::handle& obj) {
    return py::module_::import("os").attr("fsdecode")(obj).cast<std::string>();
}

py::tuple read_points(const py::handle& source, py_grid* g) {
    point_source points = [&] {
        if (is_path(source)) return point_source::open(path_of(source));
        return point_source::from_buffer(bytes_of(source, "read_points"));
    }();
    std::vector<double> lats, lons;
    {
        py::gil_scoped_release released;
        std::unique_lock<std::mutex> held;
        grid* reader = nullptr;
        if (g) {
            held = g->lock();
            reader = &g->readers(1).front();
        }
        double lat = 0.0, lon = 0.0;
        while (points.read(lat, lon)) {
            lats.push_back(lat);
            lons.push_back(lon);
            // The latitude the program carries to a point that gives none.
            if (reader) lat = reader->evaluate_with_rule(lat, lon).carried_lat;
        }
    }
    py::array_t<double> lat_out(static_cast<py::ssize_t>(lats.size()));
    py::array_t<double> lon_out(static_cast<py::ssize_t>(lons.size()));
    std::copy(lats.begin(), lats.end(), lat_out.mutable_data());
    std::copy(lons.begin(), lons.end(), lon_out.mutable_data());
    return py::make_tuple(lat_out, lon_out);
}

}  // namespace
}  // namespace gridinterp::python

PYBIND11_MODULE(gridinterp, m) {
    using namespace gridinterp;
    using namespace gridinterp::python;

    // The docstrings carry their signatures in the form inspect.signature
    // reads; pybind11's own would show C++ types.
    py::options options;
    options.disable_function_signatures();

    m.doc() =
        "Interpolation of a regular latitude/longitude grid (geoid heights) at\n"
        "arbitrary points, bit for bit as the gridinterp program computes it.\n\n"
        "Coordinates are radians unless a name says degrees. NaN marks a point\n"
        "without a value; format_result shows it as the program does ('*******').";
    m.attr("__version__") = library_version();
    m.attr("NO_VALUE") = grid::NO_VALUE;

    error_type = PyErr_NewExceptionWithDoc(
        "gridinterp.Error",
        "A numbered diagnostic of the program, raised where the program would\n"
        "print it and end its run.\n\n"
        "Attributes: number (e.g. 105), severity (the exit status the program\n"
        "returns: 4, 8, 12 or 16), severity_letter ('w', 'e', 's' or 'u'),\n"
        "unit (11 the grid, 12 the points, 14 the result file), location (the\n"
        "program step), message (the first line), text (everything the\n"
        "program prints on standard error for it) and path (the file's path as\n"
        "given, None for a grid or points held in memory).",
        PyExc_Exception, nullptr);
    if (!error_type) throw py::error_already_set();
    m.add_object("Error", py::handle(error_type));
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const error& e) {
            raise_error(e);
        }
    });

    // The codes of the rules arrays, in the library's order.
    py::list members;
    for (rule r : {rule::node, rule::bicubic, rule::bilinear, rule::outside, rule::missing}) {
        std::string name = rule_name(r);
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        members.append(py::make_tuple(name, static_cast<int>(r)));
    }
    rule_type = py::module_::import("enum").attr("IntEnum")("Rule", members, py::arg("module") = "gridinterp");
    rule_type.attr("__doc__") =
        "The rule that gave a point its value, or the reason it has none:\n"
        "NODE (within 0.002 of a spacing of a node), BICUBIC (interior mesh with\n"
        "its 5 x 5 window complete), BILINEAR (border mesh, or a value missing in\n"
        "the window), OUTSIDE (not strictly inside the grid), MISSING (a node the\n"
        "rule needs has no data).";
    m.attr("Rule") = rule_type;

    py::class_<header>(m, "Header", "The grid's header as the program decodes it (degrees).")
        .def_property_readonly("lat_min", [](const header& h) { return h.info.lat_min; }, "southern limit (degrees)")
        .def_property_readonly("lat_max", [](const header& h) { return h.info.lat_max; },
                               "northern limit, the latitude of row 1 (degrees)")
        .def_property_readonly("lon_min", [](const header& h) { return h.info.lon_min; },
                               "western limit, the longitude of column 1 (degrees)")
        .def_property_readonly("lon_max", [](const header& h) { return h.info.lon_max; }, "eastern limit (degrees)")
        .def_property_readonly("dlat", [](const header& h) { return h.info.dlat; }, "latitude spacing (degrees)")
        .def_property_readonly("dlon", [](const header& h) { return h.info.dlon; }, "longitude spacing (degrees)")
        .def_property_readonly("rows", [](const header& h) { return h.info.n_rows; },
                               "rows; 0 when the header gives no count that fits")
        .def_property_readonly("columns", [](const header& h) { return h.info.n_cols; },
                               "columns; 0 when the header gives no count that fits")
        .def("__repr__", [](const header& h) {
            const grid_info& i = h.info;
            return py::str("Header(lat_min={!r}, lat_max={!r}, lon_min={!r}, lon_max={!r}, dlat={!r}, dlon={!r}, "
                           "rows={}, columns={})")
                .format(i.lat_min, i.lat_max, i.lon_min, i.lon_max, i.dlat, i.dlon, i.n_rows, i.n_cols);
        });

    py::class_<py_grid>(m, "Grid",
                        "An open grid file. Opening reads its 72-byte header; nodes are read\n"
                        "as points need them, from a read-only mapping of the file.")
        .def(py::init([](const py::object& path) { return py_grid::open(path_of(path)); }), py::arg("path"),
             "__init__($self, /, path)\n--\n\nOpens the grid file at path (str or os.PathLike). Raises Error 105 (no\n"
             "such file), 72 (a directory), 22 (the system refused it) or 80 (shorter\n"
             "than its header).")
        .def_static("from_bytes", [](const py::object& b) {
                const std::string s = bytes_of(b, "from_bytes");
                std::vector<std::byte> bytes(s.size());
                if (!s.empty()) std::memcpy(bytes.data(), s.data(), s.size());
                return py_grid::from_bytes(std::move(bytes));
            },
            py::arg("data"),
            "from_bytes(data)\n--\n\nA Grid of a grid file's bytes (any bytes-like object), read exactly as the file\n"
            "would be. The bytes are copied. Raises Error 80 below 72 bytes.")
        .def_property_readonly("header", [](const py_grid& g) { return header{g.info()}; },
                               "The decoded header: the six angles (degrees), rows and columns.")
        .def("node", [](py_grid& g, std::int32_t row, std::int32_t col) {
                double v = 0.0;
                {
                    // Waiting for another thread's evaluation must not hold the GIL.
                    py::gil_scoped_release released;
                    std::unique_lock<std::mutex> held = g.lock();
                    v = g.readers(1).front().node(row, col);
                }
                return v == grid::NO_VALUE ? NOT_A_NUMBER : v;
            },
            py::arg("row"), py::arg("col"),
            "node($self, /, row, col)\n--\n\nThe value of node (row, col), rows from 1 at the north, columns from 1\n"
            "at the west; NaN for a node without data. IndexError outside the grid;\n"
            "Error 80 when the node lies past the end of a grid shorter than its\n"
            "header says.")
        .def("evaluate",
             [](py_grid& g, const py::handle& lat, const py::handle& lon, bool rules, const py::object& threads) {
                 return evaluate(g, lat, lon, false, rules, threads);
             },
             py::arg("lat"), py::arg("lon"), py::kw_only(), py::arg("rules") = false,
             py::arg("threads") = py::none(),
             "evaluate($self, /, lat, lon, *, rules=False, threads=None)\n--\n\n"
             "The program's value at each point: lat and lon in radians, arrays of\n"
             "the same shape (or scalars, or anything numpy.asarray takes) of any\n"
             "real dtype. Returns a float64 array of that shape with NaN where the\n"
             "point has no value, bit for bit the program's doubles; with rules=True\n"
             "the pair (values, rules), rules an int8 array of Rule codes.\n\n"
             "Each point stands alone: nothing is carried from one to the next (see\n"
             "read_points for the program's carried latitude). Runs without the GIL,\n"
             "on `threads` threads (default: every processor the process may use)\n"
             "for large arrays; the result does not depend on the count.\n\n"
             "TypeError for a dtype that is not real numbers, ValueError for shapes\n"
             "that differ; Error 80 or 22 when a node a point needs cannot be read.")
        .def("evaluate_degrees",
             [](py_grid& g, const py::handle& lat, const py::handle& lon, bool rules, const py::object& threads) {
                 return evaluate(g, lat, lon, true, rules, threads);
             },
             py::arg("lat"), py::arg("lon"), py::kw_only(), py::arg("rules") = false,
             py::arg("threads") = py::none(),
             "evaluate_degrees($self, /, lat, lon, *, rules=False, threads=None)\n--\n\n"
             "evaluate for points in degrees (north and east positive): each is\n"
             "taken to the radians a point file of it holds (degrees / 57.29577951,\n"
             "the program's own factor), so the value is the one the program writes\n"
             "for that point's line written with 17 significant digits.")
        .def("__repr__", [](const py_grid& g) {
            const grid_info& i = g.info();
            return "<gridinterp.Grid " + std::to_string(i.n_rows) + " x " + std::to_string(i.n_cols) + ">";
        });

    m.def("format_result", &format_result_array, py::arg("values"), py::kw_only(), py::arg("lines") = false,
          "format_result(values, *, lines=False)\n--\n\n"
          "The program's 7-character result field of each value: fixed point, three\n"
          "decimals, the exact decimal value rounded half to even; '*******' for a\n"
          "value that does not fit and for NaN (no value). A numpy array of dtype S7\n"
          "of the values' shape, or with lines=True one bytes object of 9-byte\n"
          "lines (the field and CR LF, in C order), as in the result file.");
    m.def("read_points", [](const py::object& source, py_grid* g) { return read_points(source, g); },
          py::arg("source"), py::arg("grid") = py::none(),
          "read_points(source, grid=None)\n--\n\n"
          "The points of a point file by the program's rules, from a path or from\n"
          "its bytes, as two float64 arrays (radians). A coordinate the text leaves\n"
          "empty (an empty value, a slash) keeps the previous point's; with `grid`,\n"
          "the latitude kept is the one the program carries with that grid (a\n"
          "latitude inside it taken to degrees and back), so that\n"
          "grid.evaluate(*read_points(f, grid)) gives the program's values. An\n"
          "incomplete last point is dropped. Raises Error for malformed text\n"
          "(173, 176, 182, 184, 185), a missing file (105), a directory (72).");
    m.def("run", [](const py::object& folder) {
            const std::string where = path_of(folder);
            run_outcome r;
            {
                py::gil_scoped_release released;
                r = run_in_folder(where);
            }
            return py::make_tuple(r.status, text_of(r.diagnostics));
        },
        py::arg("folder"),
        "run(folder)\n--\n\n"
        "The whole program on ORVEL_da, INPUT.USR and OUTPUT.USR in folder, in\n"
        "this process: the exit status it returns and the diagnostic text it\n"
        "prints (standard error is left alone). Changes no directory.");
}
