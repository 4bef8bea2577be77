#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace korvid
{

struct KnobArtSpec;

// A film strip as kept for drawing: the full-size strip halved `halvings` times (frames of
// frameWidth × frameHeight side by side), and a serial that changes whenever the strip does,
// so drawing caches know when to render again.
struct KnobStrip
{
    juce::Image image;
    int halvings = 0, frameWidth = 0, frameHeight = 0;
    std::uint64_t serial = 0;

    juce::Rectangle<int> frameArea (int frame) const { return { frame * frameWidth, 0, frameWidth, frameHeight }; }
};

// The strip of a spec for drawing one frame at drawnWidth × drawnHeight physical pixels. The
// full strips are large (the gain knob's is 163 MB decoded) and the knobs are drawn at a
// fraction of their size, so a strip is kept only halved as far as the downscale to the
// largest size drawn would halve it anyway: the drawn pixels are the same as from the full
// strip. Strips are decoded row by row on worker threads, in bands on several at once when the
// file restarts its image data at known rows (StripDecode.h); until the size asked for arrives
// this gives the strip at a smaller size or, before the first, null, and the waiting component
// is repainted (on the message thread, if it still exists) once it arrives. A strip that is
// missing, does not decode or has the wrong size gives null for good: it is not retried.
// Decodes still running when JUCE shuts its message manager down (the process's last instance
// went) are stopped, and the next editor's knobs start them again.
// Process-wide and shared by every knob of every editor; message thread only.
const KnobStrip* knobStripFor (const KnobArtSpec& art, int drawnWidth, int drawnHeight, juce::Component* waiter);

// True when no strip is being decoded or waits to be handed over, for benchmarks and tests that
// want the complete picture.
bool knobArtSettled();

// Tests only: the image a file name decodes to from now on (an invalid image stands for
// missing art), reduced at once on the message thread when asked for; the next use checks it
// again.
void setKnobStripForTests (const char* fileName, const juce::Image& image);
// Tests only: back to the embedded images for every strip; everything kept is dropped.
void clearKnobStripsForTests();

} // namespace korvid
