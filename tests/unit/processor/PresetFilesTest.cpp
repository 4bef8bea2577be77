/*
 * Saves and loads preset files through a live processor and checks the result code, the file on
 * disk, the warning text and the parameters afterwards. Files go out through savePresetAs and come
 * back through loadPresetFromPath, whose second argument says whether the file counts as the user
 * default and whose third says whether a failure warns. The tests work mainly in a folder apart
 * from the preset folder, so a save that is redirected by its name can be told from one that is
 * not. The last warning, the list-dirty flag and the state generation stay on the processor
 * between steps, so several tests reset or record them before the step they judge.
 */
#include "StateTestSupport.h"
#include "../../ProcessorTestAccess.h"

using namespace korvid;
using namespace statetest;
using SaveResult = ThalrenEQProcessor::PresetSaveResult;

namespace
{
// These texts are compared whole, so a change of wording in the processor must be made here too.
// They sit at namespace scope because the case table below keeps raw pointers into two of them.
const juce::String kLoadFailedEn =
    "The preset could not be loaded.\n\nThe file is damaged or is not a preset for this product.";
const juce::String kEmptyNameEn =
    "That name cannot be used for a preset.\n\nTrailing spaces and periods are removed, which leaves the name empty.";
const juce::String kReservedEn = "That name is reserved for the built-in menu entry (Factory Default).";

// Stands in for a user who picks files in a save or load dialog: dialogFolder is where the dialog
// points, while presetFolder() is where the user default lives.
struct PresetFiles : SandboxedProcessorTest
{
    juce::File dialogFolder;

    void SetUp() override
    {
        // The base set-up has to come first, because root is used on the next line.
        SandboxedProcessorTest::SetUp();
        dialogFolder = root.getChildFile ("Somewhere Else");
        ASSERT_TRUE (dialogFolder.createDirectory());
    }

    // Overwrites a file of the same name, and accepts text that is not a preset at all, which the
    // damaged-file cases depend on.
    juce::File writeFile (const juce::String& name, const juce::String& text)
    {
        auto f = dialogFolder.getChildFile (name);
        // EXPECT rather than ASSERT, because the fatal form can only be used in a function that
        // returns void.
        EXPECT_TRUE (f.replaceWithText (text));
        return f;
    }

    // What a load must not touch when it fails: the whole saved state and the generation.
    void expectUnchangedAfterFailedLoad (const juce::File& file, const char* what)
    {
        // All three records are taken before the first load, so a change made by either the
        // parsing or the warning path would show up in the comparisons.
        const auto before = save (*processor);
        const int generation = processor->stateGeneration.load();
        const int warnings = ProcessorAccess::presetWarningCount (*processor);
        EXPECT_FALSE (processor->loadPresetFromPath (file, false, true)) << what;
        EXPECT_EQ (save (*processor), before) << what;
        EXPECT_EQ (processor->stateGeneration.load(), generation) << what;
        EXPECT_EQ (ProcessorAccess::presetWarningCount (*processor), warnings + 1) << what;
        EXPECT_EQ (ProcessorAccess::lastPresetWarning (*processor), kLoadFailedEn) << what;

        // The second load fails the same way but with warnings off, so the count must stay at the
        // one warning the first load added.
        EXPECT_FALSE (processor->loadPresetFromPath (file, false, false)) << what;
        EXPECT_EQ (ProcessorAccess::presetWarningCount (*processor), warnings + 1)
            << what << ": silent when asked to be";
    }
};
} // namespace

