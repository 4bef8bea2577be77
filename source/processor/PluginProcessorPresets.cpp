/*
 * Saves and loads presets as .plpd XML files and reports problems in English or Japanese. A save
 * goes from an asynchronous file dialog through the name checks to the write; if the final file
 * name is not the one the user picked and already exists, a second question comes first and its
 * answer runs the same save again. A load reads the XML within limits, migrates and cleans the
 * tree, then queues the values for a writer instead of setting parameters directly. Dialog answers
 * can arrive late, so the callbacks test aliveToken before they use the processor.
 */
#include "processor/PluginProcessor.h"
#include "processor/BoundedXml.h"
#include "processor/ProductFolder.h"
#include "processor/StateTree.h"
#include "processor/StoredStatePruning.h"
#include "processor/UiSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvid
{

namespace
{
// The root tag a preset must have; loading tests it on the XML and again on the tree made from it.
const juce::Identifier kStateType ("Parameters");
const char* const kUserDefaultName = "User Default";
const char* const kFactoryDefaultName = "Factory Default";
const char* const kWindowTitle = "Korvid Thalren Analog";

// Japanese literals must pass through here, because juce::String expects plain ASCII when built
// directly from a const char*.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Without a screen (tests, headless hosts) a window would hang around or fail.
bool canShowMessageBoxes()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// The extension goes first, then the trailing characters: "Take 1. .plpd" becomes "Take 1. " and
// then "Take 1". Another ending is part of the name, so "Mix.v2" stays whole. A name made only of
// spaces and periods comes back empty, which savePresetAs refuses.
juce::String trimmedPresetName (const juce::File& chosen)
{
    auto name = chosen.hasFileExtension ("plpd") ? chosen.getFileNameWithoutExtension() : chosen.getFileName();
    while (name.endsWithChar (' ') || name.endsWithChar ('.'))
        name = name.dropLastCharacters (1);
    return name;
}
} // namespace

//==============================================================================
juce::File ThalrenEQProcessor::getUserPresetDirectory() const
{
    return productFolder().getChildFile ("Presets");
}

// The text and the count are recorded before the screen is tested, so a headless run can still
// tell that a warning was raised. The box is asynchronous, so callers return their result without
// waiting for the user.
void ThalrenEQProcessor::showPresetWarning (const juce::String& english, const juce::String& japanese)
{
    const auto text = uiLanguageJa.load() ? japanese : english;
    lastPresetWarning = text;
    ++presetWarningCount;

    if (canShowMessageBoxes())
        juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, kWindowTitle, text, nullptr,
                                                     nullptr);
}

void ThalrenEQProcessor::warnLoadFailed()
{
    showPresetWarning (
        "The preset could not be loaded.\n\nThe file is damaged or is not a preset for this product.",
        utf8 (u8"プリセットを読み込めませんでした。\n\nファイルが壊れているか、この製品のプリセットではありません。"));
}

void ThalrenEQProcessor::warnUnreadableFileName()
{
    showPresetWarning ("The name of the chosen file cannot be read.\n\nIt is not valid UTF-8 text. Rename the file, "
                       "or choose another one.",
                       utf8 (u8"選択したファイルの名前を読み取れません。\n\n名前が有効な UTF-8 テキストではありません。"
                             u8"ファイル名を変更するか、別のファイルを選んでください。"));
}

// The result is the same with or without warnOnFail, which only decides whether the user hears of
// a failure. The quiet form serves the default that loadUserDefaultIfExists writes unasked.
bool ThalrenEQProcessor::writePresetOrWarn (const juce::XmlElement& xml, const juce::File& file, bool warnOnFail)
{
    if (xml.writeTo (file))
        return true;

    if (warnOnFail)
    {
        const auto path = file.getFullPathName();
        showPresetWarning ("Could not save the preset.\n\n" + path
                               + "\n\nMake sure the folder is writable and that no other application (antivirus, "
                                 "cloud sync) is locking the file.",
                           utf8 (u8"プリセットを保存できませんでした。\n\n") + path
                               + utf8 (u8"\n\nフォルダに書き込めるか、ウイルス対策ソフトやクラウド同期がファイルをロッ"
                                       u8"クしていないか確認してください。"));
    }
    return false;
}

