// A grid and points that never touch the disk: the grid file's bytes built
// in memory, the points given as text, and a bad point caught as an error.
//
//   memory_grid
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <gridinterp/gridinterp.hpp>

namespace {

// One little-endian 32-bit record, as the grid file stores it.
void put_record(std::vector<std::byte>& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::byte>((u >> (8 * k)) & 0xFF));
}

}  // namespace

int main() {
    // 10..12 N, 20..22 E at 30': 5 x 5 nodes. Each angle is degrees, minutes
    // and seconds x 1,000,000: south, north, west, east, spacings.
    const std::int32_t header[18] = {10, 0, 0, 12, 0, 0, 20, 0, 0, 22, 0, 0, 0, 30, 0, 0, 30, 0};
    std::vector<std::byte> bytes;
    for (std::int32_t v : header) put_record(bytes, v);
    // Nodes row by row from the north, each row from the west: metres x 10,000.
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col) put_record(bytes, 250000 + 1000 * col - 2500 * row);

    gridinterp::grid grid = gridinterp::grid::from_bytes(std::move(bytes));
    const gridinterp::grid_info info = grid.info();
    std::printf("grid %g..%g N, %g..%g E, %d x %d nodes\n", info.lat_min, info.lat_max, info.lon_min,
                info.lon_max, info.n_rows, info.n_cols);

    // 11.25 N 20.75 E, then the same latitude again (empty value) at 21.0 E,
    // then a point north of the grid, then a typing error.
    gridinterp::point_source points = gridinterp::point_source::from_buffer(
        "0.19634954085992501 0.36215581980830613\n"
        ",0.36651914293852672\n"
        "0.22 0.36\n"
        "0.19 0.36x\n");
    double lat = 0.0;
    double lon = 0.0;
    try {
        while (points.read(lat, lon)) {
            const gridinterp::evaluation e = grid.evaluate_with_rule(lat, lon);
            std::printf("%s  %s\n", gridinterp::format_result(e.value).c_str(),
                        gridinterp::rule_name(e.how));
            lat = e.carried_lat;
        }
    } catch (const gridinterp::error& e) {
        std::printf("error %d (severity %c, exit status %d) at unit %d, location %d:\n%s",
                    e.number(), e.severity_letter(), e.severity(), e.unit(), e.location(),
                    e.text().c_str());
    }
    return 0;
}