// Runs typed names through savePresetAs. One .plpd extension is taken off, trailing spaces and
// periods go, the rest is checked, and .plpd is put back. "mixed . .plpd" becomes "mixed . ", then
// "mixed", then "mixed.plpd".
TEST_F (PresetFiles, SaveNamesAreTrimmedAndReservedNamesHandled)
{
    struct Case
    {
        const char* typed;
        SaveResult result;
        const char* written; // in the dialog's folder; null: nothing there
        // Null in the rows that save; it is read only in the branch where nothing is written.
        const char* message;
    };
    // "x.plpd.plpd" keeps its inner extension, since only the last one is taken off. " .plpd"
    // leaves a single space and so counts as empty, and the reserved name matches whatever its
    // case and with or without the extension.
    const Case cases[] {
        { "song.plpd", SaveResult::saved, "song.plpd", nullptr },
        { "dots...", SaveResult::saved, "dots.plpd", nullptr },
        { "blank ", SaveResult::saved, "blank.plpd", nullptr },
        { "mixed . .plpd", SaveResult::saved, "mixed.plpd", nullptr },
        { "x.plpd.plpd", SaveResult::saved, "x.plpd.plpd", nullptr },
        { "noext", SaveResult::saved, "noext.plpd", nullptr },
        { ". . .", SaveResult::emptyName, nullptr, kEmptyNameEn.toRawUTF8() },
        { " .plpd", SaveResult::emptyName, nullptr, kEmptyNameEn.toRawUTF8() },
        { "Factory Default.plpd", SaveResult::reservedName, nullptr, kReservedEn.toRawUTF8() },
        { "factory DEFAULT", SaveResult::reservedName, nullptr, kReservedEn.toRawUTF8() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // The rows share one processor, so the flag and the warning left by the previous row must
        // be cleared or they would satisfy or spoil this row's checks.
        processor->presets.presetListDirty = false;
        ProcessorAccess::lastPresetWarning (*processor) = {};
        // Counting files catches a stray file under any name, which a check for one expected name
        // would miss.
        const auto before = dialogFolder.findChildFiles (juce::File::findFiles, false).size();

        EXPECT_EQ (processor->savePresetAs (dialogFolder.getChildFile (c.typed)), c.result);
        if (c.written != nullptr)
        {
            const auto file = dialogFolder.getChildFile (c.written);
            // Fatal, since the parsing below needs the file; a failure here ends the whole test,
            // and the trace names the row.
            ASSERT_TRUE (file.existsAsFile());
            auto xml = juce::parseXML (file);
            ASSERT_NE (xml, nullptr);
            EXPECT_TRUE (xml->hasTagName ("Parameters"));
            // Marks the current numbering of the clipper choices. A file without it is read with
            // the old order, as the legacy test below shows.
            EXPECT_EQ (xml->getIntAttribute ("clipperV2"), 1);
            // Editor settings belong to the user default only; an ordinary preset that carried
            // them would change the window of whoever loads it.
            EXPECT_FALSE (xml->hasAttribute ("uiScalePercent"));
            EXPECT_FALSE (xml->hasAttribute ("muteFlags"));
            EXPECT_TRUE (processor->presets.presetListDirty.load());
            EXPECT_TRUE (ProcessorAccess::lastPresetWarning (*processor).isEmpty());
            // Leaves the folder empty for the next row, so no row can meet a file from an earlier
            // one.
            file.deleteFile();
        }
        else
        {
            EXPECT_EQ (dialogFolder.findChildFiles (juce::File::findFiles, false).size(), before);
            EXPECT_FALSE (processor->presets.presetListDirty.load());
            EXPECT_EQ (ProcessorAccess::lastPresetWarning (*processor), juce::String (c.message));
        }
    }
}

// A typed name that matches the user default, in any case, is redirected: the chosen folder is
// ignored and the file gets its fixed spelling in the preset folder. The separate result code lets
// the caller tell this from an ordinary save.
TEST_F (PresetFiles, SavingAsUserDefaultWritesIntoThePresetFolder)
{
    // Both values differ from the defaults of 100 and true, so finding them in the file proves
    // they were taken from the live processor.
    processor->uiScalePercent = 125;
    processor->knobHoverGlow = false;
    set (*processor, "lmfGain", 2.0f);
    processor->presets.presetListDirty = false;

    EXPECT_EQ (processor->savePresetAs (dialogFolder.getChildFile ("user DEFAULT.plpd")), SaveResult::savedUserDefault);
    EXPECT_FALSE (dialogFolder.getChildFile ("user DEFAULT.plpd").exists());
    // An ordinary save raises this flag, but the redirected one leaves it down.
    EXPECT_FALSE (processor->presets.presetListDirty.load());

    auto xml = juce::parseXML (presetFolder().getChildFile ("User Default.plpd"));
    ASSERT_NE (xml, nullptr);
    // The comparison covers order as well as names, so adding, removing or moving an attribute
    // fails here and the list must be updated with the writer.
    const juce::StringArray expected { "clipperV2",    "uiScalePercent", "uiEqCurveExpanded", "uiEqKnobVisible",
                                       "uiHelpMode",   "uiPeakMode",     "uiFftEnabled",      "uiFftSize",
                                       "uiOctCorr",    "uiDbScale",      "uiFftViewCycle",    "editWhileBypassed",
                                       "uiLanguageJa", "knobHoverGlow" };
    juce::StringArray names;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));
    EXPECT_EQ (names, expected);
    EXPECT_EQ (xml->getIntAttribute ("uiScalePercent"), 125);
    EXPECT_FALSE (xml->getBoolAttribute ("knobHoverGlow"));
    EXPECT_EQ (paramElement (*xml, "lmfGain")->getDoubleAttribute ("value"), 2.0);
}