//==============================================================================
void ThalrenEQProcessor::savePresetToFile()
{
    const auto dir = getUserPresetDirectory();
    // Created now so the dialog can open in it.
    dir.createDirectory();

    // The callback captures this pointer too; without that the chooser would be destroyed on
    // return, while its dialog is still open.
    auto chooser = std::make_shared<juce::FileChooser> ("Save Preset", dir, "*.plpd", true);
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
        | juce::FileBrowserComponent::warnAboutOverwriting;

    chooser->launchAsync (flags, [this, alive = aliveToken, chooser] (const juce::FileChooser& fc) {
        if (! alive->load())
            return;
        const auto result = fc.getResult();
        // A cancelled dialog gives an empty File.
        if (result != juce::File())
            savePresetAs (result);
    });
}

// Nothing is written until the name has passed every check. replaceConfirmed skips only the
// question about replacing; the name checks run again on the second pass.
ThalrenEQProcessor::PresetSaveResult ThalrenEQProcessor::savePresetAs (const juce::File& chosen, bool replaceConfirmed)
{
    const auto name = trimmedPresetName (chosen);

    if (name.isEmpty())
    {
        showPresetWarning ("That name cannot be used for a preset.\n\nTrailing spaces and periods are removed, which "
                           "leaves the name empty.",
                           utf8 (u8"その名前ではプリセットを保存できません。\n\n末尾の空白とピリオドは取り除かれるため"
                                 u8"、名前が空になります。"));
        return PresetSaveResult::emptyName;
    }

    // In any letter case and from any chosen folder, this name writes the one User Default file in
    // the preset folder.
    if (name.equalsIgnoreCase (kUserDefaultName))
        return saveUserDefault (true) ? PresetSaveResult::savedUserDefault : PresetSaveResult::writeFailed;

    if (name.equalsIgnoreCase (kFactoryDefaultName))
    {
        showPresetWarning ("That name is reserved for the built-in menu entry (Factory Default).",
                           utf8 (u8"その名前はメニューの組み込み項目 (Factory Default) 用に予約されています。"));
        return PresetSaveResult::reservedName;
    }

    // Typing "Lead." gives "Lead.plpd", a file the dialog never asked about. If "Lead.plpd" itself
    // was chosen, target equals chosen and no second question follows.
    const auto target = chosen.getParentDirectory().getChildFile (name + ".plpd");

    // The dialog only asked about the name as typed; trimming or the added extension can
    // point at another file that exists, and that one must not be replaced unasked.
    if (! replaceConfirmed && target != chosen && target.exists())
    {
        confirmPresetReplace (chosen, target);
        return PresetSaveResult::needsConfirmation;
    }

    auto tree = apvts.copyState();
    // Unlike saveUserDefault, an ordinary preset gets no UI settings added.
    tree.setProperty ("clipperV2", 1, nullptr);
    const auto xml = tree.createXml();
    if (xml == nullptr || ! writePresetOrWarn (*xml, target, true))
        return PresetSaveResult::writeFailed;

    {
        // The open editor rebuilds its list from the same message as any other change.
        PresetSlots::Replacement listChanged (presets);
        // Reached only after a successful write, and set before markReplaced so the flag is up
        // when the change is announced.
        presets.presetListDirty = true;
        listChanged.markReplaced();
    }
    return PresetSaveResult::saved;
}

void ThalrenEQProcessor::confirmPresetReplace (const juce::File& chosen, const juce::File& target)
{
    const auto fileName = target.getFileName();
    const bool ja = uiLanguageJa.load();
    const auto text = ja ? utf8 (u8"「") + fileName + utf8 (u8"」は既に存在します。\n\n置き換えますか？")
                         : "\"" + fileName + "\" already exists.\n\nDo you want to replace it?";
    lastPresetWarning = text;
    ++presetWarningCount;

    // Without a screen nobody can be asked, so the save is refused.
    if (! canShowMessageBoxes())
        return;

    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle (kWindowTitle)
                             .withMessage (text)
                             .withButton (ja ? utf8 (u8"置き換える") : juce::String ("Replace"))
                             .withButton (ja ? utf8 (u8"キャンセル") : juce::String ("Cancel"));

    // Button 0 is Replace, the first one added. The callback passes chosen, not target, so
    // savePresetAs derives the same target again. The state is copied on that second pass, so the
    // file holds the settings of the moment of the answer.
    juce::NativeMessageBox::showAsync (options, [this, alive = aliveToken, chosen] (int button) {
        if (button == 0 && alive->load())
            savePresetAs (chosen, true);
    });
}

