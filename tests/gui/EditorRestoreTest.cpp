/*
 * Restores each saved state into a window that is already open and into a second processor whose
 * window opens afterwards, then holds both windows to the same expectation. A SavedState row goes
 * two ways: chunkOf writes it into a binary state chunk, and expectedFor works out the Shown it
 * should lead to. Shown::of reads the same fields from a live editor and expectShows compares them
 * one by one. Node colours have no fixed expected value, so nodePixel is used to compare the two
 * windows with each other. Each processor goes through openWithPresets before its state is set or
 * its editor is made.
 */
#include "TopBarTestSupport.h"

#include "processor/ProcessorTypes.h"

using namespace korvid;
using namespace korvid::test;

namespace
{
// A state as a host saved it, with the slot, slot names, mutes and settings of one row.
struct SavedState
{
    const char* name;
    bool slotB = false;
    const char* nameA = "";
    const char* nameB = "";
    int bandMute = -1; // EQ band whose gain is muted (first channel)
    bool clipGainMute = false;
    bool editWhileBypassed = false;
};

constexpr int kClipDriveBit = 2, kFirstBandGainBit = 3; // bits of "muteFlags"

// Starts from the source's own state and overwrites the row's fields in its XML, so the chunk
// keeps everything else a real state holds. The source itself is not changed.
juce::MemoryBlock chunkOf (ThalrenEQProcessor& source, const SavedState& row)
{
    juce::MemoryBlock data;
    source.getStateInformation (data);
    auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
    // The active slot is a parameter, stored in a PARAM child, while the other fields set here are
    // attributes of the root element.
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "presetAB")
            param->setAttribute ("value", row.slotB ? 1 : 0);
    int mutes = 0;
    // Gain bits lie two apart from one band to the next: band 1 gives bit 3 + 2 * 1 = 5, value 32.
    // With the clip gain muted as well, the flags are 32 + 4 = 36.
    if (row.bandMute >= 0)
        mutes |= 1 << (kFirstBandGainBit + 2 * row.bandMute);
    if (row.clipGainMute)
        mutes |= 1 << kClipDriveBit;
    xml->setAttribute ("muteFlags", mutes);
    xml->setAttribute ("editWhileBypassed", row.editWhileBypassed ? 1 : 0);
    xml->setAttribute ("abPresetNameA", row.nameA);
    xml->setAttribute ("abPresetNameB", row.nameB);
    // Fixed for every row, because expectedFor counts on English and on the width at 100 %.
    xml->setAttribute ("uiLanguageJa", 0);
    xml->setAttribute ("uiScalePercent", 100);
    xml->setAttribute ("uiEqCurveExpanded", 1);
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
    return chunk;
}

// What a window shows of the state that is not a parameter.
struct Shown
{
    int abPosition = -1;
    juce::String copyLabel, presetText;
    juce::StringArray knobs; // name: enabled / dimmed
    bool japanese = false;
    int width = 0;

    static Shown of (ThalrenEQEditor& e)
    {
        Shown s;
        s.abPosition = e.topBar->abToggle.targetPosition;
        s.copyLabel = e.topBar->copyAbButton.getButtonText();
        s.presetText = e.topBar->presetBox.getText();
        const std::pair<const char*, juce::Component*> knobs[] = {
            { "lfGain", &e.eqPanel->gainKnob (0) },  { "lmfGain", &e.eqPanel->gainKnob (1) },
            { "hmfGain", &e.eqPanel->gainKnob (2) }, { "hfGain", &e.eqPanel->gainKnob (3) },
            { "drive", &e.micLinePanel->driveKnob }, { "clipGain", &e.micLinePanel->clipGainKnob },
        };
        // The order of this list must match the one expectedFor builds, since the two are compared
        // as joined text.
        for (const auto& [name, knob] : knobs)
            s.knobs.add (stateText (name, knob->isEnabled(), knob->getProperties()[props::visuallyDisabled]));
        s.japanese = e.help.languageJa;
        s.width = e.getWidth();
        return s;
    }

    static juce::String stateText (const char* name, bool enabled, bool dimmed)
    {
        return juce::String (name) + (enabled ? ": enabled" : ": disabled") + (dimmed ? " dimmed" : "");
    }
};

