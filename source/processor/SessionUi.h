#pragma once

#include <atomic>

namespace plui
{

// UI settings of the instance the user last worked with, shared by every instance in the
// loaded bundle so a new one opens the same way. Each field stands on its own; `captured`
// is published last.
struct SessionUi
{
    std::atomic<bool> captured { false };
    std::atomic<int> uiScalePercent { 100 };
    std::atomic<bool> uiEqCurveExpanded { false };
    std::atomic<bool> uiEqKnobVisible { true };
    std::atomic<bool> uiLanguageJa { false };
    std::atomic<bool> uiHelpMode { false };
    std::atomic<bool> uiPeakMode { false };
    std::atomic<bool> uiFftEnabled { true };
    std::atomic<int> uiFftSize { 1 };
    std::atomic<int> uiOctCorr { 1 };
    std::atomic<int> uiDbScale { 12 };
    std::atomic<int> uiFftViewCycle { 0 };
};

SessionUi& sessionUi();

} // namespace plui