void ThalrenEQProcessor::loadPresetFromFile()
{
    const auto dir = getUserPresetDirectory();
    // Loading does not create the preset folder; while it is missing, the dialog starts in the
    // documents folder.
    const auto start = dir.isDirectory() ? dir : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    auto chooser = std::make_shared<juce::FileChooser> ("Load Preset", start, "*.plpd", true);
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    chooser->launchAsync (flags, [this, alive = aliveToken, chooser] (const juce::FileChooser& fc) {
        const auto result = fc.getResult();
        if (alive->load() && result != juce::File())
            loadPresetFromPath (result, false, true);
    });
}

// True means the values were accepted and queued, not that the parameters have already changed.
// Every refusal comes before the UI settings are read or a write is queued, so a refused file
// changes neither.
bool ThalrenEQProcessor::loadPresetFromPath (const juce::File& file, bool isUserDefault, bool warnOnFail,
                                             std::optional<PresetLabel> label)
{
    const auto fail = [this, warnOnFail] {
        if (warnOnFail)
            warnLoadFailed();
        return false;
    };

    // Not a regular file, too large, too deeply nested or not XML: damaged like any other.
    // What a preset holds beyond the marker, the UI settings and the parameters is not read.
    juce::StringArray properties { "clipperV2" };
    for (const auto& setting : uiSettings())
        properties.add (setting.key);
    StoredStatePruning pruning (properties, {});
    const auto xml = readBoundedXmlFile (file, &pruning);
    if (xml == nullptr || ! xml->hasTagName (kStateType.toString()))
        return fail();

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.hasType (kStateType))
        return fail();

    // Old ids are migrated first, or the next step would drop them as unknown. A file with no
    // known parameter left is refused.
    migrateLegacyParamIds (tree);
    if (removeUnknownParameters (tree, apvts) == 0)
        return fail();

    migrateHybridModeOff (tree);
    if (clipperIndexNeedsSwap (tree))
        migrateClipperModeIndex (tree);

    // Only the user default brings its UI settings along; any other preset leaves the current ones
    // alone. They are read before the tree is stripped.
    if (isUserDefault)
        readUiSettings (tree);

    stripNonSoundProperties (tree);
    sanitiseParameterTree (tree, apvts);
    const auto values = parameterValuesOf (tree, apvts, currentParameterValues());
    const auto keep = parameterSetOf (isUserDefault ? userDefaultPreservedIds() : presetPreservedIds());
    // Everything is captured by value, because the writer may call this after the function has
    // returned.
    writeStoredStateSoon ([values, keep, label] (int) -> std::optional<SlotLoad> {
        return SlotLoad { values, keep, true, label };
    });
    return true;
}

//==============================================================================
bool ThalrenEQProcessor::saveUserDefault (bool warnOnFail)
{
    auto tree = apvts.copyState();
    tree.setProperty ("clipperV2", 1, nullptr);
    // loadPresetFromPath reads these back when isUserDefault is set.
    writeUiSettings (tree, UiSettingsOrder::userDefault);

    const auto xml = tree.createXml();
    const auto dir = getUserPresetDirectory();
    // On a first start this can run before any dialog has created the folder.
    dir.createDirectory();
    return xml != nullptr
        && writePresetOrWarn (*xml, dir.getChildFile (juce::String (kUserDefaultName) + ".plpd"), warnOnFail);
}

// True only if an existing file was accepted. A damaged one gives false without a warning and is
// not overwritten, since the default is written only when no such file exists.
bool ThalrenEQProcessor::loadUserDefaultIfExists()
{
    presets.setLivePreset (kPresetIdUserDefault);

    const auto file = getUserPresetDirectory().getChildFile (juce::String (kUserDefaultName) + ".plpd");
    if (file.existsAsFile())
        return loadPresetFromPath (file, true, false);

    // The first instance writes what it starts with, so every later one has a default.
    saveUserDefault (false);
    return false;
}

} // namespace korvid
