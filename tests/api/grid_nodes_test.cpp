// A grid's stored header, its length and its nodes one by one, as a tool
// that inspects or draws the whole grid needs them.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gridinterp/gridinterp.hpp>

#include "support/e2e.hpp"

namespace gridinterp {
namespace {

grid grid_of(const std::string& bytes) {
    const auto* p = reinterpret_cast<const std::byte*>(bytes.data());
    return grid::from_bytes(std::span<const std::byte>(p, bytes.size()));
}

// 2 x 3 nodes over 45..45.5 N, -0.5..0.5 E: the western limit is stored
// with zero degrees and negative minutes.
std::vector<std::int32_t> small_header() {
    return {45, 0, 0, 45, 30, 0, 0, -30, 0, 0, 30, 0, 0, 30, 0, 0, 30, 0};
}

TEST(GridNodes, HeaderAsStoredGeometryLengthAndDecodedNodes) {
    const std::vector<std::int32_t> nodes = {123456, -5, 99999999, 2147483647, 0, -2147483648};
    grid g = grid_of(test::grid_bytes(small_header(), nodes));
    const auto stored = g.header_records();
    EXPECT_EQ(std::vector<std::int32_t>(stored.begin(), stored.end()), small_header());
    const grid_info info = g.info();
    EXPECT_EQ(info.lon_min, -0.5);
    EXPECT_EQ(info.n_rows, 2);
    EXPECT_EQ(info.n_cols, 3);
    EXPECT_EQ(info.tol_lat, 0.001);
    EXPECT_EQ(info.tol_lon, 0.001);
    // The spacing by the program's factor, not by pi/180 (0.0087266462599716477).
    EXPECT_EQ(info.dlat_rad, 0.008726646260441112);
    EXPECT_EQ(info.dlon_rad, 0.008726646260441112);
    EXPECT_EQ(g.file_bytes(), 72u + 4u * 6u);

    // Row 1 is the north row, stored first; a marker of 99999999 or more has no data.
    const double expected[2][3] = {{12.345600000000001, -0.0005, grid::NO_VALUE},
                                   {grid::NO_VALUE, 0.0, -214748.3648}};
    for (int row = 1; row <= 2; ++row)
        for (int col = 1; col <= 3; ++col)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(g.node(row, col)),
                      std::bit_cast<std::uint64_t>(expected[row - 1][col - 1]))
                << "node (" << row << ", " << col << ")";
}

TEST(GridNodes, OutsideTheGridOrPastTheEndOfAShortFile) {
    // Header for 2 x 3 nodes but only four node records, the last one cut to two bytes.
    std::string bytes = test::grid_bytes(small_header(), {1, 2, 3, 0x01020304});
    bytes.resize(bytes.size() - 2);
    grid g = grid_of(bytes);
    EXPECT_EQ(g.file_bytes(), 72u + 14u);
    EXPECT_EQ(g.node(2, 1), 0x0304 * 0.0001);  // the short record's missing bytes read as zero
    try {
        g.node(2, 2);
        FAIL() << "node past the end read";
    } catch (const error& e) {
        EXPECT_EQ(e.number(), 80);
    }
    for (auto [row, col] : {std::pair{0, 1}, {3, 1}, {1, 0}, {1, 4}})
        EXPECT_THROW(g.node(row, col), std::out_of_range) << row << ", " << col;
}

}  // namespace
}  // namespace gridinterp
