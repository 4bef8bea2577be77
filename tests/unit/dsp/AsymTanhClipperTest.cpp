/*
 * Checks an asymmetric soft clipper against parameters loaded from an embedded JSON resource. One
 * test loads them and compares both modes with known gains and samples. Two others edit a parsed
 * copy of the JSON, to see the gains follow each side's exponent and a bad text leave the previous
 * state in place. The last runs the block function at each SIMD level against a scalar copy of the
 * curve, which reads the clipper's live fields and so follows whichever mode is set.
 */
#include "ModelDocs.h"

#include "dsp/AsymTanhClipper.h"

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using korvid::AsymTanhClipper;
using nlohmann::json;

namespace
{

// A missing resource gives an empty string, which is no valid JSON, so a test stops at its load or
// parse instead of reading through a null pointer.
std::string shipped()
{
    int size = 0;
    const char* data = BinaryData::getNamedResource ("clipper_fit_asym_json", size);
    return data != nullptr ? std::string (data, (size_t) size) : std::string();
}

// The curve's formula in single precision with the C library's powers: the reference the
// clipper's kernels are measured against.
float formula (const AsymTanhClipper& c, float x)
{
    // Negative zero compares equal to zero, so it takes the positive side's exponent and gain.
    const bool pos = x >= 0.0f;
    const float n = (float) (pos ? c.Npos : c.Nneg);
    const float g = (float) (pos ? c.gainPos : c.gainNeg);
    const float r = (float) c.R;
    const float a = std::abs (x);
    // The cap bounds only the power's argument, not the sample. Past 30 times the rail the product
    // grows linearly with a, and the final clamp brings it to r.
    const float u = std::min (a / r, 30.0f);
    const float y = std::copysign (a * g * std::pow (1.0f + std::pow (u, n), -1.0f / n), x);
    return std::clamp (y, -r, r);
}

double db (double v)
{
    return 20.0 * std::log10 (v);
}

} // namespace

