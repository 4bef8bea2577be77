/*
 * Drives a real BottomBar in a test window with simulated clicks and checks its callbacks, texts,
 * layout and effect on the processor. Each test builds its own BarRig, which joins processor,
 * window, pointer and bar and writes the bar's callbacks into one log string. Clicks go through
 * the rig, which then runs the message loop briefly so that posted work arrives before the next
 * step. The home button test also swaps the global web page launcher and has to put it back.
 */
#include "CurveTestSupport.h"
#include "ui/editor/BottomBar.h"
#include "ui/toolkit/HelpTexts.h"
#include "ui/toolkit/WebPage.h"

#include <gtest/gtest.h>

using namespace korvid;
using namespace korvid::test;

namespace
{
struct BarRig
{
    // The processor is declared before the window, so it is built first and destroyed after it.
    // The bar takes the bottom 40 design units of the window, which is 80 pixels at scale 2.
    explicit BarRig (float scale = 1.0f)
        : processor (std::make_unique<ThalrenEQProcessor>()),
          window (scale, 60),
          pointer (window)
    {
        bar = new BottomBar (*processor);
        bar->setBounds (0, window.getHeight() - juce::roundToInt (40.0f * scale), window.getWidth(),
                        juce::roundToInt (40.0f * scale));
        window.addAndMakeVisible (bar);
        // Each callback appends one entry ending in a semicolon, so a single string comparison
        // checks values, order and the absence of extra calls. Reports made inside the BottomBar
        // constructor come too early to be logged.
        bar->onFftToggled = [this] (bool on) { log << "fft " << (on ? "on" : "off") << ";"; };
        bar->onDbScaleChanged = [this] (int db) { log << "db " << db << ";"; };
        bar->onFftOrderChanged = [this] (int order) { log << "order " << order << ";"; };
        bar->onOctCorrSlopeChanged = [this] (float slope) { log << "slope " << slope << ";"; };
        pumpFor (20);
    }

    // Clicks the centre of the component. Where the exact spot matters, a test has to use the
    // pointer directly.
    void click (juce::Component& c, int mods = Pointer::left)
    {
        pointer.click (c, c.getLocalBounds().getCentre().toFloat(), mods);
        pumpFor (10);
    }

    std::unique_ptr<ThalrenEQProcessor> processor;
    WidgetWindow window;
    Pointer pointer;
    BottomBar* bar = nullptr;
    juce::String log;
};
} // namespace

TEST (BottomBar, ControlsReportThroughTheirCallbacks)
{
    BarRig rig;
    auto& b = *rig.bar;
    rig.click (b.getFftButton());
    // Two left clicks report order 13 and then wrap to 11; the right click steps back over the
    // wrap to 13, shown as 2^13 = 8192.
    rig.click (b.getFftSizeButton());
    rig.click (b.getFftSizeButton());
    rig.click (b.getFftSizeButton(), Pointer::right);
    rig.click (b.getOctCorrButton(), Pointer::right);
    rig.click (b.getOctCorrButton(), Pointer::left | juce::ModifierKeys::ctrlModifier);
    auto& toggle = b.getDbScaleToggle();
    // The spot picks the value here: x = 3 is at the left end, which is position 0 and reports 3
    // dB.
    rig.pointer.click (toggle, { 3.0f, (float) toggle.getHeight() / 2.0f });
    EXPECT_EQ (rig.log, "fft off;order 13;order 11;order 13;slope 0;slope 4.5;db 3;");
    EXPECT_EQ (b.getFftSizeButton().getButtonText(), "8192");
    EXPECT_EQ (b.getOctCorrButton().getButtonText(), "+4.5dB");
    EXPECT_EQ (toggle.targetPosition, 0);
}

TEST (BottomBar, StoredDisplayStateIsShownWithoutCallbacks)
{
    BarRig rig;
    auto& b = *rig.bar;
    // The unusual 7 and -3 must still end on texts the buttons can show, 8192 and "Off".
    b.applyStoredDisplayState (false, 7, -3, 9);
    EXPECT_FALSE (b.getFftButton().getToggleState());
    EXPECT_EQ (b.getFftSizeButton().getButtonText(), "8192");
    EXPECT_EQ (b.getOctCorrButton().getButtonText(), "Off");
    EXPECT_EQ (b.getDbScaleToggle().targetPosition, 2); // 9 dB shows the 12 dB position
    // The toggle comes from position 2, and no messages are pumped before the checks, so
    // displayPosition has to be set within the call itself.
    b.applyStoredDisplayState (true, 0, 1, 5);
    EXPECT_EQ (b.getDbScaleToggle().targetPosition, 1);
    EXPECT_FLOAT_EQ (b.getDbScaleToggle().displayPosition, 1.0f); // a jump, not a glide
    EXPECT_TRUE (rig.log.isEmpty());
}

