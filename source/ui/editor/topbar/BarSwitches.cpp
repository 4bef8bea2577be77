/*
 * Builds four icon buttons, ties bypass and polarity to their parameters, and sends undo and redo
 * to the processor's undo manager.
 */
#include "ui/editor/topbar/BarSwitches.h"

#include "processor/PluginProcessor.h"

namespace korvid
{

BarSwitches::BarSwitches (ThalrenEQProcessor& processor)
{
    // The group itself lets clicks through; only its buttons take them.
    setInterceptsMouseClicks (false, true);
    for (auto* b : { &bypassButton, &polarityButton, &undoButton, &redoButton })
    {
        addAndMakeVisible (*b);
        styleBarButton (*b);
        // The icons stand for the texts, which stay as the buttons' names.
        b->setName (b->getButtonText());
        b->setButtonText ({});
    }
    bypassButton.setClickingTogglesState (true);
    polarityButton.setClickingTogglesState (true);

    // The processor is captured by reference, so it must outlive these buttons.
    undoButton.onClick = [&processor] { processor.undoManager.undo(); };
    redoButton.onClick = [&processor] { processor.undoManager.redo(); };

    bypassAttachment = bindButton (processor.apvts, Param::bypass, bypassButton);
    polarityAttachment = bindButton (processor.apvts, Param::polarity, polarityButton);
}

int BarSwitches::widthFor (const BarSlots& s)
{
    // The pad separates the two pairs: with a pad of 8 and buttons of 36, undo starts at 80, redo
    // at 116, and the width is 152.
    return s.pad + 4 * s.button;
}

void BarSwitches::layOut (const BarSlots& s, int x, int height)
{
    setBounds (x, 0, widthFor (s), height);
    s.place (bypassButton, 0, s.button);
    s.place (polarityButton, s.button, s.button);
    s.place (undoButton, s.pad + 2 * s.button, s.button);
    s.place (redoButton, s.pad + 3 * s.button, s.button);
}

} // namespace korvid
