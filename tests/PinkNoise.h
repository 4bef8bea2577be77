#pragma once

#include <juce_core/juce_core.h>

// Pink-ish noise for playing into the analyser: white noise from a seeded juce::Random through
// three one-pole filters (the common economy pink filter), so every run hears the same noise.
// About ±10 at its peaks; callers scale it to the level they want.
class PinkNoise
{
public:
    explicit PinkNoise (juce::int64 seed)
        : rng (seed)
    {}

    float next()
    {
        const float w = rng.nextFloat() * 2.0f - 1.0f;
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        return b0 + b1 + b2 + w * 0.1848f;
    }

private:
    juce::Random rng;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
};
