#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/editor/DesktopTool.h"

#include <functional>
#include <memory>

namespace korvid
{

// The preset save and load dialogs. JUCE 7's "native" dialog on Linux runs zenity or kdialog
// after changing the host process's working directory (and stays unparented); without either
// tool it opens a modal desktop window. Here the desktop's dialog tool is started with an
// argument list and an absolute start path (the working directory is never touched), and
// without one JUCE's own chooser opens inside the editor. Either one is closed when this
// object goes (the editor closing), and a result arriving after that is dropped.
class TopBarFileDialog : private juce::Timer
{
public:
    enum class Mode { save, load };

    TopBarFileDialog() = default;
    ~TopBarFileDialog() override;

    // Opens the dialog; onChosen gets the chosen file (never called when cancelled).
    // A dialog that is already open is closed first.
    void launch (Mode, juce::Component& parent, const juce::File& startFolder,
                 std::function<void (const juce::File&)> onChosen);
    void close();
    bool isOpen() const;

    // The desktop tool returned a name that is not UTF-8 text: no file can be made of it.
    std::function<void()> onUnreadableName;

    // Which dialog to use: the desktop's tool when one is installed, else JUCE's own.
    enum class Kind { automatic, builtIn };
    static Kind kind;

    // The desktop tool's arguments (empty when none is installed); public for tests.
    static juce::StringArray toolArguments (Mode, const juce::File& startFolder, const juce::String& title);

    juce::FileChooser* getBuiltInChooser() const noexcept { return chooser.get(); }

private:
    void timerCallback() override;

    std::unique_ptr<juce::FileChooser> chooser;
    DesktopTool tool;
    std::function<void (const juce::File&)> callback;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

} // namespace korvid
