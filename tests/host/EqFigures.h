#pragma once

// Equaliser settings and the response they must give at 48 kHz, shared by the unit tests
// (which check the figures against the processor's own equaliser) and the host harness
// (which measures them through the bundle with sines).

#include <array>
#include <vector>

namespace eqfigures
{

constexpr double kRate = 48000.0;
constexpr int kNumFreqs = 9;
constexpr std::array<double, kNumFreqs> kFreqs { 50.0, 100.0, 250.0, 600.0, 1000.0, 2500.0, 5000.0, 10000.0, 16000.0 };

struct Setting
{
    const char* id;   // parameter ID
    const char* name; // the name a host shows
    const char* text; // value as the host would type it
};

// How the two inputs carry the sine: the same on both (left, right, mid) or opposite (side).
enum class Drive { correlated, opposite };

struct Probe
{
    Drive drive;
    int outputChannel;
    int eqChannel; // the equaliser channel whose response the output shows
    std::array<double, kNumFreqs> db;
};

struct Case
{
    const char* label;
    std::vector<Setting> settings;
    std::vector<Probe> probes;
};

inline const std::vector<Case>& cases()
{
    static const std::vector<Case> all {
        { "bellAt1k",
          { { "lmfFreq", "LMF Freq", "1000" }, { "lmfGain", "LMF Gain", "6" } },
          { { Drive::correlated, 0, 0, { 0.053, 0.210, 1.188, 4.423, 6.000, 2.575, 0.773, 0.190, 0.067 } } } },
        { "linkedFourBands",
          { { "lfStep", "LF Freq", "100" },
            { "lfGain", "LF Gain", "4" },
            { "lmfFreq", "LMF Freq", "500" },
            { "lmfGain", "LMF Gain", "-4" },
            { "hmfFreq", "HMF Freq", "3000" },
            { "hmfGain", "HMF Gain", "6" },
            { "hfStep", "HF Freq", "10000" },
            { "hfGain", "HF Gain", "-2" } },
          { { Drive::correlated, 0, 0, { 3.766, 3.131, 0.392, -1.949, -0.573, 3.856, 2.439, -0.478, -1.413 } } } },
        { "unlinked",
          { { "stereoLink", "Stereo Link", "Off" },
            { "msStereoMode", "M/S Stereo Mode", "Off" },
            { "lmfFreq", "LMF Freq", "240" },
            { "lmfGain", "LMF Gain", "9" },
            { "lfShelfB", "LF Shelf (R)", "Off" },
            { "lfStepB", "LF Freq (R)", "200" },
            { "lfGainB", "LF Gain (R)", "4" },
            { "hmfFreqB", "HMF Freq (R)", "5000" },
            { "hmfGainB", "HMF Gain (R)", "-6" } },
          { { Drive::correlated, 0, 0, { 1.141, 3.720, 8.973, 3.491, 1.474, 0.258, 0.064, 0.015, 0.005 } },
            { Drive::correlated, 1, 1, { 0.955, 2.616, 3.761, 1.215, -0.168, -3.550, -5.972, -3.169, -1.411 } } } },
        { "midSide",
          { { "stereoLink", "Stereo Link", "Off" },
            { "msStereoMode", "M/S Stereo Mode", "On" },
            { "hfStep", "HF Freq", "7000" },
            { "hfGain", "HF Gain", "6" },
            { "lmfFreqB", "LMF Freq (R)", "700" },
            { "lmfGainB", "LMF Gain (R)", "-9" } },
          { { Drive::correlated, 0, 0, { 0.005, 0.021, 0.130, 0.663, 1.487, 3.856, 5.229, 5.796, 5.926 } },
            { Drive::opposite, 0, 1, { -0.145, -0.562, -2.917, -8.643, -7.361, -1.920, -0.525, -0.125, -0.044 } } } },
        { "styleA",
          { { "styleA", "Style", "Style A" },
            { "lmfFreq", "LMF Freq", "180" },
            { "lmfGain", "LMF Gain", "9" },
            { "hmfFreq", "HMF Freq", "3000" },
            { "hmfGain", "HMF Gain", "-4" } },
          { { Drive::correlated, 0, 0, { 0.192, 0.733, 3.597, 8.346, 4.654, -2.428, -2.686, -1.069, -0.434 } } } },
        { "expansionDetune",
          { { "msStereoMode", "M/S Stereo Mode", "Off" },
            { "analogExpansion", "Analog Expansion", "100" },
            { "lfStep", "LF Freq", "100" },
            { "lfGain", "LF Gain", "12" } },
          { { Drive::correlated, 0, 0, { 11.910, 11.136, 7.975, 3.430, 1.601, 0.301, 0.076, 0.018, 0.006 } },
            { Drive::correlated, 1, 1, { 11.472, 10.637, 7.381, 3.025, 1.379, 0.254, 0.064, 0.015, 0.005 } } } },
    };
    return all;
}

} // namespace eqfigures
