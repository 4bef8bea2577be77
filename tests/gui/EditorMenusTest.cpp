#include "TopBarTestSupport.h"
#include "../ProcessorChanges.h"
#include "../ProcessorTestAccess.h"

#include "processor/SessionUi.h"
#include "ui/editor/SettingsMenu.h"
#include "ui/toolkit/WebPage.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace korvid;
using namespace korvid::test;

namespace
{
juce::StringArray rowTexts (const std::vector<OptionsMenu::Item>& items)
{
    juce::StringArray texts;
    for (const auto& item : items)
        texts.add (item.kind == OptionsMenu::Item::Kind::separator ? juce::String ("--") : item.text);
    return texts;
}

const OptionsMenu::Item* findRowOrNull (const std::vector<OptionsMenu::Item>& items, const juce::String& text);

// A stand-in "zenity" in a folder of its own, removed with it: the file dialog starts it when
// that folder is all there is on PATH.
struct FakeDesktopTool
{
    const juce::File dir = juce::File::createTempFile ("fake-zenity");
    const juce::Result created = dir.createDirectory();

    ~FakeDesktopTool() { dir.deleteRecursively(); }

    void write (const juce::String& script)
    {
        const auto tool = dir.getChildFile ("zenity");
        tool.replaceWithText ("#!/bin/sh\n" + script, false, false, "\n");
        tool.setExecutePermission (true);
    }

    // Runs start (the dialog's launch) with only the tool's folder on PATH.
    void launch (const std::function<void()>& start) const
    {
        const juce::String oldPath = std::getenv ("PATH");
        setenv ("PATH", dir.getFullPathName().toRawUTF8(), 1);
        start();
        setenv ("PATH", oldPath.toRawUTF8(), 1);
    }
};

// The row with that text (a test fails, and a row without action stands in, when there is none).
const OptionsMenu::Item* findRow (const std::vector<OptionsMenu::Item>& items, const juce::String& text)
{
    if (const auto* row = findRowOrNull (items, text))
        return row;
    ADD_FAILURE() << "no row " << text;
    static OptionsMenu::Item none;
    none.action = [] {};
    return &none;
}

const OptionsMenu::Item* findRowOrNull (const std::vector<OptionsMenu::Item>& items, const juce::String& text)
{
    for (const auto& item : items)
    {
        if (item.text == text)
            return &item;
        if (const auto* inner = findRowOrNull (item.children, text))
            return inner;
    }
    return nullptr;
}

int modalCount()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}
} // namespace

