#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace korvid
{

// Closes an open inline value editor when the user presses the mouse anywhere outside it.
// Registered as a global mouse listener for its lifetime; the owner keeps it next to the
// editor and destroys it first. The reaction is posted, so the press that triggers it is
// delivered in full (to another knob, say) before the editor closes.
class ValueEditorDismisser : private juce::MouseListener
{
public:
    ValueEditorDismisser (juce::TextEditor& editor, std::function<void()> onDismiss);
    ~ValueEditorDismisser() override;

    // Also reachable directly, for owners and tests that route presses themselves.
    void mouseDown (const juce::MouseEvent& e) override;

private:
    juce::TextEditor& editor;
    std::function<void()> onDismiss;
    juce::Time openingClickTime;

    JUCE_DECLARE_NON_COPYABLE (ValueEditorDismisser)
};

// Inline editors close from inside their own callbacks (Return, Escape, focus loss); deleting
// the editor there would free the object whose code is still running. This takes it off
// screen at once and deletes it from the message queue.
void deleteValueEditorLater (std::unique_ptr<juce::TextEditor> editor);

// The look every inline value editor shares: no right-click menu (its desktop window would
// count as a click outside), the given font for all its text.
void prepareInlineEditor (juce::TextEditor& editor, const juce::Font& font);

} // namespace korvid
