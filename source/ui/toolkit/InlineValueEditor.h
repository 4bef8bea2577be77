#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace korvid
{

class ValueEditorDismisser;

// The small text box a value is typed into, in the place where the value is shown. Return, a
// click anywhere else and focus loss close it with the typed text; Escape closes it without.
// The owner keeps one as a member and hears about the typed number through onCommit; opening
// it again while it is open discards what was typed.
class InlineValueEditor
{
public:
    struct Look
    {
        juce::Font font;
        juce::Justification justification = juce::Justification::centred;
        juce::Colour background, text, outline;
    };

    // The numbers a typed text may read as, in either order. Ends shown rounded still count.
    struct Limits
    {
        double first = 0.0, second = 0.0;
    };

    // A text that closed the editor with Return, a click elsewhere or focus loss and read as a
    // number within the limits: empty text, junk ("nan", "12abc") and numbers beyond the
    // limits never get this far, so they leave the value as it was instead of being clamped.
    struct Typed
    {
        juce::String text;
        double number = 0.0;
        // Changed since the editor opened, so closing an untouched editor can leave the value
        // as it is rather than re-applying it at the shown precision.
        bool edited = false;
    };

    InlineValueEditor();
    ~InlineValueEditor();

    // Every close, applied or not, before onCommit: for owners that track what is open.
    std::function<void()> onClose;
    std::function<void (const Typed&)> onCommit;

    // The start text is the shown value text reduced to its number ("+6.0 dB" opens as "+6.0").
    void open (juce::Component& owner, juce::Rectangle<int> bounds, const Look&, const juce::String& shownText,
               std::optional<Limits> = std::nullopt);
    // Does nothing while closed. With apply, a number that passes goes to onCommit, edited or
    // not (Typed says which).
    void close (bool apply);

    bool isOpen() const noexcept { return editor != nullptr; }
    juce::TextEditor* get() const noexcept { return editor.get(); }

private:
    std::unique_ptr<juce::TextEditor> editor;
    std::unique_ptr<ValueEditorDismisser> dismisser;
    juce::Component* owner = nullptr;
    juce::String startText;
    std::optional<Limits> limits;
    bool edited = false;

    JUCE_DECLARE_NON_COPYABLE (InlineValueEditor)
};

} // namespace korvid
