/*
 * Times two editor costs, painting the window background and scanning a preset folder tree. The
 * paint case draws into an off-screen image at two widths, first with the cached ground discarded
 * before every paint and then with it kept. The scan case builds a temporary tree of files, scans
 * it repeatedly, reports the fastest run and deletes the tree.
 */
#include "BenchCases.h"

#include "ui/editor/PresetList.h"
#include "ui/editor/WindowChrome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>

// The editor's painted background at 100 % and 200 % (a new ground per layout or size, then a
// cached blit plus the rails on every paint), and the preset-folder scan of a large library.
namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

korvid::ChromeGeometry expandedAt (int w)
{
    // Layout values are given for a width of 1140 and scaled by w / 1140, each rounded on its own:
    // at w = 2280 the height 1044 becomes 2088.
    const auto R = [w] (float v) { return juce::roundToInt ((float) w * v / 1140.0f); };
    korvid::ChromeGeometry g;
    g.width = w;
    g.height = R (1044);
    g.topBarBottom = R (40);
    g.trimMeterRow = { 0, R (72), w, R (80) };
    g.micLinePanelPresent = g.eqPanelPresent = g.eqPanelVisible = true;
    g.micLinePanel = { 0, R (168), w, R (112) };
    g.eqPanel = { 0, R (328), w, R (294) };
    g.eqKnobsButtonVisible = g.eqCurveButtonVisible = true;
    g.eqKnobsButton = { 0, R (292), w, R (24) };
    g.eqCurveButton = { 0, R (654), w, R (24) };
    return g;
}
} // namespace

KORVID_BENCH (editorChrome)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (const int w : { 1140, 2280 })
    {
        // The chrome is created anew for each width, so no ground rendered at the other size can
        // be reused.
        juce::Component editor;
        korvid::WindowChrome chrome;
        auto geo = expandedAt (w);
        juce::Image target (juce::Image::ARGB, geo.width, geo.height, true);
        juce::Graphics g (target);

        // Uncached: every paint renders the ground again (a new key each time).
        const int uncachedRuns = 10;
        const auto start = Clock::now();
        for (int i = 0; i < uncachedRuns; ++i)
        {
            chrome.chromeKey = {};
            chrome.paint (g, editor, geo);
        }
        const double uncachedMs = msSince (start) / uncachedRuns;

        // From here the key is left alone and the geometry stays the same, so these paints reuse
        // the ground left by the last uncached one.
        const int cachedRuns = 200;
        const auto cachedStart = Clock::now();
        for (int i = 0; i < cachedRuns; ++i)
            chrome.paint (g, editor, geo);
        const double cachedMs = msSince (cachedStart) / cachedRuns;

        std::printf ("%-46s %9.2f ms uncached, %7.3f ms cached\n",
                     ("chrome full repaint at " + std::to_string (w) + " px").c_str(), uncachedMs, cachedMs);
    }
}

KORVID_BENCH (presetScan)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // This only picks an unused name; the directory is made by the next statement.
    auto root = juce::File::createTempFile ("presetbench");
    root.createDirectory();
    // Creating a file also creates its missing parent, so the folders need no step of their own.
    // The files are empty, so the figure covers listing them and not reading preset contents.
    for (int folder = 0; folder < 50; ++folder)
        for (int i = 0; i < 20; ++i)
            root.getChildFile ("Folder " + juce::String (folder))
                .getChildFile ("Preset " + juce::String (i) + ".plpd")
                .create();

    double best = 1e9;
    size_t listed = 0;
    for (int run = 0; run < 7; ++run)
    {
        // A new scanner and a restarted id give every run the same work, and both are set up
        // before the clock starts.
        korvid::PresetFolderScan scan;
        int nextId = 1001;
        const auto start = Clock::now();
        scan.scan (root, {}, nextId);
        best = std::min (best, msSince (start));
        listed = scan.getEntries().size();
    }
    std::printf ("%-46s %9.2f ms best of 7 (%zu presets listed)\n", "preset scan: 1000 presets in 50 folders", best,
                 listed);
    root.deleteRecursively();
}