// A muted knob is disabled, unless editing while bypassed is on: then it stays enabled but dimmed.
// Band 1 muted gives "lmfGain: disabled" without that setting and "lmfGain: enabled dimmed" with
// it.
Shown expectedFor (const SavedState& row)
{
    Shown s;
    s.abPosition = row.slotB ? 1 : 0;
    s.copyLabel = row.slotB ? "B > A" : "A > B";
    s.presetText = row.slotB ? row.nameB : row.nameA;
    const char* gains[] = { "lfGain", "lmfGain", "hmfGain", "hfGain" };
    for (int b = 0; b < 4; ++b)
    {
        // A bandMute of -1 matches no band, so all four gains are expected enabled.
        const bool muted = b == row.bandMute;
        s.knobs.add (Shown::stateText (gains[b], ! muted || row.editWhileBypassed, muted && row.editWhileBypassed));
    }
    s.knobs.add (Shown::stateText ("drive", true, false));
    s.knobs.add (Shown::stateText ("clipGain", ! row.clipGainMute || row.editWhileBypassed,
                                   row.clipGainMute && row.editWhileBypassed));
    s.width = 1140;
    return s;
}

void expectShows (ThalrenEQEditor& e, const Shown& expected, const juce::String& who)
{
    const auto shown = Shown::of (e);
    EXPECT_EQ (shown.abPosition, expected.abPosition) << who;
    EXPECT_EQ (shown.copyLabel, expected.copyLabel) << who;
    EXPECT_EQ (shown.presetText, expected.presetText) << who;
    EXPECT_EQ (shown.knobs.joinIntoString (", "), expected.knobs.joinIntoString (", ")) << who;
    EXPECT_EQ (shown.japanese, expected.japanese) << who;
    EXPECT_EQ (shown.width, expected.width) << who;
}

// The middle pixel of the band's node as the curve view draws it.
juce::Colour nodePixel (ThalrenEQEditor& e, EQFreqView::DragTarget band)
{
    auto& view = *e.eqFreqView;
    // The snapshot is taken at scale 1, so a position in the view is also a pixel position in the
    // image.
    const auto at = view.nodePosition (band).roundToInt();
    return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f).getPixelAt (at.x, at.y);
}

void openWithPresets (ThalrenEQProcessor& p)
{
    clearPresetFolder (p);
    writePreset (p, "Alpha");
    writePreset (p, "Beta");
    p.uiLanguageJa = false;
    p.uiEqCurveExpanded = true;
    p.uiEqKnobVisible = true;
}
} // namespace

// A host restoring a state into an open window (project reload, host undo, its own preset
// browser) must leave the window showing what a window opened on that state shows.
TEST (EditorRestore, AnOpenWindowShowsTheRestoredStateLikeANewOne)
{
    const SavedState rows[] = {
        { "slot B active", true, "Alpha", "Beta" },
        { "another preset name", false, "Beta", "Alpha" },
        { "a band mute", false, "Alpha", "", 1 },
        { "a gain mute", false, "Alpha", "", -1, true },
        { "Edit While Bypassed on", false, "Alpha", "", 1, true, true },
        { "language and window size unchanged", false, "Alpha" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ThalrenEQProcessor p;
        openWithPresets (p);
        EditorWindow open (p);
        // No row expects this text, so a preset box that missed the restore cannot pass by chance.
        ASSERT_EQ (juce::String ("User Default"), open->topBar->presetBox.getText());

        const auto chunk = chunkOf (p, row);
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        pumpFor (60);

        ThalrenEQProcessor q;
        // Here the state is set before the editor exists, so this window reads it while being
        // built and needs no update from a restore.
        openWithPresets (q);
        q.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EditorWindow fresh (q);

        const auto expected = expectedFor (row);
        expectShows (*open, expected, "open window");
        expectShows (*fresh, expected, "new window");
        // Band 1, the one some rows mute, is the lmf node; lf is muted in no row and covers the
        // ordinary colour.
        for (auto band : { EQFreqView::DragTarget::lf, EQFreqView::DragTarget::lmf })
            EXPECT_EQ (nodePixel (*open, band).toString(), nodePixel (*fresh, band).toString());
    }
}
