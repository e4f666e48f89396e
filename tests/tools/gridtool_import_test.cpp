// gridtool import and export: rasters written here by GDAL (or as text),
// converted by the real tool, and read back through the library.
#ifdef GRIDTOOL_WITH_GDAL

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <gridinterp/gridinterp.hpp>

#include "gridtool/header_angle.hpp"
#include "gridtool/raster_source.hpp"
#include "support/checks.hpp"
#include "support/e2e.hpp"
#include "tools/tool_runs.hpp"

namespace gridinterp {
namespace {

using test::run_result;
using test::scratch_dir;

constexpr double DEG_TO_RAD = 0.017453292520882225;  // the program's factor

using tool_runs::gridtool;
using tool_runs::gridtool_on_terminal;
using tool_runs::inherited_env;

// A raster of nodes: node (r, c) at north - r dlat, west + c dlon.
struct raster {
    int cols = 0, rows = 0;
    double west = 0, north = 0, dlon = 1, dlat = 1;
    std::vector<double> values;  // row by row from the north
    GDALDataType type = GDT_Float32;
    std::optional<double> nodata;
    const char* driver = "GTiff";
    bool point = false;  // pixel-is-point
    bool south_up = false;  // rows stored from the south (a positive pixel height)
    int epsg = 4326;
    double rotation = 0;
    int bands = 1;
};
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"  // rasters are written with designated fields

void write_raster(const std::string& path, const raster& r) {
    GDALAllRegister();
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALDriver* d = GetGDALDriverManager()->GetDriverByName(r.driver);
    ASSERT_NE(d, nullptr);
    std::unique_ptr<GDALDataset> ds(d->Create(path.c_str(), r.cols, r.rows, r.bands, r.type, nullptr));
    ASSERT_NE(ds, nullptr) << CPLGetLastErrorMsg();
    if (r.point) ds->SetMetadataItem(GDALMD_AREA_OR_POINT, GDALMD_AOP_POINT);
    double gt[6] = {r.west - r.dlon / 2, r.dlon, r.rotation, r.north + r.dlat / 2, 0, -r.dlat};
    if (r.south_up) {
        gt[3] = r.north - (r.rows - 0.5) * r.dlat;
        gt[5] = r.dlat;
    }
    ds->SetGeoTransform(gt);
    OGRSpatialReference srs;
    srs.importFromEPSG(r.epsg);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    ds->SetSpatialRef(&srs);
    for (int b = 1; b <= r.bands; ++b) {
        GDALRasterBand* band = ds->GetRasterBand(b);
        if (r.nodata && std::strcmp(r.driver, "GTX") != 0) band->SetNoDataValue(*r.nodata);
        std::vector<double> v = r.values;
        if (r.south_up)
            for (int row = 0; row < r.rows / 2; ++row)
                std::swap_ranges(v.begin() + row * r.cols, v.begin() + (row + 1) * r.cols,
                                 v.begin() + (r.rows - 1 - row) * r.cols);
        ASSERT_EQ(band->RasterIO(GF_Write, 0, 0, r.cols, r.rows, v.data(), r.cols, r.rows, GDT_Float64, 0, 0, nullptr),
                  CE_None);
    }
}

// A small surface with fractional millimetres, some values negative.
std::vector<double> surface(int cols, int rows) {
    std::vector<double> v;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) v.push_back(40.0 + 3.1 * std::sin(0.7 * c) - 1.7 * r + 0.00123 * c * r - 10.0 * (c == 0));
    return v;
}

std::array<std::int32_t, 18> header_of(const std::string& bytes) {
    grid g = grid::from_bytes(std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
    return g.header_records();
}

grid grid_of(const std::string& bytes) {
    return grid::from_bytes(std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
}

// Node values read back through the library equal GDAL's own reading of
// the source, found by position, rounded to 0.1 mm with ties away from zero.
TEST(GridtoolImport, EveryNodeIsGdalsValueRounded) {
    scratch_dir dir;
    raster r{.cols = 9, .rows = 7, .west = -2.5, .north = 46.25, .dlon = 0.25, .dlat = 0.125};
    r.values = surface(r.cols, r.rows);
    r.values[12] = -88.5;
    r.nodata = -88.5;
    r.values[20] = NAN;
    write_raster((dir.path() / "s.tif").string(), r);
    const run_result imp = gridtool(dir, {"import", "s.tif", "-o", "ORVEL_da"});
    ASSERT_EQ(imp.status, 0) << imp.err;
    EXPECT_EQ(imp.err, "");  // no progress bar: standard error is no terminal
    EXPECT_NE(imp.out.find("missing nodes: 2\n"), std::string::npos) << imp.out;
    EXPECT_NE(imp.out.find("repeated or added: nothing\n"), std::string::npos) << imp.out;

    std::unique_ptr<GDALDataset> ds(GDALDataset::Open((dir.path() / "s.tif").c_str(), GDAL_OF_RASTER));
    ASSERT_NE(ds, nullptr);
    double gt[6], inv[6];
    ds->GetGeoTransform(gt);
    ASSERT_TRUE(GDALInvGeoTransform(gt, inv));
    grid g = grid::open((dir.path() / "ORVEL_da").string());
    const grid_info info = g.info();
    ASSERT_EQ(info.n_rows, 7);
    ASSERT_EQ(info.n_cols, 9);
    EXPECT_EQ(info.lat_max, 46.25);
    EXPECT_EQ(info.lon_min, -2.5);
    for (int row = 1; row <= info.n_rows; ++row)
        for (int col = 1; col <= info.n_cols; ++col) {
            const double lat = 46.25 - (row - 1) * 0.125, lon = -2.5 + (col - 1) * 0.25;
            double px = 0, py = 0;
            GDALApplyGeoTransform(inv, lon, lat, &px, &py);
            float v = 0;
            ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Read, static_cast<int>(px), static_cast<int>(py), 1, 1, &v, 1,
                                                     1, GDT_Float32, 0, 0, nullptr),
                      CE_None);
            const double want = std::isnan(v) || v == -88.5f ? grid::NO_VALUE
                                                             : static_cast<double>(std::lround(v * 10000.0)) * 0.0001;
            EXPECT_EQ(g.node(row, col), want) << row << "," << col;
        }
}

// The bar shows on a terminal only, and never reaches the summary.
TEST(GridtoolImport, ProgressBarOnlyOnATerminal) {
    scratch_dir dir;
    raster r{.cols = 40, .rows = 300, .west = 5, .north = 47, .dlon = 0.25, .dlat = 0.125};
    r.values = surface(r.cols, r.rows);
    write_raster((dir.path() / "s.tif").string(), r);
    const run_result shown = gridtool_on_terminal(dir, {"import", "s.tif", "-o", "ORVEL_da"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.err.find("] 100%  300 of 300 rows"), std::string::npos) << shown.err;
    EXPECT_EQ(shown.err.back(), '\r');  // the line is cleared at the end
    const run_result piped = gridtool(dir, {"import", "s.tif", "-o", "ORVEL_da"});
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(shown.out, piped.out);
    EXPECT_EQ(gridtool_on_terminal(dir, {"import", "--no-progress", "s.tif", "-o", "ORVEL_da"}).err, "");
}

// Ties of the 0.1 mm rounding go away from zero; --scale converts units.
TEST(GridtoolImport, ScaleAndTiesAwayFromZero) {
    scratch_dir dir;
    raster r{.cols = 4, .rows = 2, .west = 10, .north = 50, .values = {1, -1, 2, -3, 20000, -20000, 0, 7},
             .type = GDT_Int16};
    write_raster((dir.path() / "s.tif").string(), r);
    // 0.00005 m per unit: 1 unit is 0.5 record, exactly a tie.
    const run_result imp = gridtool(dir, {"import", "s.tif", "-o", "ORVEL_da", "--scale", "0.00005"});
    ASSERT_EQ(imp.status, 0) << imp.err;
    grid g = grid::open((dir.path() / "ORVEL_da").string());
    const std::array<double, 8> want = {1, -1, 1, -2, 10000, -10000, 0, 4};
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_EQ(g.node(1 + static_cast<int>(k / 4), 1 + static_cast<int>(k % 4)), want[k] * 0.0001) << k;
    EXPECT_NE(imp.out.find("largest rounding: 0.00005 m"), std::string::npos) << imp.out;
}

// PGM (Offset + Scale x pixel, 0 E eastwards, no closing column), GTX and
// GeoTIFF of the same global model give the same grid file.
TEST(GridtoolImport, SameModelFromPgmGtxAndGeoTiff) {
    scratch_dir dir;
    const int cols = 36, rows = 19;  // 10 degrees
    std::vector<int> pixels;
    std::vector<double> values;
    for (int k = 0; k < cols * rows; ++k) {
        pixels.push_back((k * 7919) % 65536);
        values.push_back(-108.0 + 0.003 * pixels.back());
    }
    std::string pgm = "P5\n# Geoid file in PGM format\n# Offset -108\n# Scale 0.003\n# Origin\n# 90N 0E\n" +
                      std::to_string(cols) + " " + std::to_string(rows) + "\n65535\n";
    for (const int p : pixels) {
        pgm += static_cast<char>(p >> 8);
        pgm += static_cast<char>(p & 0xff);
    }
    dir.write("m.pgm", pgm);
    raster r{.cols = cols, .rows = rows, .west = 0, .north = 90, .dlon = 10, .dlat = 10, .values = values};
    write_raster((dir.path() / "m.tif").string(), r);
    r.driver = "GTX";
    write_raster((dir.path() / "m.gtx").string(), r);

    for (const char* src : {"m.pgm", "m.gtx", "m.tif"}) {
        const run_result imp = gridtool(dir, {"import", src, "-o", std::string(src) + ".da"});
        ASSERT_EQ(imp.status, 0) << src << ": " << imp.err;
        EXPECT_NE(imp.out.find("the closing column at 360 repeated from 0"), std::string::npos) << imp.out;
    }
    const std::string from_pgm = dir.read("m.pgm.da");
    EXPECT_EQ(from_pgm.size(), 72u + 4u * 19u * 37u);
    EXPECT_EQ(dir.read("m.gtx.da"), from_pgm);
    EXPECT_EQ(dir.read("m.tif.da"), from_pgm);
    grid g = grid_of(from_pgm);
    EXPECT_EQ(g.node(1, 37), g.node(1, 1));
    EXPECT_EQ(g.node(2, 2), std::round((-108.0 + 0.003 * pixels[37]) * 10000.0) * 0.0001);
}

// A pixel-is-point GeoTIFF ties its first node to its corner coordinate; one
// pixel-is-area of the same nodes has it half a pixel inside, and one stored
// from the south has its first row last: the same file from all three.
TEST(GridtoolImport, PixelIsPointAndPixelIsAreaOfTheSameNodes) {
    scratch_dir dir;
    raster r{.cols = 6, .rows = 5, .west = -0.75, .north = 0.5, .dlon = 0.25, .dlat = 0.25};
    r.values = surface(r.cols, r.rows);
    write_raster((dir.path() / "area.tif").string(), r);
    r.point = true;
    write_raster((dir.path() / "point.tif").string(), r);
    r.point = false;
    r.south_up = true;
    write_raster((dir.path() / "south_up.tif").string(), r);
    {
        // The point file really holds the node as its tie point.
        CPLSetConfigOption("GTIFF_POINT_GEO_IGNORE", "TRUE");
        std::unique_ptr<GDALDataset> ds(GDALDataset::Open((dir.path() / "point.tif").c_str(), GDAL_OF_RASTER));
        CPLSetConfigOption("GTIFF_POINT_GEO_IGNORE", nullptr);
        double gt[6];
        ds->GetGeoTransform(gt);
        EXPECT_EQ(gt[0], -0.75);
        EXPECT_EQ(gt[3], 0.5);
        std::unique_ptr<GDALDataset> up(GDALDataset::Open((dir.path() / "south_up.tif").c_str(), GDAL_OF_RASTER));
        up->GetGeoTransform(gt);
        EXPECT_EQ(gt[5], 0.25);  // really stored from the south
    }
    for (const char* src : {"area.tif", "point.tif", "south_up.tif"}) {
        const run_result imp = gridtool(dir, {"import", src, "-o", std::string(src) + ".da"});
        ASSERT_EQ(imp.status, 0) << imp.err;
    }
    const std::string area = dir.read("area.tif.da");
    EXPECT_EQ(dir.read("point.tif.da"), area);
    EXPECT_EQ(dir.read("south_up.tif.da"), area);
    // -0.75 and -0.5 by the sign rule: the sign on the minutes when the degrees are 0.
    const auto h = header_of(area);
    EXPECT_EQ((std::array{h[0], h[1], h[2]}), (std::array{0, -30, 0}));     // lat_min -0.5
    EXPECT_EQ((std::array{h[6], h[7], h[8]}), (std::array{0, -45, 0}));     // lon_min -0.75
    EXPECT_EQ((std::array{h[12], h[13], h[14]}), (std::array{0, 15, 0}));   // dlat
}

// Export then import gives back the grid file byte for byte.
TEST(GridtoolExport, RoundTripsByteForByte) {
    scratch_dir dir;
    raster r{.cols = 8, .rows = 6, .west = -1.5, .north = -44.0, .dlon = 1.0 / 60, .dlat = 1.0 / 120};
    r.values = surface(r.cols, r.rows);
    r.values[9] = NAN;
    r.type = GDT_Float64;
    write_raster((dir.path() / "s.tif").string(), r);
    ASSERT_EQ(gridtool(dir, {"import", "s.tif", "-o", "ORVEL_da"}).status, 0);
    const std::string original = dir.read("ORVEL_da");
    const auto h = header_of(original);
    EXPECT_EQ((std::array{h[15], h[16], h[17]}), (std::array{0, 1, 0}));  // 1' exactly, from 1/60 degree
    EXPECT_EQ((std::array{h[3], h[4], h[5]}), (std::array{-44, 0, 0}));

    struct export_case {
        const char* file;
        std::vector<std::string> extra;
    };
    const export_case cases[] = {{"f32.tif", {}}, {"f64.tif", {"--double"}}, {"g.gtx", {}}, {"g.grd", {"--format", "GTiff"}}};
    for (const export_case& c : cases) {
        std::vector<std::string> args = {"export", "ORVEL_da", "-o", c.file};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const run_result exp = gridtool(dir, args);
        ASSERT_EQ(exp.status, 0) << c.file << ": " << exp.err;
        const run_result imp = gridtool(dir, {"import", c.file, "-o", std::string(c.file) + ".da"});
        ASSERT_EQ(imp.status, 0) << c.file << ": " << imp.err;
        EXPECT_EQ(dir.read(std::string(c.file) + ".da"), original) << c.file;
    }
    std::unique_ptr<GDALDataset> ds(GDALDataset::Open((dir.path() / "f32.tif").c_str(), GDAL_OF_RASTER));
    ASSERT_NE(ds, nullptr);
    EXPECT_STREQ(ds->GetMetadataItem(GDALMD_AREA_OR_POINT), GDALMD_AOP_POINT);
    EXPECT_STREQ(ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"), "DEFLATE");
    EXPECT_EQ(ds->GetRasterBand(1)->GetRasterDataType(), GDT_Float32);
    int has = 0;
    EXPECT_TRUE(std::isnan(ds->GetRasterBand(1)->GetNoDataValue(&has)) && has);
    EXPECT_STREQ(ds->GetSpatialRef()->GetAuthorityCode(nullptr), "4326");
}

// A value Float32 cannot hold to 0.1 mm is refused with its node; Float64 keeps it.
TEST(GridtoolExport, Float32RefusesWhatItCannotGiveBack) {
    scratch_dir dir;
    raster r{.cols = 3, .rows = 3, .west = 5, .north = 47, .values = {1, 2, 3, 4, 5000.1234, 6, 7, 8, 9},
             .type = GDT_Float64};
    write_raster((dir.path() / "s.tif").string(), r);
    ASSERT_EQ(gridtool(dir, {"import", "s.tif", "-o", "ORVEL_da"}).status, 0);
    for (const char* out : {"o.tif", "o.gtx"}) {
        const run_result exp = gridtool(dir, {"export", "ORVEL_da", "-o", out});
        EXPECT_EQ(exp.status, 1);
        EXPECT_NE(exp.err.find("the node at latitude 46, longitude 6 (row 2, column 2) holds 5000.1234"),
                  std::string::npos)
            << exp.err;
        EXPECT_FALSE(dir.exists(out));
    }
    ASSERT_EQ(gridtool(dir, {"export", "ORVEL_da", "-o", "o.tif", "--double"}).status, 0);
    ASSERT_EQ(gridtool(dir, {"import", "o.tif", "-o", "back"}).status, 0);
    EXPECT_EQ(dir.read("back"), dir.read("ORVEL_da"));
}

// A NOAA .bin geoid grid stores its rows from the south and its longitudes
// east of 180 as they are: the grid file has the north row first.
TEST(GridtoolImport, NoaaBinRowsFromTheSouth) {
    scratch_dir dir;
    std::string bin(4 * 8 + 3 * 4, '\0');
    const double head[4] = {44.5, 285.0, 0.25, 0.5};  // south, west, dlat, dlon
    const std::int32_t counts[3] = {3, 4, 1};          // rows, columns, Float32
    std::memcpy(bin.data(), head, sizeof head);
    std::memcpy(bin.data() + sizeof head, counts, sizeof counts);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            const float v = static_cast<float>(10 * r + c) + 0.25f;
            bin.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
    dir.write("g.bin", bin);
    const run_result imp = gridtool(dir, {"import", "g.bin", "-o", "ORVEL_da"});
    ASSERT_EQ(imp.status, 0) << imp.err;
    grid g = grid::open((dir.path() / "ORVEL_da").string());
    EXPECT_EQ(g.info().lat_max, 45.0);
    EXPECT_EQ(g.info().lon_min, 285.0);
    EXPECT_EQ(g.node(1, 1), 202500 * 0.0001);
    EXPECT_EQ(g.node(3, 4), 32500 * 0.0001);
}

// ISG 2.0 with its nodes on the header's limits, in decimal degrees and in
// degrees, minutes and seconds, with no-data nodes: GDAL refuses both
// headers, gridtool's own reader takes them.
TEST(GridtoolImport, IsgInDegreesAndInDms) {
    scratch_dir dir;
    const auto isg = [](bool dms) {
        const auto a = [&](const char* deg, const char* d) { return std::string(dms ? d : deg); };
        return "a model for the tests\nbegin_of_head ================================================\n"
               "model name     : TEST\ndata type      : geoid\ndata units     : meters\ndata format    : grid\n"
               "data ordering  : N-to-S, W-to-E\nref ellipsoid  : GRS80\ncoord type     : geodetic\n"
               "coord units    : " + a("deg", "dms") + "\n"
               "lat min        : " + a("  44.500000", "  44\xc2\xb0" "30'00\"") + "\n"
               "lat max        : " + a("  45.000000", "  45\xc2\xb0" "00'00\"") + "\n"
               "lon min        : " + a("  -0.750000", "  -0\xc2\xb0" "45'00\"") + "\n"
               "lon max        : " + a("   0.250000", "   0\xc2\xb0" "15'00\"") + "\n"
               "delta lat      : " + a("   0.250000", "   0\xc2\xb0" "15'00\"") + "\n"
               "delta lon      : " + a("   0.250000", "   0\xc2\xb0" "15'00\"") + "\n"
               "nrows          :          3\nncols          :          5\nnodata         :  -9999.0000\n"
               "ISG format     :        2.0\nend_of_head ==================================================\n"
               "  47.1234   47.2234   47.3234   47.4234   47.5234\n"
               "  46.1234 -9999.0000  46.3234   46.4234   46.5234\n"
               "  45.1234   45.2234   45.3234   45.4234  -45.5235\n";
    };
    dir.write("deg.isg", isg(false));
    dir.write("dms.isg", isg(true));
    const run_result deg = gridtool(dir, {"import", "deg.isg", "-o", "deg.da"});
    ASSERT_EQ(deg.status, 0) << deg.err;
    const run_result dms = gridtool(dir, {"import", "dms.isg", "-o", "dms.da"});
    ASSERT_EQ(dms.status, 0) << dms.err;
    EXPECT_NE(dms.out.find("read by gridtool"), std::string::npos) << dms.out;
    EXPECT_EQ(dir.read("dms.da"), dir.read("deg.da"));
    grid g = grid_of(dir.read("dms.da"));
    ASSERT_EQ(g.info().n_rows, 3);
    ASSERT_EQ(g.info().n_cols, 5);
    EXPECT_EQ(g.node(1, 1), 471234 * 0.0001);
    EXPECT_EQ(g.node(2, 2), grid::NO_VALUE);
    EXPECT_EQ(g.node(3, 5), -455235 * 0.0001);
    const auto h = header_of(dir.read("dms.da"));
    EXPECT_EQ((std::array{h[6], h[7], h[8]}), (std::array{0, -45, 0}));
    EXPECT_NE(deg.out.find("missing nodes: 1\n"), std::string::npos) << deg.out;
    EXPECT_NE(deg.out.find("read by gridtool"), std::string::npos) << deg.out;
}

// A cell-registered ISG header (limits a whole number of rows apart), which
// GDAL reads: the own reader agrees with it node for node.
TEST(GridtoolImport, IsgReaderAgreesWithGdalWhereGdalReads) {
    scratch_dir dir;
    dir.write("c.isg",
              "begin_of_head ====\nmodel name     : TEST\ncoord units    : deg\nlat min        :  44.500000\n"
              "lat max        :  45.250000\nlon min        :  -1.000000\nlon max        :   0.250000\n"
              "delta lat      :   0.250000\ndelta lon      :   0.250000\nnrows          :   3\nncols          :   5\n"
              "nodata         :  -9999.0000\nISG format     :  2.0\nend_of_head ====\n"
              " 1.5 2.25 -3.125 4 5\n 6 -9999.0000 8 9 10.0625\n 11 12 13 14 -15.5\n");
    const std::string path = (dir.path() / "c.isg").string();
    const auto own = tool::open_isg(path);
    const auto by_gdal = tool::open_gdal(path, 0);
    for (const tool::raster_layout* l : {&own->layout(), &by_gdal->layout()}) {
        EXPECT_EQ(l->rows, 3);
        EXPECT_EQ(l->cols, 5);
        EXPECT_EQ(l->north, 45.125);
        EXPECT_EQ(l->west, -0.875);
        EXPECT_EQ(l->dlat, 0.25);
    }
    EXPECT_EQ(by_gdal->layout().format, "ISG");
    for (int r = 0; r < 3; ++r) {
        std::vector<double> a(5), b(5);
        own->next_row(a);
        by_gdal->next_row(b);
        for (std::size_t c = 0; c < 5; ++c)
            EXPECT_TRUE(a[c] == b[c] || (std::isnan(a[c]) && std::isnan(b[c]))) << r << "," << c << ": " << a[c] << " " << b[c];
    }
}

// Every refusal names the value at fault, exits 1 or 2 and leaves no file.
TEST(GridtoolImport, RefusalsNameTheValue) {
    scratch_dir dir;
    raster base{.cols = 5, .rows = 4, .west = 5, .north = 47, .dlon = 0.5, .dlat = 0.5};
    base.values = surface(base.cols, base.rows);
    struct refusal {
        const char* name;
        raster r;
        std::vector<std::string> extra;
        int status;
        const char* message;
    };
    raster rotated = base, projected = base, bands = base, inexact = base, huge = base, marker = base, global = base;
    rotated.rotation = 0.01;
    projected.epsg = 3857;
    bands.bands = 2;
    inexact.dlon = 0.1234567891;
    huge.values[6] = 1e6;
    marker.values[7] = 9999.99995;
    const refusal cases[] = {
        {"rotated", rotated, {}, 1, "its geotransform is rotated or sheared (row rotation 0.01"},
        {"projected", projected, {}, 1, "(WGS 84 / Pseudo-Mercator) is not geographic latitude/longitude"},
        {"bands", bands, {}, 2, "has 2 bands: choose one with --band"},
        {"band3", bands, {"--band", "3"}, 2, "--band 3: band3.tif has 2 bands"},
        {"inexact", inexact, {}, 1, "the longitude spacing 0.1234567891 degrees cannot be written exactly"},
        {"huge", huge, {}, 1, "the node at latitude 46.5, longitude 5.5 (row 2, column 2) holds 1000000 m, which x 10,000 is 10000000000"},
        {"marker", marker, {}, 1, "(row 2, column 3) holds 9999.99995 m, which x 10,000 is 100000000: a grid file holds only -2147483648 to 99999998"},
        {"lonrange", base, {"--lon-range", "5.25:6"}, 2, "--lon-range 5.25:6: 5.25 (5°15') is not a node longitude (nodes every 0.5 (0°30') degrees from 5)"},
        {"outside", base, {"--lon-range", "4:6"}, 2, "the grid is not global and covers only 5 to 7"},
        {"poles", base, {"--pole-rows"}, 2, "is not a global grid"},
    };
    for (const refusal& c : cases) {
        const std::string src = std::string(c.name) + ".tif";
        raster r = c.r;
        if (std::strcmp(c.name, "marker") == 0 || std::strcmp(c.name, "huge") == 0) r.type = GDT_Float64;
        write_raster((dir.path() / src).string(), r);
        std::vector<std::string> args = {"import", src, "-o", "ORVEL_da"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const run_result imp = gridtool(dir, args);
        EXPECT_EQ(imp.status, c.status) << c.name << ": " << imp.err;
        EXPECT_NE(imp.err.find(c.message), std::string::npos) << c.name << ": " << imp.err;
        EXPECT_EQ(imp.err.find('\n'), imp.err.size() - 1) << c.name << ": one line: " << imp.err;
        EXPECT_FALSE(dir.exists("ORVEL_da")) << c.name;
        EXPECT_FALSE(dir.exists("ORVEL_da.part")) << c.name;
    }
}

// On a global grid, --lon-range gives -74 and 286 the same value and
// --pole-rows makes a point at 89.9 N bicubic.
TEST(GridtoolImport, LonRangeAndPoleRowsOnAGlobalGrid) {
    scratch_dir dir;
    raster r{.cols = 36, .rows = 19, .west = -180, .north = 90, .dlon = 10, .dlat = 10};
    r.values = surface(r.cols, r.rows);
    write_raster((dir.path() / "g.tif").string(), r);
    ASSERT_EQ(gridtool(dir, {"import", "g.tif", "-o", "plain"}).status, 0);
    const run_result wide = gridtool(dir, {"import", "g.tif", "-o", "wide", "--lon-range", "-190:370", "--pole-rows"});
    ASSERT_EQ(wide.status, 0) << wide.err;
    EXPECT_NE(wide.out.find("2 rows north of the north pole"), std::string::npos) << wide.out;

    grid plain = grid::open((dir.path() / "plain").string());
    grid g = grid::open((dir.path() / "wide").string());
    EXPECT_EQ(plain.info().n_cols, 37);  // the closing column
    EXPECT_EQ(g.info().n_cols, 57);
    EXPECT_EQ(g.info().n_rows, 23);
    const double lat = 40.7 * DEG_TO_RAD;
    EXPECT_EQ(plain.evaluate_with_rule(lat, 286 * DEG_TO_RAD).how, rule::outside);
    const evaluation west = g.evaluate_with_rule(lat, -74 * DEG_TO_RAD), east = g.evaluate_with_rule(lat, 286 * DEG_TO_RAD);
    EXPECT_EQ(west.how, rule::bicubic);
    EXPECT_EQ(east.how, rule::bicubic);
    EXPECT_NEAR(west.value, east.value, 1e-9);
    EXPECT_EQ(format_result(west.value), format_result(east.value));
    EXPECT_EQ(west.value, plain.evaluate(lat, -74 * DEG_TO_RAD));

    EXPECT_EQ(plain.evaluate_with_rule(89.9 * DEG_TO_RAD, 15 * DEG_TO_RAD).how, rule::bilinear);
    EXPECT_EQ(g.evaluate_with_rule(89.9 * DEG_TO_RAD, 15 * DEG_TO_RAD).how, rule::bicubic);
    EXPECT_EQ(g.evaluate_with_rule(-89.9 * DEG_TO_RAD, 15 * DEG_TO_RAD).how, rule::bicubic);
    // Beyond the pole: the row as far on the other side, 180 degrees away.
    EXPECT_EQ(g.node(1, 2), plain.node(3, 19));   // 110 N, -180 is 70 N, 0
    EXPECT_EQ(g.node(23, 2), plain.node(17, 19)); // 110 S
}

// A 233 MB global grid (2' spacing) streams through import and export in
// memory far below its size, and comes back byte for byte.
TEST(GridtoolImportHeavy, LargeGridInFlatMemory) {
    SKIP_UNLESS_HEAVY();
    scratch_dir dir;
    const int cols = 10800, rows = 5401;  // GTX style: no closing column
    {
        GDALAllRegister();
        std::unique_ptr<GDALDataset> ds(GetGDALDriverManager()->GetDriverByName("GTX")->Create(
            (dir.path() / "big.gtx").c_str(), cols, rows, 1, GDT_Float32, nullptr));
        ASSERT_NE(ds, nullptr);
        double gt[6] = {-180 - 1.0 / 60, 1.0 / 30, 0, 90 + 1.0 / 60, 0, -1.0 / 30};
        ds->SetGeoTransform(gt);
        std::vector<float> row(static_cast<std::size_t>(cols));
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) row[static_cast<std::size_t>(c)] = static_cast<float>(30 * std::sin(r * 0.001 + c * 0.0003));
            ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, r, cols, 1, row.data(), cols, 1, GDT_Float32, 0, 0,
                                                     nullptr),
                      CE_None);
        }
    }
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), GRIDTOOL_EXE);
        test::child_process tool(dir, args, {.env = inherited_env()});
        const run_result r = tool.wait();
        EXPECT_EQ(r.status, 0) << r.err;
        return tool.peak_rss_kb();
    };
    // GDAL's libraries alone take about 55 MB.
    constexpr long LIMIT_KB = 150 * 1024;
    EXPECT_LT(run({"import", "big.gtx", "-o", "ORVEL_da"}), LIMIT_KB);
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "ORVEL_da"), 72u + 4u * rows * (cols + 1));
    EXPECT_LT(run({"export", "ORVEL_da", "-o", "out.tif"}), LIMIT_KB);
    EXPECT_LT(run({"import", "out.tif", "-o", "back"}), LIMIT_KB);
    EXPECT_TRUE(dir.read("back") == dir.read("ORVEL_da"));
}

}  // namespace
}  // namespace gridinterp

#endif
