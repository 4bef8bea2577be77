#include "../PluginHost.h"
#include "HostedEditor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include "../EditorCapture.h"

namespace
{
using Clock = std::chrono::steady_clock;

juce::Image capture (juce::AudioProcessorEditor& editor)
{
    korvid::test::pumpFor (100);
    return host::captureWindow (editor);
}

// Pixels whose colour differs by more than `tolerance` levels in a channel.
int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance = 0)
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight();
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            differing += std::abs (p.getRed() - q.getRed()) > tolerance
                    || std::abs (p.getGreen() - q.getGreen()) > tolerance
                    || std::abs (p.getBlue() - q.getBlue()) > tolerance
                ? 1
                : 0;
        }
    return differing;
}

// A few pixels at knob edges can be a level off between two good opens; the stand-in knob
// differs by far more.
constexpr int kSameLook = 4;

// The editor once nothing has changed on screen for quietMs (the art decodes in the
// background and arrives by itself), within a bound.
juce::Image settledCapture (juce::AudioProcessorEditor& editor, int quietMs, int limitMs)
{
    const auto start = Clock::now();
    auto last = capture (editor);
    auto quietSince = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds (limitMs)
           && Clock::now() - quietSince < std::chrono::milliseconds (quietMs))
    {
        korvid::test::pumpFor (250);
        auto shot = capture (editor);
        if (differingPixels (shot, last) != 0)
        {
            last = shot;
            quietSince = Clock::now();
        }
    }
    return last;
}

// A copy of the bundle loads as a module of its own, with its own process-wide caches: an
// editor opened from it is a first open, whatever the original module went through.
struct BundleCopy
{
    BundleCopy()
    {
        const auto original = host::bundlePath();
        bundle = folder.getChildFile (original.getFileName());
        copied = folder.createDirectory() && original.copyDirectoryTo (bundle);
    }
    ~BundleCopy() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("korvid-bundle-copy", {}, false);
    juce::File bundle;
    bool copied = false;
};
} // namespace

// A DAW that closes a project just after opening it and then opens the next: the first
// instance goes 30 ms after its editor opened, while the knob art is still being decoded, and
// with it the plug-in's message loop. The next instance's knobs look as in a first open.
TEST (HostEditor, KnobArtOfAnInstanceOpenedAfterOneClosedDuringItsDecode)
{
    BundleCopy copy;
    ASSERT_TRUE (copy.copied);
    juce::Image reference;
    {
        auto fresh = host::load (copy.bundle);
        ASSERT_NE (fresh, nullptr);
        host::HostedEditor open (*fresh, 0);
        ASSERT_NE (open.editor, nullptr);
        reference = settledCapture (*open.editor, 3000, 30000);
    }
    ASSERT_TRUE (reference.isValid());

    {
        auto first = host::load();
        ASSERT_NE (first, nullptr);
        host::HostedEditor open (*first, 0);
        ASSERT_NE (open.editor, nullptr);
        korvid::test::pumpFor (30);
    }
    korvid::test::pumpFor (2000);

    auto second = host::load();
    ASSERT_NE (second, nullptr);
    host::HostedEditor open (*second, 0);
    ASSERT_NE (open.editor, nullptr);
    const auto start = Clock::now();
    auto shot = capture (*open.editor);
    while (differingPixels (shot, reference, kSameLook) != 0 && Clock::now() - start < std::chrono::seconds (20))
    {
        korvid::test::pumpFor (250);
        shot = capture (*open.editor);
    }
    const int differing = differingPixels (shot, reference, kSameLook);
    host::saveArtefact (reference, "host-knob-art-first-open");
    host::saveArtefact (shot, "host-knob-art-after-quick-close");
    std::printf ("pixels differing from a first open: %d of %d (%.2f %%)\n", differing,
                 reference.getWidth() * reference.getHeight(),
                 100.0 * differing / (reference.getWidth() * reference.getHeight()));
    EXPECT_EQ (differing, 0);
}
