#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace korvid
{

// The About box, drawn inside the editor as a child that covers the window (the editor
// behind it is dimmed and takes no clicks) instead of a desktop window: under X11 a separate
// modal window can open behind the host's window and outlive the editor. The editor owns
// it, so it closes with the editor. "OK", Escape or Return close it.
class AboutDialog : public juce::Component
{
public:
    AboutDialog();
    ~AboutDialog() override;

    static juce::String title();
    // The message lines: version and build, the product line, the tagline, the note on
    // independence, the credit and the maker.
    static juce::String message();

    // Fills the parent and takes the keyboard focus.
    void open (juce::Component& parent);
    void close();

    std::function<void()> onClose;

    juce::TextButton okButton { "OK" };
    juce::Rectangle<int> boxBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override {}

private:
    float scale() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutDialog)
};

} // namespace korvid