// The dialog only asked about the name as typed; a different existing file that the
// trimmed name or the added extension points at must not be replaced unasked.
TEST_F (PresetFiles, ReplacingAnotherExistingFileNeedsConfirmation)
{
    // The text is not XML, so even a save with unchanged parameters would be noticed.
    const auto existing = writeFile ("song.plpd", "keep me");
    set (*processor, "hfGain", 6.0f);

    // Each spelling ends up at song.plpd without being typed that way. "song ." loses the period
    // and the space and gains the extension, while "song.PLPD" differs only in case.
    for (const char* typed : { "song.", "song", "song .", "song.PLPD" })
    {
        SCOPED_TRACE (typed);
        ProcessorAccess::lastPresetWarning (*processor) = {};
        EXPECT_EQ (processor->savePresetAs (dialogFolder.getChildFile (typed)), SaveResult::needsConfirmation);
        EXPECT_EQ (existing.loadFileAsString(), "keep me");
        // The warning has to name the file that would be replaced, since that is not the name the
        // user typed.
        EXPECT_TRUE (ProcessorAccess::lastPresetWarning (*processor).contains ("song.plpd"));
        EXPECT_FALSE (processor->presets.presetListDirty.load());
    }

    // Once the user agreed, the file is replaced.
    EXPECT_EQ (processor->savePresetAs (dialogFolder.getChildFile ("song."), true), SaveResult::saved);
    // The opening tag stands for a real preset here; the old content did not contain it.
    EXPECT_TRUE (existing.loadFileAsString().contains ("<Parameters"));

    // Choosing the existing file itself: the dialog asked already.
    existing.replaceWithText ("keep me");
    // No confirmation argument is needed, because the typed name and the final name are the same.
    EXPECT_EQ (processor->savePresetAs (existing), SaveResult::saved);
    EXPECT_TRUE (existing.loadFileAsString().contains ("<Parameters"));
}

