// The library's batch evaluation timed on its own, for the Python module's
// benchmark: reads the points as raw float64 radians (native byte order),
// evaluates them RUNS times in one thread, each time into a new result as
// the module's call returns one, and prints the seconds of each run (the
// result's first touch included); the
// values of the last run go to VALUES_OUT, for a check bit for bit.
//
//   bench_batch ORVEL_da LAT_F64 LON_F64 RUNS VALUES_OUT
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gridinterp/gridinterp.hpp>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

std::vector<double> read_doubles(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> v(bytes.size() / sizeof(double));
    if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
    return v;
}

// A new result each time, as the module returns a new numpy array: memory
// from the system whose large pages are asked for, as numpy asks for them,
// first touched by the evaluation.
double* new_result(std::size_t n) {
    void* p = nullptr;
#if defined(__linux__)
    constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;
    const std::size_t bytes = (n * sizeof(double) + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
    p = std::aligned_alloc(LARGE_PAGE, bytes > 0 ? bytes : LARGE_PAGE);
    if (p) ::madvise(p, bytes, MADV_HUGEPAGE);
#else
    p = std::malloc(n > 0 ? n * sizeof(double) : 1);
#endif
    if (!p) throw std::bad_alloc();
    return static_cast<double*>(p);
}

struct result_free {
    void operator()(double* p) const { std::free(p); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_batch ORVEL_da LAT_F64 LON_F64 RUNS VALUES_OUT\n");
        return 2;
    }
    try {
        gridinterp::grid g = gridinterp::grid::open(argv[1]);
        const std::vector<double> lat = read_doubles(argv[2]);
        const std::vector<double> lon = read_doubles(argv[3]);
        if (lat.size() != lon.size()) {
            std::fprintf(stderr, "bench_batch: %zu latitudes, %zu longitudes\n", lat.size(), lon.size());
            return 1;
        }
        const int runs = std::stoi(argv[4]);
        std::unique_ptr<double[], result_free> values;
        for (int r = 0; r < runs; ++r) {
            values.reset();
            const auto t0 = std::chrono::steady_clock::now();
            values.reset(new_result(lat.size()));
            g.evaluate(lat, lon, std::span<double>(values.get(), lat.size()));
            const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
            std::printf("%.6f\n", dt.count());
        }
        std::ofstream out(argv[5], std::ios::binary);
        if (values)
            out.write(reinterpret_cast<const char*>(values.get()),
                      static_cast<std::streamsize>(lat.size() * sizeof(double)));
        return out ? 0 : 1;
    } catch (const gridinterp::error& e) {
        std::fputs(e.text().c_str(), stderr);
        return 1;
    }
}
