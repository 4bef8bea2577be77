#include "InlineValueEditor.h"

#include "ValueEditorDismisser.h"
#include "ValueEditorText.h"

namespace korvid
{

InlineValueEditor::InlineValueEditor() = default;

InlineValueEditor::~InlineValueEditor()
{
    // The dismisser watches the editor, so it goes first.
    dismisser.reset();
    editor.reset();
}

void InlineValueEditor::open (juce::Component& ownerToEdit, juce::Rectangle<int> bounds, const Look& look,
                              const juce::String& shownText, std::optional<Limits> typedLimits)
{
    close (false);
    limits = typedLimits;

    owner = &ownerToEdit;
    editor = std::make_unique<juce::TextEditor>();
    auto* ed = editor.get();
    owner->addAndMakeVisible (*ed);
    ed->setBounds (bounds);
    ed->setJustification (look.justification);
    ed->setColour (juce::TextEditor::backgroundColourId, look.background);
    ed->setColour (juce::TextEditor::textColourId, look.text);
    ed->setColour (juce::TextEditor::outlineColourId, look.outline);
    prepareInlineEditor (*ed, look.font);
    startText = valueEditorStartText (shownText);
    ed->setText (startText, false);
    edited = false;
    ed->onTextChange = [this] { edited = true; };
    ed->selectAll();
    if (ed->isShowing())
        ed->grabKeyboardFocus();

    // Each callback first checks that its editor is still the open one: a late focus loss of
    // an editor already closed must not close the next one.
    auto closeIfCurrent = [this, ed] (bool apply) {
        if (editor.get() == ed)
            close (apply);
    };
    ed->onReturnKey = [closeIfCurrent] { closeIfCurrent (true); };
    ed->onEscapeKey = [closeIfCurrent] { closeIfCurrent (false); };
    ed->onFocusLost = [closeIfCurrent] { closeIfCurrent (true); };
    dismisser = std::make_unique<ValueEditorDismisser> (*ed, [closeIfCurrent] { closeIfCurrent (true); });
    owner->repaint();
}

void InlineValueEditor::close (bool apply)
{
    if (editor == nullptr)
        return;
    const auto text = editor->getText();
    // The change callback arrives through the message queue; a Return typed right after the
    // text can come first, so the text itself counts too.
    const bool changed = edited || text != startText;
    // Both go before anything is applied, so a second trigger (the focus loss that comes with
    // a click elsewhere) finds no editor. The editor may be closing from inside its own
    // callback, so it is deleted later.
    dismisser.reset();
    deleteValueEditorLater (std::move (editor));

    if (onClose)
        onClose();
    if (apply && text.trim().isNotEmpty() && onCommit)
        if (const auto number = parseTypedNumber (text))
            if (! limits.has_value() || typedNumberInRange (*number, limits->first, limits->second))
                onCommit ({ text, *number, changed });
    if (owner != nullptr)
        owner->repaint();
}

} // namespace korvid
