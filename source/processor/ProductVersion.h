#pragma once

/** The product's version and build number. Both are set once, in the top CMakeLists.txt (the
    project version, which JUCE turns into JucePlugin_VersionString, and KORVID_BUILD_NUMBER);
    everything that shows or sends them reads them here. */
namespace korvid::product
{
inline constexpr const char* version = JucePlugin_VersionString;

/** The decimal build number as text; "0" for a build without one. */
const char* buildText() noexcept;
} // namespace korvid::product
