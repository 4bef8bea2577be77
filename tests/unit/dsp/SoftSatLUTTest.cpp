/*
 * Checks tables that give a waveshaper's residual over x, loaded from JSON into a left and a right
 * slot and read by linear interpolation. Inputs past an end take that end's residual, while NaN
 * and infinity give 0, as does a lookup before any load. The tests use the embedded tables, a
 * small table worked out by hand, texts that must be refused, and a binary search as the yardstick
 * for finding the segment. A refused text leaves the slot's earlier table in use.
 */
#include "dsp/SoftSatLUT.h"

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

using korvid::SoftSatLUT;
using nlohmann::json;

namespace
{

// The name is passed on unchanged, so callers give it with underscores already in place. An absent
// resource gives an empty string, which then fails to load.
std::string resource (const char* name)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (name, size);
    return data != nullptr ? std::string (data, (size_t) size) : std::string();
}

// x from -1 to 1 in 4 steps, residual = 0.1 x^2 - 0.05 x on left, twice that on right.
json smallTable (double scale)
{
    // At scale 1 the residuals come to 0.15, 0.05, 0, 0 and 0.05.
    json d;
    d["format"] = "standard_static_waveshaper_1d";
    d["label"] = "test";
    d["x_axis"] = { -1.0, -0.5, 0.0, 0.5, 1.0 };
    json r = json::array();
    for (double x : { -1.0, -0.5, 0.0, 0.5, 1.0 })
        r.push_back (scale * (0.1 * x * x - 0.05 * x));
    d["residual"] = r;
    return d;
}

} // namespace

TEST (SoftSatLUT, ShippedTablesGiveTheMeasuredResiduals)
{
    SoftSatLUT lut;
    ASSERT_TRUE (lut.loadFromJsonString (resource ("LineIn_L_lut_json"), SoftSatLUT::L));
    ASSERT_TRUE (lut.loadFromJsonString (resource ("LineIn_R_lut_json"), SoftSatLUT::R));

    const auto& t = lut.table (SoftSatLUT::L);
    EXPECT_EQ (t.x.size(), 4097u);
    EXPECT_EQ (t.maxAbs, 1.0);

    for (auto ch : { SoftSatLUT::L, SoftSatLUT::R })
    {
        // One expected value serves both channels and all three widths, so the left and right
        // tables have to agree at these inputs.
        for (double width : { 0.0, 0.3, 1.0 })
        {
            EXPECT_NEAR (lut.lookupResidual (0.5, ch, width), -0.0008056, 5e-8);
            EXPECT_NEAR (lut.lookupResidual (-0.5, ch, width), 0.0003116, 5e-8);
            EXPECT_NEAR (lut.lookupResidual (2.0, ch, width), 0.0015220, 5e-8);
            EXPECT_EQ (lut.lookupResidual (-7.0, ch, width), t.residual.front());
            EXPECT_EQ (lut.lookupResidual (0.0, ch, width), 0.0);
        }
    }
    EXPECT_NEAR (t.residual.front(), -0.003387, 5e-7);
    // NaN fails every ordered comparison, so clamping alone would not stop it.
    EXPECT_EQ (lut.lookupResidual (std::numeric_limits<double>::quiet_NaN(), SoftSatLUT::L, 1.0), 0.0);
}

TEST (SoftSatLUT, InterpolatesClampsAndBlends)
{
    SoftSatLUT lut;
    EXPECT_EQ (lut.lookupResidual (0.3, SoftSatLUT::L, 1.0), 0.0); // nothing loaded

    ASSERT_TRUE (lut.loadFromJsonString (smallTable (1.0).dump(), SoftSatLUT::L));
    // Only the left table: the right channel reads 0 for its own table.
    const double l25 = 0.5 * (0.0 + (0.1 * 0.25 - 0.025));
    EXPECT_NEAR (SoftSatLUT::lookupSampledResidual (0.25, lut.table (SoftSatLUT::L)), l25, 1e-15);
    EXPECT_NEAR (lut.lookupResidual (0.25, SoftSatLUT::R, 1.0), 0.0, 1e-15);
    EXPECT_NEAR (lut.lookupResidual (0.25, SoftSatLUT::R, 0.0), 0.5 * l25, 1e-15);

    ASSERT_TRUE (lut.loadFromJsonString (smallTable (2.0).dump(), SoftSatLUT::R));
    const double rL = l25, rR = 2.0 * l25, mid = 0.5 * (rL + rR);
    EXPECT_NEAR (lut.lookupResidual (0.25, SoftSatLUT::L, 1.0), rL, 1e-15);
    EXPECT_NEAR (lut.lookupResidual (0.25, SoftSatLUT::R, 1.0), rR, 1e-15);
    EXPECT_NEAR (lut.lookupResidual (0.25, SoftSatLUT::L, 0.0), mid, 1e-15);
    EXPECT_NEAR (lut.lookupResidual (0.25, SoftSatLUT::R, 0.0), mid, 1e-15);
    EXPECT_NEAR (lut.lookupResidual (0.25, SoftSatLUT::R, 0.5), mid + 0.5 * (rR - mid), 1e-15);

    // Exactly on points and beyond the ends.
    EXPECT_NEAR (lut.lookupResidual (-0.5, SoftSatLUT::L, 1.0), 0.025 + 0.025, 1e-15);
    // At the last point the residual is 0.1 - 0.05 = 0.05, and it is held beyond. Extending the
    // last segment, with its slope of 0.1, would give 0.25 at x = 3.
    EXPECT_NEAR (lut.lookupResidual (1.0, SoftSatLUT::L, 1.0), 0.05, 1e-15);
    EXPECT_NEAR (lut.lookupResidual (3.0, SoftSatLUT::L, 1.0), 0.05, 1e-15);
    EXPECT_NEAR (lut.lookupResidual (-3.0, SoftSatLUT::L, 1.0), 0.15, 1e-15);
    // Infinity isn't clamped like a large input: it gives 0, not the end's 0.05.
    EXPECT_EQ (lut.lookupResidual (std::numeric_limits<double>::infinity(), SoftSatLUT::L, 1.0), 0.0);
}