TEST_F (PresetFiles, WriteFailuresShowThePathInTheUserLanguage)
{
    // A regular file used as the parent folder makes the write fail without changing permissions,
    // which would depend on the platform and the account running the test.
    const auto blocker = writeFile ("not a folder", "x");
    const auto target = blocker.getChildFile ("song.plpd");

    EXPECT_EQ (processor->savePresetAs (target), SaveResult::writeFailed);
    EXPECT_EQ (ProcessorAccess::lastPresetWarning (*processor),
               "Could not save the preset.\n\n" + target.getFullPathName()
                   + "\n\nMake sure the folder is writable and that no other application (antivirus, cloud sync) is "
                     "locking the file.");
    EXPECT_FALSE (processor->presets.presetListDirty.load());

    // The language is looked up when the warning is made, so switching it between two saves is
    // enough. Only the start of the message is compared here, up to and including the path.
    processor->uiLanguageJa = true;
    processor->savePresetAs (target);
    EXPECT_TRUE (ProcessorAccess::lastPresetWarning (*processor)
                     .startsWith (juce::String::fromUTF8 (u8"プリセットを保存できませんでした。\n\n")
                                  + target.getFullPathName()));
    // A different kind of refusal, to show that the name checks are translated as well as the
    // write error.
    processor->savePresetAs (dialogFolder.getChildFile ("Factory Default"));
    EXPECT_EQ (ProcessorAccess::lastPresetWarning (*processor),
               juce::String::fromUTF8 (u8"その名前はメニューの組み込み項目 (Factory Default) 用に予約されています。"));
}

// Saves a sound, moves away from it and loads it back. Parameters that belong to the session
// rather than the sound must keep the value they had just before the load.
TEST_F (PresetFiles, LoadingRestoresTheSoundButKeepsTheSessionParameters)
{
    const std::pair<const char*, float> sound[] { { "lfGain", 4.0f },     { "hmfFreq", 5000.0f }, { "clipper", 2.0f },
                                                  { "drive", 12.5f },     { "stereoLink", 0.0f }, { "mode", 1.0f },
                                                  { "hybridMode", 2.0f }, { "oversample", 1.0f } };
    for (const auto& [id, v] : sound)
        set (*processor, id, v);
    const auto file = dialogFolder.getChildFile ("sound.plpd");
    ASSERT_EQ (processor->savePresetAs (file), SaveResult::saved);
    // Taken right after the save, so it holds what the file should bring back, including
    // parameters the list above does not set.
    const auto saved = allValues (*processor);

    // Move everything away, including the four session parameters.
    processor->applyFactoryPreset ({ { "bypass", 1.0f },
                                     { "presetAB", 1.0f },
                                     { "oversample", 2.0f },
                                     { "gpuProcessing", 1.0f },
                                     { "mode", 0.0f } });
    // Read after the move, so the load alone has to account for the single step that is checked
    // below.
    const int generation = processor->stateGeneration.load();
    // Cleared because the changes above may already have raised it; only the load may raise it
    // again.
    ProcessorAccess::chain (*processor).switchRequested = false;

    ASSERT_TRUE (processor->loadPresetFromPath (file, false, true));
    EXPECT_EQ (processor->stateGeneration.load(), generation + 1);
    EXPECT_TRUE (ProcessorAccess::chain (*processor).switchRequested.load());
    for (const auto& [id, v] : saved)
    {
        const juce::String name (id);
        // These three keep the 1.0 set by the move. Oversample keeps 2.0 although the file holds
        // 1.0, while mode goes back from 0.0 to the saved 1.0.
        if (name == "bypass" || name == "presetAB" || name == "gpuProcessing")
            EXPECT_EQ (value (*processor, id.toRawUTF8()), 1.0f) << name;
        else if (name == "oversample")
            EXPECT_EQ (value (*processor, "oversample"), 2.0f);
        else
            EXPECT_EQ (value (*processor, id.toRawUTF8()), v) << name;
    }

    // The user default keeps only bypass and the slot choice.
    processor->savePresetAs (dialogFolder.getChildFile ("User Default"));
    // The user default was saved with oversample at 2.0 and bypass at 1.0. After both are set to
    // 0.0, loading it must bring back the first and leave the second alone.
    set (*processor, "oversample", 0.0f);
    set (*processor, "bypass", 0.0f);
    ASSERT_TRUE (processor->loadPresetFromPath (presetFolder().getChildFile ("User Default.plpd"), true, true));
    EXPECT_EQ (value (*processor, "oversample"), 2.0f);
    EXPECT_EQ (value (*processor, "bypass"), 0.0f);
}