TEST (SettingsMenu, RowsInBothLanguagesAndTheUpdateOffer)
{
    ThalrenEQProcessor p;
    p.uiLanguageJa = false;
    EditorWindow e (p);

    e.click (e->topBar->settingsButton);
    ASSERT_TRUE (e->settingsMenu.isVisible());
    EXPECT_EQ (juce::StringArray ({ "About", "--", "Language", "--", "Edit While Bypassed", "Knob Hover Glow",
                                    "v1.0 Mode", "--", "Window Size" }),
               rowTexts (e->settingsMenu.items));
    // Its right edge lines up with the gear, 2 design pixels below it.
    const auto gear = e->getLocalArea (&e->topBar->settingsButton, e->topBar->settingsButton.getLocalBounds());
    EXPECT_EQ (gear.getRight(), e->settingsMenu.getRight());
    EXPECT_EQ (gear.getBottom() + 2, e->settingsMenu.getY());
    EXPECT_TRUE (findRow (e->settingsMenu.items, "English")->checked);
    EXPECT_TRUE (findRow (e->settingsMenu.items, "100% (Default)")->checked);
    e->settingsMenu.dismiss();

    // An offered update comes first; only the address the processor kept is opened.
    juce::StringArray launched;
    webpage::setLauncherForTesting ([&launched] (const juce::StringArray& args) {
        launched = args;
        return true;
    });
    ProcessorAccess::updateCheck (p).offer.available = true;
    ProcessorAccess::updateCheck (p).offer.latestVersion = "1.4.0";
    ProcessorAccess::updateCheck (p).offer.url = "https://example.com/korvid";
    const auto items = e->buildSettingsMenuItems();
    EXPECT_EQ (juce::String ("Update Available: v1.4.0"), items[0].text);
    EXPECT_EQ (OptionsMenu::Item::Kind::separator, items[1].kind);
    ProcessorAccess::updateCheck (p).offer.url =
        "https://example.com/other"; // changed after the menu was built: not used
    items[0].action();
    EXPECT_EQ (juce::StringArray ({ "xdg-open", "https://example.com/korvid" }), launched);
    launched.clear();
    ProcessorAccess::updateCheck (p).offer.url = {};
    e->buildSettingsMenuItems()[0].action();
    EXPECT_TRUE (launched.isEmpty());
    webpage::setLauncherForTesting (nullptr);
    ProcessorAccess::updateCheck (p).offer.available = false;

    // Japanese: the menu's own texts follow the language.
    ProcessorChangeCounter changes;
    p.addListener (&changes);
    findRow (e->buildSettingsMenuItems(), juce::String::fromUTF8 (u8"日本語"))->action();
    EXPECT_TRUE (p.uiLanguageJa.load());
    EXPECT_TRUE (plui::sessionUi().uiLanguageJa.load());
    EXPECT_EQ (1, changes.nonParameterChanges);
    const auto ja = e->buildSettingsMenuItems();
    EXPECT_EQ (juce::String::fromUTF8 (u8"このプラグインについて"), ja[0].text);
    EXPECT_TRUE (findRow (ja, juce::String::fromUTF8 (u8"日本語"))->checked);
    EXPECT_NE (nullptr, findRowOrNull (ja, juce::String::fromUTF8 (u8"100% (標準)")));

    // The behaviour switches: saved state that is not a parameter, so the host hears of it.
    const bool glow = p.knobHoverGlow.load();
    findRow (ja, juce::String::fromUTF8 (u8"ノブのホバー発光"))->action();
    EXPECT_NE (glow, p.knobHoverGlow.load());
    findRow (ja, juce::String::fromUTF8 (u8"バイパス中も編集"))->action();
    EXPECT_TRUE (p.editWhileBypassed.load());
    EXPECT_EQ (3, changes.nonParameterChanges);
    findRow (ja, "v1.0 " + juce::String::fromUTF8 (u8"モード"))->action();
    EXPECT_GT (p.apvts.getParameter ("v10Mode")->getValue(), 0.5f);
    p.removeListener (&changes);
}

TEST (SettingsMenu, WindowSize125GivesA1425PixelWindowAndReopensTheMenu)
{
    ThalrenEQProcessor p;
    p.uiLanguageJa = false;
    p.uiEqCurveExpanded = true;
    p.uiEqKnobVisible = false;
    EditorWindow e (p);
    e->showSettingsMenu();
    findRow (e->settingsMenu.items, "125%")->action();
    pumpFor (100);
    EXPECT_EQ (1425, e->getWidth());
    EXPECT_EQ (juce::roundToInt (125 * 0.01f * 794), e->getHeight());
    EXPECT_EQ (125, p.uiScalePercent.load());
    ASSERT_TRUE (e->settingsMenu.isVisible());
    EXPECT_TRUE (findRow (e->settingsMenu.items, "125%")->checked);
    EXPECT_FLOAT_EQ (1425.0f / 1140.0f, e->settingsMenu.scale);
}

TEST (PresetMenu, AsWideAsTheBoxWithTheCurrentPresetTicked)
{
    ThalrenEQProcessor p;
    clearPresetFolder (p);
    writePreset (p, "Drums/Kick");
    writePreset (p, "Bass");
    EditorWindow e (p);
    e.click (e->topBar->presetBox);
    ASSERT_TRUE (e->presetMenu.isVisible());
    const auto box = e->getLocalArea (&e->topBar->presetBox, e->topBar->presetBox.getLocalBounds());
    EXPECT_EQ (box.getWidth(), e->presetMenu.getWidth());
    EXPECT_EQ (box.getX(), e->presetMenu.getX());
    EXPECT_TRUE (findRow (e->presetMenu.items, "User Default")->checked);

    findRow (e->presetMenu.items, "Kick")->action();
    pumpFor (30);
    EXPECT_EQ (juce::String ("Drums/Kick"), e->topBar->presetBox.getText());
    e->showPresetMenu();
    EXPECT_TRUE (findRow (e->presetMenu.items, "Kick")->checked); // inside its section
    EXPECT_FALSE (findRow (e->presetMenu.items, "User Default")->checked);

    p.presets.currentPresetId = 0;
    auto items = e->topBar->presetMenuItems;
    markPresetSelection (items, 0);
    for (const auto* text : { "User Default", "Factory Default", "Kick", "Bass" })
        EXPECT_FALSE (findRow (items, text)->checked) << text;
}