TEST (SoftSatLUT, RejectsMalformedResources)
{
    struct Case
    {
        const char* name;
        std::string text;
    };

    // Each case changes a fresh valid table, so a refusal can be traced to that change.
    auto mutate = [] (auto fn) {
        auto d = smallTable (1.0);
        fn (d);
        return d.dump();
    };
    // clang-format off
    const std::vector<Case> cases {
        { "format without _1d", mutate ([] (json& d) { d["format"] = "standard_static_waveshaper"; }) },
        { "no format", mutate ([] (json& d) { d.erase ("format"); }) },
        { "format not text", mutate ([] (json& d) { d["format"] = 1; }) },
        { "x_axis of 1", mutate ([] (json& d) { d["x_axis"] = { 0.5 }; d["residual"] = { 0.0 }; }) },
        { "10 against 11", mutate ([] (json& d) { d["x_axis"] = json::array(); d["residual"] = json::array(); for (int i = 0; i < 11; ++i) { if (i < 10) d["x_axis"].push_back (i - 5); d["residual"].push_back (0.0); } }) },
        { "no residual", mutate ([] (json& d) { d.erase ("residual"); }) },
        { "text in x_axis", mutate ([] (json& d) { d["x_axis"][2] = "0"; }) },
        { "bool in residual", mutate ([] (json& d) { d["residual"][2] = true; }) },
        { "x_axis not increasing", mutate ([] (json& d) { d["x_axis"][2] = -0.75; }) },
        { "all zero x", mutate ([] (json& d) { d["x_axis"] = { 0.0, 0.0 }; d["residual"] = { 0.0, 0.0 }; }) },
        { "not json", "{\"format\": " },
        { "array root", "[1,2,3]" },
    };
    // clang-format on

    SoftSatLUT lut;
    // A valid table goes in first, so that a refused text has something it could damage.
    ASSERT_TRUE (lut.loadFromJsonString (smallTable (1.0).dump(), SoftSatLUT::L));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (lut.loadFromJsonString (c.text, SoftSatLUT::L));
        // The table that was there keeps working.
        EXPECT_NEAR (lut.lookupResidual (1.0, SoftSatLUT::L, 1.0), 0.05, 1e-15);
    }
}

// The segment guess must land on the segment a binary search finds, for even and uneven
// tables alike.
TEST (SoftSatLUT, SegmentGuessMatchesTheSearch)
{
    using korvid::SoftSatLUT;
    const auto reference = [] (double x, const SoftSatLUT::LUTTable& t) {
        if (x <= t.x.front())
            return t.residual.front();
        if (x >= t.x.back())
            return t.residual.back();
        // upper_bound finds the first point above x, and the point before it starts the segment.
        // For x = 0.25 on the points -1, -0.5, 0, 0.5 and 1 it finds index 3, so i is 2. The two
        // end checks keep i + 1 inside the table.
        const size_t i = (size_t) (std::upper_bound (t.x.begin(), t.x.end(), x) - t.x.begin()) - 1;
        // The results are compared exactly, so the order of operations matters here: another form
        // of the same formula may round differently.
        return t.residual[i] + (t.residual[i + 1] - t.residual[i]) * (x - t.x[i]) / (t.x[i + 1] - t.x[i]);
    };

    SoftSatLUT::LUTTable even, uneven;
    for (int i = 0; i <= 4096; ++i)
    {
        even.x.push_back (-1.0 + i / 2048.0);
        even.residual.push_back (std::sin (3.0 * even.x.back()));
    }
    for (int i = 0; i <= 300; ++i)
    {
        const double u = -1.0 + 2.0 * i / 300.0;
        // Cubing crowds the points around 0. The segments there are about 0.0000003 wide and the
        // last one about 0.02, so a guess based on even steps lands far from the right segment.
        uneven.x.push_back (u * u * u);
        uneven.residual.push_back (std::cos (5.0 * u));
    }
    // These tables are filled directly and not through a load, so maxAbs has to be set as well.
    even.maxAbs = uneven.maxAbs = 1.0;

    std::uint32_t seed = 12345;
    for (int k = 0; k < 20000; ++k)
    {
        // Unsigned wrap-around is well defined, so the sequence is the same on each run. x spans
        // -1.1 to 1.1, which puts about one value in eleven past an end.
        seed = seed * 1664525u + 1013904223u;
        const double x = -1.1 + 2.2 * (seed / 4294967296.0);
        for (const auto* t : { &even, &uneven })
            ASSERT_EQ (SoftSatLUT::lookupSampledResidual (x, *t), reference (x, *t)) << x;
    }
    // These are the ends, exact points and a value just below the last point, where rounding could
    // push a guess one segment too far.
    for (const double x : { -1.0, 1.0, 0.0, -1.0 + 1.0 / 2048.0, 1.0 - 1e-12 })
        EXPECT_EQ (SoftSatLUT::lookupSampledResidual (x, even), reference (x, even)) << x;
}