TEST_F (PresetFiles, UiSettingsLoadOnlyFromTheUserDefault)
{
    // The three numbers lie outside their ranges on purpose, so the same file tests both whether
    // settings are read and how they are limited.
    const juce::String uiProps =
        R"( uiScalePercent="500" uiDbScale="9" uiFftSize="-4" uiLanguageJa="1" knobHoverGlow="0" editWhileBypassed="1")";
    const auto body = R"(<PARAM id="lfGain" value="4"/></Parameters>)";
    // Both files have the same content; only the second argument of the load differs, which shows
    // that the caller, not the file, decides whether editor settings apply.
    const auto plain = writeFile ("plain.plpd", "<Parameters clipperV2=\"1\"" + uiProps + ">" + body);
    const auto userDefault = writeFile ("ud.plpd", "<Parameters clipperV2=\"1\"" + uiProps + ">" + body);

    ASSERT_TRUE (processor->loadPresetFromPath (plain, false, true));
    // Shows that the load really took effect, so the unchanged settings below were skipped and not
    // merely never reached.
    EXPECT_EQ (value (*processor, "lfGain"), 4.0f);
    EXPECT_EQ (processor->uiScalePercent.load(), 100);
    EXPECT_TRUE (processor->knobHoverGlow.load());
    // The settings must not slip into the parameter tree as extra properties either, even when
    // they are ignored.
    EXPECT_FALSE (processor->apvts.state.hasProperty ("uiScalePercent"));

    ASSERT_TRUE (processor->loadPresetFromPath (userDefault, true, true));
    // Values are limited to the nearest end of the range and not rejected: 500 becomes 200, 9
    // becomes 6 and -4 becomes 0.
    EXPECT_EQ (processor->uiScalePercent.load(), 200);
    EXPECT_EQ (processor->uiDbScale.load(), 6);
    EXPECT_EQ (processor->uiFftSize.load(), 0);
    EXPECT_TRUE (processor->uiLanguageJa.load());
    EXPECT_FALSE (processor->knobHoverGlow.load());
    EXPECT_TRUE (processor->editWhileBypassed.load());
    EXPECT_FALSE (processor->apvts.state.hasProperty ("knobHoverGlow"));
}

// Without clipperV2 the file counts as an old one: clipDrive is read as clipperDrive and clipper
// value 2 turns into 1. An unknown id beside known ones does not fail the load, but it must not
// stay in the tree.
TEST_F (PresetFiles, LegacyIdsAndUnknownParametersInPresetFiles)
{
    const auto legacy = writeFile ("legacy.plpd", R"(<?xml version="1.0" encoding="UTF-8"?>
<Parameters>
  <PARAM id="clipDrive" value="-7.5"/>
  <PARAM id="styleA" value="1"/>
  <PARAM id="clipper" value="2"/>
  <PARAM id="someFutureKnob" value="3"/>
</Parameters>)");
    ASSERT_TRUE (processor->loadPresetFromPath (legacy, false, true));
    EXPECT_EQ (value (*processor, "clipperDrive"), -7.5f);
    EXPECT_EQ (value (*processor, "clipper"), 1.0f) << "old clipper order";
    EXPECT_FALSE (processor->apvts.state.getChildWithProperty ("id", "someFutureKnob").isValid());
}

