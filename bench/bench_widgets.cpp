/*
 * Paints widgets into off-screen images and prints the times, with no window involved. The set of
 * knobs is painted first, while the process has not yet drawn one, so that its first paint and the
 * memory readings include loading the art. Single knobs and meters follow at scales 1 and 2, each
 * inside an emptied knob set that still supplies the look-and-feel and its scale.
 */
#include "BenchCases.h"

#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/KnobComponent.h"
#include "ui/toolkit/LEDMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

// Paint times of the widgets that draw photographed art, and the memory their process-wide
// images take: one knob (first paint, which decodes the strip once per process and
// resamples a frame, then cached paints), a full LED meter update, and resident memory with
// the knob set of one and of two editors.
namespace
{

using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

long residentMegabytes()
{
    // The first two fields of statm are total and resident size, both in pages. If the file can't
    // be read, the result is 0.
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    // Counts 4096 bytes per page and rounds down: 25700 pages give 100.
    return resident * 4096 / (1024 * 1024);
}

// A stand-in for an editor window: the design width times the scale, with the knobs an
// editor shows (4 gain, 4 frequency, 2 trims, 3 small).
struct KnobSet : juce::Component
{
    explicit KnobSet (float scale)
    {
        // The component is handed only a raw pointer, so the member keeps the look-and-feel alive
        // for as long as the knobs use it.
        laf = std::make_shared<korvid::CustomLookAndFeel>();
        laf->uiScale = scale;
        setLookAndFeel (laf.get());
        setSize (juce::roundToInt (1140 * scale), juce::roundToInt (600 * scale));
        // Positions and sizes are given at scale 1 and multiplied here: 20, 20, 140, 140 becomes
        // 40, 40, 280, 280 at scale 2.
        const auto add = [&] (korvid::KnobComponent::Style style, bool small, int variant, int x, int y, int size) {
            auto* k = new korvid::KnobComponent (style);
            k->getProperties().set ("externalScale", true);
            k->smallArt = small;
            k->artVariant = variant;
            k->setBounds (juce::Rectangle<int> (x, y, size, size) * scale);
            addAndMakeVisible (k);
            return k;
        };
        for (int i = 0; i < 4; ++i)
        {
            // Each 90-wide top is centred on its 140-wide base, (140 - 90) / 2 = 25 further in,
            // and is added second so that it paints above it.
            add (korvid::KnobComponent::base, false, 0, 20 + 150 * i, 20, 140);
            add (korvid::KnobComponent::top, false, 0, 45 + 150 * i, 45, 90);
        }
        add (korvid::KnobComponent::top, true, 0, 650, 20, 80);
        add (korvid::KnobComponent::top, true, 0, 740, 20, 80);
        add (korvid::KnobComponent::top, true, 0, 830, 20, 80);
        add (korvid::KnobComponent::top, true, 1, 920, 20, 80);
        add (korvid::KnobComponent::top, true, 2, 1010, 20, 80);
    }
    ~KnobSet() override
    {
        // Adding a child does not transfer ownership, so the knobs are deleted here. The
        // look-and-feel is then detached before the member holding it is destroyed.
        deleteAllChildren();
        setLookAndFeel (nullptr);
    }
    void paintAll()
    {
        // A new image is allocated on each call, so timing this method includes creating and
        // clearing it.
        juce::Image image (juce::Image::ARGB, getWidth(), getHeight(), true);
        juce::Graphics g (image);
        paintEntireComponent (g, false);
    }
    std::shared_ptr<korvid::CustomLookAndFeel> laf;
};

} // namespace

KORVID_BENCH (widgetPaint)
{
    juce::ScopedJuceInitialiser_GUI gui;

    const long before = residentMegabytes();
    {
        auto first = std::make_unique<KnobSet> (1.0f);
        const auto start = Clock::now();
        first->paintAll();
        std::printf ("%-46s %9.1f ms (decodes every strip once)\n", "knobs: first paint of one editor",
                     msSince (start));
        const long one = residentMegabytes();
        // Built while the first set is still alive, so the last reading covers both and its rise
        // over the previous one is what a second editor adds.
        auto second = std::make_unique<KnobSet> (1.0f);
        second->paintAll();
        const long two = residentMegabytes();
        std::printf ("%-46s %6ld MB before, %ld MB with one editor, %ld MB with two\n", "resident memory", before, one,
                     two);
    }

    for (const float scale : { 1.0f, 2.0f })
    {
        for (auto style : { korvid::KnobComponent::base, korvid::KnobComponent::top })
        {
            KnobSet parent (scale);
            // Drops the thirteen knobs the constructor made. The one added below is deleted by the
            // parent's destructor.
            parent.deleteAllChildren();
            auto* knob = new korvid::KnobComponent (style);
            knob->getProperties().set ("externalScale", true);
            knob->setBounds (juce::Rectangle<int> (10, 10, 140, 140) * scale);
            parent.addAndMakeVisible (knob);
            juce::Image image (juce::Image::ARGB, knob->getWidth(), knob->getHeight(), true);
            juce::Graphics g (image);
            // Sets the knob 37 % of the way through its range, 3.7 on a range of 0 to 10, before
            // the clock starts. The value then stays put, so the repeated paints below draw the
            // same state.
            knob->setValue (knob->getMinimum() + 0.37 * (knob->getMaximum() - knob->getMinimum()));
            const auto start = Clock::now();
            knob->paintEntireComponent (g, false);
            const double firstMs = msSince (start);
            const int runs = 500;
            const auto cachedStart = Clock::now();
            for (int i = 0; i < runs; ++i)
                knob->paintEntireComponent (g, false);
            // Converts total milliseconds to microseconds per paint: 50 ms over 500 runs is 100
            // us.
            const double cachedUs = msSince (cachedStart) * 1000.0 / runs;
            char label[80];
            std::snprintf (label, sizeof (label), "knob %s at %d %%",
                           style == korvid::KnobComponent::base ? "base" : "top", juce::roundToInt (scale * 100));
            std::printf ("%-46s %9.2f ms first paint (new frame), %7.1f us cached\n", label, firstMs, cachedUs);
        }
    }

    for (const float scale : { 1.0f, 2.0f })
    {
        KnobSet parent (scale);
        parent.deleteAllChildren();
        auto* meter = new korvid::LEDMeter();
        meter->setBounds (juce::Rectangle<int> (10, 10, 480, 64) * scale);
        parent.addAndMakeVisible (meter);
        juce::Image image (juce::Image::ARGB, meter->getWidth(), meter->getHeight(), true);
        juce::Graphics g (image);
        auto start = Clock::now();
        meter->paintEntireComponent (g, false);
        // Read before start is reused for the update loop.
        const double rebuildMs = msSince (start);
        const int runs = 2000;
        start = Clock::now();
        for (int i = 0; i < runs; ++i)
        {
            // The first level steps from -36 to 0 and the second from -20 to -2. Neither repeats
            // its previous value, even on wrapping, so each paint follows a real change; the pair
            // recurs only after 37 * 19 = 703 updates.
            meter->setLevels (-36.0f + (float) (i % 37), -20.0f + (float) (i % 19));
            meter->paintEntireComponent (g, false);
        }
        char label[80];
        std::snprintf (label, sizeof (label), "LED meter at %d %%", juce::roundToInt (scale * 100));
        std::printf ("%-46s %9.2f ms rebuild (76 rows), %7.1f us per update\n", label, rebuildMs,
                     msSince (start) * 1000.0 / runs);
    }
}
