/*
 * Watches all mouse presses while an inline editor is open, and holds the helpers that set up and
 * dispose of such editors.
 */
#include "ValueEditorDismisser.h"

namespace korvid
{

ValueEditorDismisser::ValueEditorDismisser (juce::TextEditor& editorToWatch, std::function<void()> dismiss)
    : editor (editorToWatch),
      onDismiss (std::move (dismiss)),
      openingClickTime (juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime())
{
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

ValueEditorDismisser::~ValueEditorDismisser()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void ValueEditorDismisser::mouseDown (const juce::MouseEvent& e)
{
    // The press that opened the editor may still reach this listener and must not close it again.
    if (e.eventTime == openingClickTime)
        return;
    if (e.eventComponent == &editor || editor.isParentOf (e.eventComponent))
        return;

    // The message owns a copy of the callback and a weak pointer, so it does nothing if the editor
    // is gone by then.
    juce::MessageManager::callAsync (
        [target = juce::Component::SafePointer<juce::TextEditor> (&editor), dismiss = onDismiss] {
        if (target != nullptr && dismiss)
            dismiss();
    });
}

void deleteValueEditorLater (std::unique_ptr<juce::TextEditor> editor)
{
    if (editor == nullptr)
        return;
    editor->setVisible (false);
    if (auto* parent = editor->getParentComponent())
        parent->removeChildComponent (editor.get());
    // The shared pointer makes the lambda copyable; the editor dies with it.
    juce::MessageManager::callAsync ([doomed = std::shared_ptr<juce::TextEditor> (std::move (editor))] {});
}

void prepareInlineEditor (juce::TextEditor& editor, const juce::Font& font)
{
    editor.setPopupMenuEnabled (false);
    editor.setFont (font);
    editor.applyFontToAllText (font);
}

} // namespace korvid