TEST (AsymTanhClipper, ShippedParametersInBothModes)
{
    AsymTanhClipper c;
    ASSERT_TRUE (c.loadFromJsonString (shipped()));
    EXPECT_EQ (c.mode, AsymTanhClipper::Mode::practical);
    EXPECT_EQ (c.R, 1.0);
    EXPECT_EQ (c.Npos, 2.5239);
    EXPECT_EQ (c.Nneg, 2.5239);
    // This is 2^(1/2.5239), the gain that makes an input at the rail come out at the rail.
    EXPECT_NEAR (c.gainPos, 1.3160481, 1e-7);
    EXPECT_NEAR (c.gainNeg, 1.3160481, 1e-7);

    // Full scale passes at unity; half scale is lifted; beyond the rail it is held.
    EXPECT_NEAR (c.processSample (1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR (c.processSample (-1.0f), -1.0f, 1e-6f);
    // 0.5 * 1.31605 = 0.6580, times (1 + 0.5^2.5239)^(-1/2.5239) = 0.9385, gives 0.6175.
    EXPECT_NEAR (c.processSample (0.5f), 0.6175f, 5e-5f);
    // Exact equality holds because the curve itself would give about 1.235 here and the clamp
    // returns the rail.
    EXPECT_EQ (c.processSample (2.0f), 1.0f);
    EXPECT_EQ (c.processSample (-2.0f), -1.0f);

    c.setMode (AsymTanhClipper::Mode::accurate);
    EXPECT_EQ (c.R, 2.905);
    EXPECT_EQ (c.gainPos, 1.0);
    EXPECT_EQ (c.gainNeg, 1.0);
    EXPECT_NEAR (db (c.processSample (1.0f)), -0.23, 0.005);
    // At the rail the curve with unity gain gives 2^(-1/N), or -6.02/N dB, so -2.39 dB means N is
    // about 2.52.
    EXPECT_NEAR (db (c.processSample (2.905f) / 2.905), -2.39, 0.005);
    EXPECT_LE (c.processSample (100.0f), 2.905f);

    c.setMode (AsymTanhClipper::Mode::practical);
    EXPECT_NEAR (c.gainPos, 1.3160481, 1e-7);
    EXPECT_EQ (c.R, 1.0);
}

TEST (AsymTanhClipper, SeparateExponentsGiveSeparateGains)
{
    json d = json::parse (shipped());
    // Written as JSON integers, so the loader has to take those as well as fractions.
    d["practical_mode"]["N_pos"] = 2;
    d["practical_mode"]["N_neg"] = 4;
    AsymTanhClipper c;
    ASSERT_TRUE (c.loadFromJsonString (d.dump()));
    EXPECT_DOUBLE_EQ (c.gainPos, std::sqrt (2.0));
    EXPECT_DOUBLE_EQ (c.gainNeg, std::pow (2.0, 0.25));
    EXPECT_NEAR (c.processSample (1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR (c.processSample (-1.0f), -1.0f, 1e-6f);
}

TEST (AsymTanhClipper, RejectsIncompleteResourcesAndKeepsItsFields)
{
    const json good = json::parse (shipped());
    struct Case
    {
        const char* name;
        std::string text;
    };
    // Each case edits its own copy of the good document, so it carries a single defect.
    auto mutate = [&] (auto fn) {
        json d = good;
        fn (d);
        return d.dump();
    };
    // clang-format off
    const std::vector<Case> cases {
        { "accurate lacks N_neg", mutate ([] (json& d) { d["accurate_mode"].erase ("N_neg"); }) },
        { "no practical set", mutate ([] (json& d) { d.erase ("practical_mode"); }) },
        { "R as text", mutate ([] (json& d) { d["practical_mode"]["R"] = "1"; }) },
        { "N as bool", mutate ([] (json& d) { d["practical_mode"]["N_pos"] = true; }) },
        { "set not an object", mutate ([] (json& d) { d["accurate_mode"] = json::array ({ 1, 2, 3 }); }) },
        { "zero exponent", mutate ([] (json& d) { d["practical_mode"]["N_neg"] = 0; }) },
        { "negative rail", mutate ([] (json& d) { d["accurate_mode"]["R"] = -2.9; }) },
        { "not json", "{\"practical_mode\": {" },
    };
    // clang-format on

    AsymTanhClipper c;
    json custom = good;
    // A rail unlike the shipped 1.0 shows whether a refused load let any of its values through.
    custom["practical_mode"]["R"] = 0.8;
    ASSERT_TRUE (c.loadFromJsonString (custom.dump()));
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        EXPECT_FALSE (c.loadFromJsonString (k.text));
        // Several cases break one set and leave the other valid, so the live fields and both
        // stored sets are checked for a partial load.
        EXPECT_EQ (c.R, 0.8);
        EXPECT_EQ (c.practical.R, 0.8);
        EXPECT_EQ (c.accurate.R, 2.905);
        // Unchanged by the 0.8 rail, since the gain depends on the exponent alone.
        EXPECT_NEAR (c.gainPos, 1.3160481, 1e-7);
    }
}

// The block function gives the single-precision formula's results and its largest gain
// reduction, the same at every kernel level. Its powers are correctly rounded, the C library's within an ulp: they differ only
// near ties, where the product a g w may then move by two ulp.
TEST (AsymTanhClipper, BlockFunctionFollowsTheFormulaAtEveryLevel)
{
    AsymTanhClipper fitted;
    ASSERT_TRUE (fitted.loadFromJsonString (shipped()));
    AsymTanhClipper asymmetric;
    asymmetric.practical = { 1.3, 1.7, 4.2 };
    asymmetric.setMode (AsymTanhClipper::Mode::practical);

    for (auto [clipper, mode] : { std::pair { &fitted, AsymTanhClipper::Mode::practical },
                                  std::pair { &fitted, AsymTanhClipper::Mode::accurate },
                                  std::pair { &asymmetric, AsymTanhClipper::Mode::practical } })
    {
        // The fitted clipper appears twice in the list, so its mode is set anew for each pass.
        clipper->setMode (mode);
        std::vector<float> x { 0.0f, -0.0f, 1e-7f, -1e-7f, 1e-6f, 2e-6f, 1.0f, -1.0f, 30.0f, 31.0f, -1000.0f, 3.0e38f };
        for (float v = -40.0f; v <= 40.0f; v += 0.000731f)
            x.push_back (v);
        x.push_back (0.25f); // a partial group at the end, whatever the lane count

        std::vector<float> firstLevel;
        korvid::testmodels::forEachSimdLevel ([&] {
            std::vector<float> y = x;
            const float worst = clipper->processBlock (y.data(), (int) y.size());

            int differing = 0;
            float expectedWorst = 0.0f;
            for (size_t i = 0; i < x.size(); ++i)
            {
                const float ref = formula (*clipper, x[i]);
                // The bound is about two ulp. It shrinks to nothing at zero input, where the
                // output must be exactly zero.
                ASSERT_LE (std::abs (y[i] - ref), std::abs (ref) * 2.5e-7f) << x[i];
                differing += y[i] != ref ? 1 : 0;
                const float a = std::abs (x[i]);
                const float g = (float) (x[i] < 0.0f ? clipper->gainNeg : clipper->gainPos);
                // Leaves out zero, which would divide zero by zero. For an input of 1 in the
                // shipped practical mode the reduction is 1 - 1/1.316 = 0.24.
                if (a > 1e-6f)
                    expectedWorst = std::max (expectedWorst, 1.0f - std::abs (ref) / (a * g));
            }
            // With some 109,000 samples, about 109 may differ from the reference.
            EXPECT_LT (differing, (int) x.size() / 1000);
            EXPECT_NEAR (worst, expectedWorst, 1e-6f);
            // The comparisons above treat both zeros as equal, so the sign needs its own check.
            EXPECT_EQ (std::signbit (y[1]), false); // -0 takes the positive branch: +0 out

            // Every lane count gives the same samples.
            if (firstLevel.empty())
                firstLevel = y;
            else
                EXPECT_TRUE (y == firstLevel);
        });
    }

    // An empty vector's data pointer may be null; a count of zero must report no reduction.
    std::vector<float> none;
    EXPECT_EQ (fitted.processBlock (none.data(), 0), 0.0f);
}