// A readable file is not enough: the root must be Parameters and hold at least one PARAM with a
// known id. A known id on another tag does not count.
TEST_F (PresetFiles, DamagedOrForeignFilesLeaveTheStateAndWarn)
{
    // Moves the state off its default, so a failed load that reset the parameters would be seen.
    set (*processor, "lmfGain", -6.0f);
    processor->savePresetAs (dialogFolder.getChildFile ("good.plpd"));
    const auto good = dialogFolder.getChildFile ("good.plpd").loadFileAsString();

    // A fixed byte pattern, the same in each run. The factor is odd, so its low byte passes
    // through all 256 values, starting 0, 239, 222.
    std::vector<char> binary (2048);
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = (char) ((i * 7919u) & 0xff);
    auto binaryFile = dialogFolder.getChildFile ("binary.plpd");
    binaryFile.replaceWithData (binary.data(), binary.size());

    // clang-format off
    const std::pair<const char*, juce::File> cases[] {
        { "missing", dialogFolder.getChildFile ("nope.plpd") },
        { "a folder", dialogFolder },
        { "empty", writeFile ("empty.plpd", {}) },
        { "truncated", writeFile ("truncated.plpd", good.substring (0, good.length() / 2)) },
        { "binary", binaryFile },
        { "foreign root", writeFile ("foreign.plpd", R"(<OtherPlugin><PARAM id="lfGain" value="3"/></OtherPlugin>)") },
        { "only unknown ids", writeFile ("unknown.plpd", R"(<Parameters><PARAM id="gain" value="3"/></Parameters>)") },
        { "no PARAM at all", writeFile ("bare.plpd", R"(<Parameters clipperV2="1"><Other id="lfGain"/></Parameters>)") },
    };
    // clang-format on
    for (const auto& [what, file] : cases)
        expectUnchangedAfterFailedLoad (file, what);

    // Switched only after the loop, because the helper compares against the English text.
    processor->uiLanguageJa = true;
    processor->loadPresetFromPath (binaryFile, false, true);
    EXPECT_EQ (
        ProcessorAccess::lastPresetWarning (*processor),
        juce::String::fromUTF8 (
            u8"プリセットを読み込めませんでした。\n\nファイルが壊れているか、この製品のプリセットではありません。"));
}

// A file with bad numbers still loads, and each value is handled by itself: nan and -inf leave the
// parameter as it was, while finite values outside the range go to its nearest end.
TEST_F (PresetFiles, BadValuesInAPresetNeverReachTheParameters)
{
    // Set beforehand so the checks below can recognise a value that was kept.
    set (*processor, "lfGain", 2.0f);
    set (*processor, "inputTrim", -3.0f);
    const auto file = writeFile ("bad.plpd", R"(<Parameters clipperV2="1">
  <PARAM id="lfGain" value="nan"/>
  <PARAM id="inputTrim" value="-inf"/>
  <PARAM id="hfStep" value="99999"/>
  <PARAM id="lmfQ" value="-1"/>
  <PARAM id="outputTrim" value="not a number"/>
  <PARAM id="stepFreq" value="inf"/>
</Parameters>)");
    // Recorded because the infinite stepFreq in the file must not disturb this flag on its way to
    // being dropped.
    const bool snapBefore = processor->stepFreqSnap.load();
    ASSERT_TRUE (processor->loadPresetFromPath (file, false, true));
    expectSaneParameters (*processor);
    EXPECT_EQ (value (*processor, "lfGain"), 2.0f);
    EXPECT_EQ (value (*processor, "inputTrim"), -3.0f);
    // 99999 is limited to the upper end, and below, -1 is limited to the lower end of 0.37.
    EXPECT_EQ (value (*processor, "hfStep"), 20000.0f);
    // 0.37 has no exact float form and may be rounded on its way through the parameter's range, so
    // a few units in the last place are allowed.
    EXPECT_FLOAT_EQ (value (*processor, "lmfQ"), 0.37f);
    EXPECT_EQ (value (*processor, "outputTrim"), 0.0f);
    EXPECT_EQ (processor->stepFreqSnap.load(), snapBefore);
}

