#include "ui/editor/TopBarFileDialog.h"
#include "ui/toolkit/UiScale.h"

#include <unistd.h>

namespace korvid
{
namespace
{
juce::String findTool (const char* name)
{
    for (const auto& dir :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        const auto f = juce::File::isAbsolutePath (dir) ? juce::File (dir).getChildFile (name) : juce::File();
        if (f.existsAsFile() && ::access (f.getFullPathName().toRawUTF8(), X_OK) == 0)
            return f.getFullPathName();
    }
    return {};
}

bool kdeSession()
{
    return juce::SystemStats::getEnvironmentVariable ("KDE_FULL_SESSION", {}).equalsIgnoreCase ("true");
}

juce::String titleFor (TopBarFileDialog::Mode mode)
{
    return mode == TopBarFileDialog::Mode::save ? "Save Preset" : "Load Preset";
}
} // namespace

TopBarFileDialog::Kind TopBarFileDialog::kind = TopBarFileDialog::Kind::automatic;

TopBarFileDialog::~TopBarFileDialog()
{
    *alive = false;
    close();
}

juce::StringArray TopBarFileDialog::toolArguments (Mode mode, const juce::File& startFolder, const juce::String& title)
{
    const auto zenity = findTool ("zenity");
    const auto kdialog = findTool ("kdialog");
    // The start path is absolute and ends with a separator, so the tool opens in the folder
    // and never resolves anything against the working directory.
    const auto folder = startFolder.getFullPathName() + "/";

    if (kdialog.isNotEmpty() && (zenity.isEmpty() || kdeSession()))
        return { kdialog, mode == Mode::save ? "--getsavefilename" : "--getopenfilename", folder, "*.plpd", "--title",
                 title };
    if (zenity.isNotEmpty())
    {
        juce::StringArray args { zenity, "--file-selection", "--title=" + title, "--filename=" + folder,
                                 "--file-filter=*.plpd" };
        if (mode == Mode::save)
            args.addArray ({ "--save", "--confirm-overwrite" });
        return args;
    }
    return {};
}

void TopBarFileDialog::launch (Mode mode, juce::Component& parent, const juce::File& startFolder,
                               std::function<void (const juce::File&)> onChosen)
{
    close();
    callback = std::move (onChosen);

    if (kind == Kind::automatic)
    {
        const auto args = toolArguments (mode, startFolder, titleFor (mode));
        if (! args.isEmpty())
        {
            if (tool.start (args))
            {
                startTimer (100);
                return;
            }
        }
    }

    // JUCE's own chooser, inside the editor.
    chooser = std::make_unique<juce::FileChooser> (titleFor (mode), startFolder, "*.plpd", false, false, &parent);
    const int flags = mode == Mode::save
        ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
            | juce::FileBrowserComponent::warnAboutOverwriting
        : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync (flags, [this, token = std::weak_ptr<bool> (alive)] (const juce::FileChooser& fc) {
        const auto stillHere = token.lock();
        if (stillHere == nullptr || ! *stillHere)
            return;
        const auto result = fc.getResult();
        auto cb = std::move (callback);
        callback = nullptr;
        if (result != juce::File() && cb != nullptr)
            cb (result);
    });

    // JUCE's chooser opens at a fixed 600 × 500 whatever the window's size; at large sizes it
    // grows with the editor (as far as the window's height allows) so its text stays readable.
    for (auto* child : parent.getChildren())
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (child); box != nullptr && box->getHeight() > 0)
        {
            const auto scale = juce::jmin (windowScale (parent, 1.0f, 2.0f),
                                           (float) parent.getHeight() * 0.95f / (float) box->getHeight());
            if (scale > 1.0f)
            {
                const auto centre = box->getBounds().getCentre().toFloat();
                box->setTransform (juce::AffineTransform::scale (scale, scale, centre.x, centre.y));
            }
        }
}

bool TopBarFileDialog::isOpen() const
{
    return tool.isRunning() || (chooser != nullptr && callback != nullptr);
}

void TopBarFileDialog::close()
{
    stopTimer();
    // Reaped here, or the host keeps a zombie of every dialog closed this way.
    tool.stop();
    callback = nullptr;
    chooser.reset();
}

void TopBarFileDialog::timerCallback()
{
    if (! tool.poll())
        return;
    stopTimer();
    const auto output = tool.output();
    const auto exitCode = tool.exitCode();
    auto cb = std::move (callback);
    callback = nullptr;
    // Cancelling prints nothing and exits with 1. When the host reaped the tool its status is
    // lost, and what the tool printed before it exited tells alone whether a file was chosen.
    if (exitCode.has_value() && *exitCode != 0)
        return;
    if (! output.has_value())
    {
        if (onUnreadableName != nullptr)
            onUnreadableName();
        return;
    }
    // Only an absolute path counts.
    const auto path = output->trim();
    if (juce::File::isAbsolutePath (path) && ! path.containsChar ('\n') && cb != nullptr)
        cb (juce::File (path));
}

} // namespace korvid