TEST (BottomBar, ReadoutsChangeOnlyWithTheirValue)
{
    BarRig rig;
    auto& b = *rig.bar;
    // A load above 100 % is shown as it is, not capped, and turns the text red.
    b.setCpuUsage (150.0f);
    EXPECT_EQ (b.getCpuValueLabel().getText(), "150.0%");
    EXPECT_EQ (b.getCpuValueLabel().findColour (juce::Label::textColourId), juce::Colour (0xffff4444));
    // The first argument is the reduction as a fraction of 6 dB, the second the same reduction in
    // dB. 0.04 dB rounds to "0.0 dB", and the label must keep its half-transparent idle colour.
    b.setClipperGR (0.04f / 6.0f, 0.04f);
    EXPECT_EQ (b.getGrValueLabel().getText(), "0.0 dB");
    EXPECT_EQ (b.getGrValueLabel().findColour (juce::Label::textColourId), juce::Colour (0xfff0f0f0).withAlpha (0.5f));
    b.setClipperGR (1.0f, 6.0f);
    EXPECT_EQ (b.getGrValueLabel().getText(), "6.0 dB");
    EXPECT_EQ (arcGradColour (-0.5f), juce::Colour (0xff4fc3f7));
}

TEST (BottomBar, LayoutFollowsTheDesignAndTheGpuSwitchStaysHidden)
{
    for (float scale : { 1.0f, 2.0f })
    {
        BarRig rig (scale);
        auto& b = *rig.bar;
        // Position and width are scaled and rounded separately, then compared as a pair: (400,
        // 136) becomes (800, 272) at scale 2.
        auto at = [scale] (int x, int w) {
            return std::pair { juce::roundToInt (x * scale), juce::roundToInt (w * scale) };
        };
        auto xw = [] (juce::Component& c) { return std::pair { c.getX(), c.getWidth() }; };
        EXPECT_EQ (xw (b.getHomeButton()), at (10, 26));
        EXPECT_EQ (xw (b.getDbScaleToggle()), at (400, 136));
        EXPECT_EQ (xw (b.getFftButton()), at (548, 40));
        EXPECT_EQ (xw (b.getFftSizeButton()), at (592, 52));
        EXPECT_EQ (xw (b.getOctCorrButton()), at (648, 52));
        ASSERT_NE (b.getLecfValue(), nullptr);
        EXPECT_EQ (xw (*b.getLecfValue()), at (719, 84));
        // The bar starts one pixel left of the scaled 898, and that pixel does not scale: at 2.0
        // it starts at 1795.
        EXPECT_EQ (b.meterBarRect (b.getGrMeterX()).getX() + 1, juce::roundToInt (898 * scale));
        EXPECT_EQ (b.getHomeButton().getY(), juce::roundToInt (6 * scale));
        EXPECT_FALSE (b.getGpuButton().isVisible());
    }
}

TEST (BottomBar, HomeOpensOnlyTheProductPage)
{
    juce::StringArray opened;
    webpage::setLauncherForTesting ([&] (const juce::StringArray& args) {
        opened = args;
        return true;
    });
    {
        BarRig rig;
        rig.click (rig.bar->getHomeButton());
    }
    // Reset before the assertions: a failing ASSERT returns at once and would leave the launcher
    // pointing at a dead local for later tests.
    webpage::setLauncherForTesting ({});
    ASSERT_EQ (opened.size(), 2);
    EXPECT_EQ (opened[0], "xdg-open");
    EXPECT_EQ (opened[1], BottomBar::productPageAddress());
    EXPECT_TRUE (webpage::isOpenableAddress (BottomBar::productPageAddress()));
}

TEST (BottomBar, LecfRightClickMutesAndEditWhileBypassedKeepsItUsable)
{
    BarRig rig;
    auto& p = *rig.processor;
    // Created after the rig, so it counts only changes caused by the clicks below and is gone
    // before the processor is.
    GestureCounter host (p);
    auto* lecf = rig.bar->getLecfValue();
    ASSERT_NE (lecf, nullptr);

    rig.click (*lecf, Pointer::right);
    EXPECT_TRUE (p.muteFlags[(size_t) MuteFlag::lecf].load());
    EXPECT_FALSE (lecf->isEnabled());
    EXPECT_EQ (host.nonParameterChanges, 1);

    // The flag is set directly on the processor, so the bar has to be refreshed by hand. The
    // control then accepts input again while a property keeps it looking disabled, as the mute
    // itself is still on.
    p.editWhileBypassed = true;
    rig.bar->refreshLecfMuteUI();
    EXPECT_TRUE (lecf->isEnabled());
    EXPECT_TRUE ((bool) lecf->getProperties()["visuallyDisabled"]);

    rig.click (*lecf, Pointer::right);
    EXPECT_FALSE (p.muteFlags[(size_t) MuteFlag::lecf].load());
    EXPECT_FALSE ((bool) lecf->getProperties()["visuallyDisabled"]);
}

TEST (BottomBar, RegistersItsHelpTargets)
{
    BarRig rig;
    HelpTargetMap map;
    rig.bar->registerHelpTargets (map);
    EXPECT_EQ (map[&rig.bar->getFftSizeButton()], HelpTexts::get().at ("fftSize"));
    EXPECT_EQ (map[rig.bar->getLecfValue()], HelpTexts::get().at ("lecf"));
    EXPECT_EQ (map[&rig.bar->getDbScaleToggle()], HelpTexts::get().at ("fftScale"));
    // The total catches a target added or dropped that the three lookups above do not name.
    EXPECT_EQ (map.size(), 11u);
}