// Follows the user default through construction: the first processor writes it, a later one starts
// from it, and a damaged one is passed over.
TEST_F (PresetFiles, FirstInstanceWritesTheUserDefaultAndLaterOnesStartFromIt)
{
    const auto userDefault = presetFolder().getChildFile ("User Default.plpd");
    ASSERT_TRUE (userDefault.existsAsFile()) << "written by the fixture's first instance";
    EXPECT_EQ (processor->presets.currentPresetId.load(), kPresetIdUserDefault);
    EXPECT_EQ (processor->presets.abSlotPresetId[0].load(), kPresetIdUserDefault);
    EXPECT_EQ (paramElement (*juce::parseXML (userDefault), "lfStep")->getDoubleAttribute ("value"), 50.0);

    set (*processor, "hmfGain", -9.0f);
    set (*processor, "bypass", 1.0f);
    processor->uiScalePercent = 150;
    processor->uiDbScale = 3;
    processor->knobHoverGlow = false;
    // Must come before the next processor is built, since that one reads the file while it is
    // constructed.
    ASSERT_TRUE (processor->saveUserDefault (true));

    ThalrenEQProcessor next;
    EXPECT_EQ (value (next, "hmfGain"), -9.0f);
    EXPECT_EQ (value (next, "bypass"), 0.0f) << "bypass is never taken from the user default";
    EXPECT_EQ (next.uiScalePercent.load(), 150);
    EXPECT_EQ (next.uiDbScale.load(), 3);
    EXPECT_FALSE (next.knobHoverGlow.load());
    EXPECT_EQ (next.presets.currentPresetId.load(), kPresetIdUserDefault);

    // A damaged user default is skipped silently and not replaced.
    userDefault.replaceWithText ("<Parameters");
    ThalrenEQProcessor afterDamage;
    // Back at 0.0 and not the -9.0 saved earlier, so nothing of the damaged file or the other
    // instances came through.
    EXPECT_EQ (value (afterDamage, "hmfGain"), 0.0f);
    EXPECT_EQ (ProcessorAccess::presetWarningCount (afterDamage), 0);
    // Construction writes this file when there is none, so a broken one must be told apart from a
    // missing one or the user's file would be lost.
    EXPECT_EQ (userDefault.loadFileAsString(), "<Parameters");
}

// A captured snapshot of the editor settings takes precedence over the user default when a new
// processor opens.
TEST_F (PresetFiles, NewInstanceOpensWithTheSessionSnapshot)
{
    // Puts 125 into the file; the live value then moves on to 175, so the value in the new
    // processor tells which source won.
    processor->uiScalePercent = 125;
    processor->knobHoverGlow = false;
    processor->saveUserDefault (true);

    processor->uiScalePercent = 175;
    processor->uiEqCurveExpanded = true;
    processor->uiEqKnobVisible = false;
    processor->uiLanguageJa = true;
    processor->uiHelpMode = true;
    processor->uiPeakMode = true;
    processor->uiFftEnabled = false;
    processor->uiFftSize = 2;
    processor->uiOctCorr = 2;
    processor->uiDbScale = 6;
    processor->uiFftViewCycle = 1;
    // The snapshot is shared by the processors in this program and holds the values at the time of
    // the call, so it has to follow the changes above and precede the new instance.
    processor->captureSessionUi();
    EXPECT_TRUE (plui::sessionUi().captured.load());

    ThalrenEQProcessor next;
    EXPECT_EQ (next.uiScalePercent.load(), 175);
    EXPECT_TRUE (next.uiEqCurveExpanded.load());
    EXPECT_FALSE (next.uiEqKnobVisible.load());
    EXPECT_TRUE (next.uiLanguageJa.load());
    EXPECT_TRUE (next.uiHelpMode.load());
    EXPECT_TRUE (next.uiPeakMode.load());
    EXPECT_FALSE (next.uiFftEnabled.load());
    EXPECT_EQ (next.uiFftSize.load(), 2);
    EXPECT_EQ (next.uiOctCorr.load(), 2);
    EXPECT_EQ (next.uiDbScale.load(), 6);
    EXPECT_EQ (next.uiFftViewCycle.load(), 1);
    EXPECT_FALSE (next.knobHoverGlow.load()) << "not part of the snapshot: comes from the user default";

    // Restoring a host state does not touch the snapshot.
    auto xml = decode (save (next));
    // The saved state is edited to 80, a value used by neither the file nor the snapshot, so its
    // source is clear after loading.
    xml->setAttribute ("uiScalePercent", 80);
    load (next, encode (*xml));
    EXPECT_EQ (next.uiScalePercent.load(), 80);
    EXPECT_EQ (plui::sessionUi().uiScalePercent.load(), 175);
}
