#include "HostRender.h"

#include <cmath>
#include <iostream>
#include <map>

// A measurement, not an assertion: renders what the analog stage adds through the bundle, so
// that tools/train_models/bundle_levels.py can hold it against the reference stage. It runs
// only when asked for (--gtest_also_run_disabled_tests) and writes into KORVID_MEASURE_DIR.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480;
constexpr double kSeconds = 1.5;
constexpr double kTwoPi = 6.283185307179586476925;

struct Signal
{
    const char* key;
    std::vector<double> hz;
};

// Equal-amplitude sines from silence, scaled so that their sum peaks at the level, then rounded
// to what a 32-bit host sends, so that the file written is exactly what the plug-in played.
std::vector<double> tonesAtPeak (const std::vector<double>& hz, double peakDb)
{
    std::vector<double> x ((size_t) std::lround (kSeconds * kRate), 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        for (const double f : hz)
            x[i] += std::sin (kTwoPi * f * (double) i / kRate);
    double peak = 0.0;
    for (const double v : x)
        peak = std::max (peak, std::abs (v));
    const double scale = std::pow (10.0, peakDb / 20.0) / peak;
    for (auto& v : x)
        v = (double) (float) (v * scale);
    return x;
}

void writeFloats (const juce::File& file, const std::vector<double>& samples)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    for (const double v : samples)
        out.writeFloat ((float) v); // little-endian on every platform
}

// First sample at which two renders differ, or their length where they never do.
size_t firstDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    size_t i = 0;
    while (i < a.size() && a[i] == b[i])
        ++i;
    return i;
}

struct Take
{
    std::vector<double> left;
    int latency = 0;
};

// A fresh instance set up as a user would for this case; structural settings latch at the
// switch crossfade's silent point and the model loads off the audio thread, so silence is
// played (for longer on each further attempt) before the signal starts.
Take renderFresh (const char* hybrid, const char* model, const char* drive, const std::vector<double>& x, int attempt)
{
    Take take;
    auto plugin = host::load (kRate, kBlock);
    if (plugin == nullptr)
        return take;
    // The model first, so that turning the stage on loads only the engines measured.
    const std::pair<const char*, const char*> settings[] {
        { "Hybrid Model", model }, { "Mode", "Hybrid" }, { "Hybrid", hybrid },
        { "Clipper Mode", "OFF" }, { "Drive", drive },
    };
    for (const auto& [name, text] : settings)
        host::setByText (*plugin, name, text);
    plugin->prepareToPlay (kRate, kBlock);
    for (int i = 0; i <= attempt * 3; ++i)
        host::letChangesLand (*plugin, kBlock);
    korvid::test::pumpFor (100 + 500 * attempt);
    for (const auto& [name, text] : settings)
        if (std::string (name) != "Drive")
            EXPECT_EQ (host::findParameter (*plugin, name)->getCurrentValueAsText(), juce::String (text)) << name;

    take.latency = plugin->getLatencySamples();
    take.left = host::render<float> (*plugin, { x, x }, kBlock)[0];
    plugin->releaseResources();
    return take;
}

juce::String levelKey (double db)
{
    return (db < 0 ? "m" : "p") + juce::String ((int) std::abs (db));
}
} // namespace

TEST (HostMeasure, DISABLED_AnalogStageRendersThroughTheBundle)
{
    const auto dirName = juce::SystemStats::getEnvironmentVariable ("KORVID_MEASURE_DIR", {});
    ASSERT_TRUE (dirName.isNotEmpty()) << "set KORVID_MEASURE_DIR to the directory the renders go to";
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (dirName));
    ASSERT_TRUE (dir.createDirectory().wasOk()) << dir.getFullPathName();

    const char* const hybrids[] { "Hybrid", "Boost Hybrid" };
    const char* const models[] { "Base", "Hi", "Ex" };
    const Signal signals[] { { "sine220", { 220.0 } }, { "twotone", { 60.0, 1300.0 } } };
    const double levels[] { -12.0, -6.0, 0.0, 6.0, 12.0 };

    juce::Array<juce::var> cases;
    std::map<juce::String, std::vector<double>> baseRenders; // to tell that each model really ran
    for (const char* hybrid : hybrids)
        for (const char* model : models)
            for (const auto& signal : signals)
                for (const double db : levels)
                {
                    const auto x = tonesAtPeak (signal.hz, db);
                    const auto dry = renderFresh (hybrid, model, "0", x, 0);
                    Take wet;
                    // The engine must be on from the signal's first block: the two renders part
                    // as soon as the signal is non-zero.
                    for (int attempt = 0; attempt < 3; ++attempt)
                    {
                        wet = renderFresh (hybrid, model, "100", x, attempt);
                        if (! wet.left.empty() && firstDifference (wet.left, dry.left) < (size_t) kBlock)
                            break;
                    }
                    const auto name = juce::String (hybrid).replace (" ", "").toLowerCase() + "_"
                        + juce::String (model).toLowerCase() + "_" + signal.key + "_" + levelKey (db);
                    ASSERT_EQ (wet.left.size(), x.size()) << name;
                    const auto parted = firstDifference (wet.left, dry.left);
                    ASSERT_LT (parted, (size_t) kBlock) << name << ": the analog stage did not run from the start";
                    EXPECT_EQ (wet.latency, dry.latency) << name;

                    const auto key = juce::String (hybrid) + signal.key + levelKey (db);
                    if (juce::String (model) == "Base")
                        baseRenders[key] = wet.left;
                    else
                        EXPECT_NE (wet.left, baseRenders[key]) << name << " sounds exactly like Base";

                    writeFloats (dir.getChildFile (name + "_in.f32"), x);
                    writeFloats (dir.getChildFile (name + "_drive100.f32"), wet.left);
                    writeFloats (dir.getChildFile (name + "_drive0.f32"), dry.left);

                    auto* entry = new juce::DynamicObject();
                    entry->setProperty ("hybrid", hybrid);
                    entry->setProperty ("model", model);
                    entry->setProperty ("signal", signal.key);
                    entry->setProperty ("peak_db", db);
                    entry->setProperty ("input", name + "_in.f32");
                    entry->setProperty ("drive100", name + "_drive100.f32");
                    entry->setProperty ("drive0", name + "_drive0.f32");
                    entry->setProperty ("latency", wet.latency);
                    cases.add (juce::var (entry));
                    std::cout << "[ measure ] " << name << ": latency " << wet.latency
                              << ", drive 100 % parts from 0 % at sample " << parted << std::endl;
                }

    auto* index = new juce::DynamicObject();
    index->setProperty ("sample_rate", kRate);
    index->setProperty ("host_block", kBlock);
    index->setProperty ("format", "float32 little-endian, left channel");
    index->setProperty ("cases", cases);
    ASSERT_TRUE (dir.getChildFile ("index.json").replaceWithText (juce::JSON::toString (juce::var (index))));
}