TEST (AboutDialog, OpensInsideTheEditorAndClosesWithOkOrEscape)
{
    ThalrenEQProcessor p;
    p.uiLanguageJa = false;
    EditorWindow e (p);
    e->showSettingsMenu();
    findRow (e->settingsMenu.items, "About")->action();
    pumpFor (30);
    ASSERT_TRUE (e->aboutDialog.isVisible());
    EXPECT_EQ (e.editor, e->aboutDialog.getParentComponent());
    EXPECT_EQ (e->getLocalBounds(), e->aboutDialog.getBounds());
    EXPECT_FALSE (e->settingsMenu.isVisible());
    EXPECT_TRUE (AboutDialog::message().startsWith ("Version 1.3.1  (build 541)\n\nAnalog EQ Modeling Plugin\n"));
    EXPECT_TRUE (AboutDialog::message().endsWith ("\nPellam Audio"));

    EXPECT_TRUE (e->aboutDialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (e->aboutDialog.isVisible());
    EXPECT_EQ (nullptr, e->aboutDialog.getParentComponent());

    e->showAboutDialog();
    e.click (e->aboutDialog.okButton);
    EXPECT_FALSE (e->aboutDialog.isVisible());
}

TEST (Editor, ClosingWithAMenuTheAboutBoxOrAFileDialogOpenIsSafe)
{
    TopBarFileDialog::kind = TopBarFileDialog::Kind::builtIn; // no desktop tool in tests
    ThalrenEQProcessor p;
    p.uiLanguageJa = false;
    for (int which = 0; which < 5; ++which)
    {
        EditorWindow e (p);
        switch (which)
        {
            case 0:
                e.click (e->topBar->settingsButton);
                break;
            case 1:
                e.click (e->topBar->presetBox);
                break;
            case 2:
                e->showSettingsMenu();
                e->settingsMenu.openSectionIndex = -1;
                findRow (e->settingsMenu.items, "About")->action();
                break;
            case 3:
                e.click (e->topBar->saveButton);
                break;
            case 4:
                e.click (e->topBar->loadButton);
                break;
        }
        pumpFor (60);
        if (which == 3 || which == 4)
        {
            EXPECT_TRUE (e->topBar->fileDialog.isOpen()) << which;
            ASSERT_NE (nullptr, e->topBar->fileDialog.getBuiltInChooser());
            EXPECT_EQ (1, modalCount()) << "the chooser is inside the editor";
        }
        e.close();
        pumpFor (60);
        EXPECT_EQ (0, modalCount()) << which;
        EXPECT_EQ (0, juce::Desktop::getInstance().getNumComponents()) << which;
    }
    TopBarFileDialog::kind = TopBarFileDialog::Kind::automatic;
}

TEST (TopBarFileDialog, DesktopToolGetsAnArgumentListWithAnAbsoluteStart)
{
    const juce::File folder ("/tmp/with space/and\"quote");
    const auto args = TopBarFileDialog::toolArguments (TopBarFileDialog::Mode::save, folder, "Save Preset");
    if (args.isEmpty())
        GTEST_SKIP() << "neither zenity nor kdialog is installed";
    EXPECT_TRUE (juce::File::isAbsolutePath (args[0]));
    EXPECT_TRUE (args.contains ("--filename=/tmp/with space/and\"quote/")
                 || args.contains ("/tmp/with space/and\"quote/"));
}

// Closing the dialog (the editor closing) ends the desktop tool and reaps it: the host would
// otherwise keep a zombie of every dialog closed this way.
TEST (TopBarFileDialog, ClosingEndsAndReapsTheDesktopTool)
{
    FakeDesktopTool fake;
    const auto& dir = fake.dir;
    ASSERT_TRUE (fake.created);
    const auto pidFile = dir.getChildFile ("pid");
    fake.write ("echo $$ > '" + pidFile.getFullPathName() + "'\nexec /bin/sleep 600\n");

    {
        juce::Component parent;
        TopBarFileDialog dialog;
        fake.launch ([&] { dialog.launch (TopBarFileDialog::Mode::load, parent, dir, [] (const juce::File&) {}); });
        ASSERT_TRUE (dialog.isOpen());
        ASSERT_TRUE (pumpUntil ([&] { return pidFile.loadFileAsString().trim().isNotEmpty(); }, 5000));
        const auto pid = pidFile.loadFileAsString().trim();
        dialog.close();
        EXPECT_FALSE (dialog.isOpen());
        // Gone from the process table: neither running nor left as a zombie.
        EXPECT_FALSE (juce::File ("/proc/" + pid).exists()) << juce::File ("/proc/" + pid + "/stat").loadFileAsString();
    }
}

// A tool that exits while a child of its own still holds its output (a desktop helper it
// started) must not hold the message thread: the chosen path arrives when the tool exits, not
// when the child lets go of the output a minute later. The bound is half of that minute: the
// tool itself exits at once, and a busy machine does not take anywhere near that long to see it.
TEST (TopBarFileDialog, AToolThatLeavesAChildOnItsOutputDoesNotHoldTheMessageThread)
{
    constexpr int kChildSeconds = 60;
    constexpr juce::uint32 kBoundMs = kChildSeconds * 1000 / 2;
    FakeDesktopTool fake;
    const auto& dir = fake.dir;
    ASSERT_TRUE (fake.created);
    const auto pidFile = dir.getChildFile ("helper-pid");
    const auto chosen = dir.getChildFile ("Chosen.plpd");
    fake.write ("/bin/sleep " + juce::String (kChildSeconds) + " &\necho $! > '" + pidFile.getFullPathName()
                + "'\necho '" + chosen.getFullPathName() + "'\nexit 0\n");

    juce::Component parent;
    TopBarFileDialog dialog;
    juce::File received;
    fake.launch ([&] {
        dialog.launch (TopBarFileDialog::Mode::load, parent, dir, [&] (const juce::File& f) { received = f; });
    });
    const auto started = juce::Time::getMillisecondCounter();
    const bool arrived = pumpUntil ([&] { return received != juce::File(); }, (int) kBoundMs);
    const auto took = juce::Time::getMillisecondCounter() - started;
    if (const int helper = pidFile.loadFileAsString().trim().getIntValue(); helper > 0)
        ::kill (helper, SIGKILL);

    EXPECT_TRUE (arrived);
    EXPECT_EQ (received, chosen);
    EXPECT_LT (took, kBoundMs) << "the message thread waited for the tool's child";
    EXPECT_FALSE (dialog.isOpen());
}

// A host's descriptors without close-on-exec (sockets, pipes) are not the dialog's: the tool
// starts with its standard streams and nothing else of the host's.
TEST (TopBarFileDialog, TheDesktopToolGetsNoDescriptorOfTheHost)
{
    FakeDesktopTool fake;
    const auto& dir = fake.dir;
    ASSERT_TRUE (fake.created);
    const auto listing = dir.getChildFile ("descriptors");
    const auto chosen = dir.getChildFile ("Chosen.plpd");
    fake.write ("/bin/ls /proc/$$/fd > '" + listing.getFullPathName() + "'\necho '" + chosen.getFullPathName() + "'\n");

    // Far above the shell's own descriptors, so the listing cannot name them by chance.
    int hostPipe[2];
    ASSERT_EQ (::pipe (hostPipe), 0);
    const int hostEnds[] = { ::fcntl (hostPipe[0], F_DUPFD, 200), ::fcntl (hostPipe[1], F_DUPFD, 200) };
    ::close (hostPipe[0]);
    ::close (hostPipe[1]);
    ASSERT_TRUE (hostEnds[0] >= 200 && hostEnds[1] >= 200);

    juce::Component parent;
    TopBarFileDialog dialog;
    juce::File received;
    fake.launch ([&] {
        dialog.launch (TopBarFileDialog::Mode::load, parent, dir, [&] (const juce::File& f) { received = f; });
    });
    EXPECT_TRUE (pumpUntil ([&] { return received != juce::File(); }, 10000));
    EXPECT_EQ (received, chosen);

    const auto open = juce::StringArray::fromTokens (listing.loadFileAsString(), true);
    for (const char* standard : { "0", "1", "2" })
        EXPECT_TRUE (open.contains (standard)) << open.joinIntoString (" ");
    for (const int end : hostEnds)
    {
        EXPECT_FALSE (open.contains (juce::String (end))) << open.joinIntoString (" ");
        ::close (end);
    }
}

// A host that ignores SIGCHLD has its children reaped by the system, so the tool's status can
// no longer be read: the path it printed still counts, and closing a running tool still ends it.
TEST (TopBarFileDialog, AHostThatIgnoresSigchldStillGetsThePath)
{
    FakeDesktopTool fake;
    const auto& dir = fake.dir;
    ASSERT_TRUE (fake.created);
    const auto chosen = dir.getChildFile ("Chosen.plpd");
    const auto pidFile = dir.getChildFile ("pid");
    struct IgnoredSigchld
    {
        const sighandler_t previous = std::signal (SIGCHLD, SIG_IGN);
        ~IgnoredSigchld() { std::signal (SIGCHLD, previous); }
    } ignored;

    juce::Component parent;
    {
        fake.write ("echo '" + chosen.getFullPathName() + "'\nexit 0\n");
        TopBarFileDialog dialog;
        juce::File received;
        fake.launch ([&] {
            dialog.launch (TopBarFileDialog::Mode::save, parent, dir, [&] (const juce::File& f) { received = f; });
        });
        EXPECT_TRUE (pumpUntil ([&] { return ! dialog.isOpen(); }, 10000));
        EXPECT_EQ (received.getFullPathName(), chosen.getFullPathName());
    }
    {
        fake.write ("echo $$ > '" + pidFile.getFullPathName() + "'\nexec /bin/sleep 600\n");
        TopBarFileDialog dialog;
        fake.launch ([&] { dialog.launch (TopBarFileDialog::Mode::load, parent, dir, [] (const juce::File&) {}); });
        ASSERT_TRUE (pumpUntil ([&] { return pidFile.loadFileAsString().trim().isNotEmpty(); }, 5000));
        dialog.close();
        EXPECT_FALSE (juce::File ("/proc/" + pidFile.loadFileAsString().trim()).exists());
    }
}

// A chosen name that is not UTF-8 (here ending in a lone lead byte) makes no file: neither
// dialog loads or writes anything, and the user is told why in the editor's language.
TEST (TopBarFileDialog, ANameThatIsNotUtf8GetsAMessageInsteadOfAFile)
{
    FakeDesktopTool fake;
    ASSERT_TRUE (fake.created);
    fake.write ("printf '%s/Bad\\341' '" + fake.dir.getFullPathName() + "'\n");

    ThalrenEQProcessor p;
    clearPresetFolder (p);
    EditorWindow e (p);

    // clang-format off
    const struct { bool japanese; juce::TextButton& button; juce::String message; } cases[] = {
        { false, e->topBar->loadButton,
          "The name of the chosen file cannot be read.\n\nIt is not valid UTF-8 text. Rename the file, or choose "
          "another one." },
        { true, e->topBar->saveButton,
          juce::String (juce::CharPointer_UTF8 (
              u8"選択したファイルの名前を読み取れません。\n\n名前が有効な UTF-8 テキストではありません。"
              u8"ファイル名を変更するか、別のファイルを選んでください。")) },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button.getName());
        p.uiLanguageJa = c.japanese;
        const int warnings = ProcessorAccess::presetWarningCount (p);
        fake.launch ([&] { e.click (c.button); });
        EXPECT_TRUE (pumpUntil ([&] { return ! e->topBar->fileDialog.isOpen(); }, 10000));
        EXPECT_EQ (ProcessorAccess::presetWarningCount (p), warnings + 1);
        EXPECT_EQ (ProcessorAccess::lastPresetWarning (p), c.message);

        // The warning box is a modal window of the process and would hold the next click.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor (50);
    }

    // Counted by the system: JUCE's listing would skip a name that is not UTF-8.
    const std::filesystem::path folder (fake.dir.getFullPathName().toStdString());
    EXPECT_EQ (std::distance (std::filesystem::directory_iterator (folder), {}), 1) << "nothing saved beside the tool";
}
