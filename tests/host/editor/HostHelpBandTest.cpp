#include "../HostChunk.h"
#include "../PluginHost.h"

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include "../EditorCapture.h"
#include "XPointerEvents.h"

namespace
{
using host::movePointer;
using host::restoreUiSettings;

// Mean brightness of a band of rows.
float brightness (const juce::Image& image, int y0, int y1)
{
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.getWidth(); x += 3, ++n)
            sum += image.getPixelAt (x, y).getPerceivedBrightness();
    return n > 0 ? (float) (sum / n) : 0.0f;
}
} // namespace

// Through the bundle, in Japanese with help mode restored from the project: resting the
// pointer on the preset box shows the help band at the bottom of the window, at 100 and 200 %.
TEST (HostEditor, HelpBandInJapaneseAtTheRestingPointer)
{
    auto plugin = host::load();
    ASSERT_NE (plugin, nullptr);
    for (const int percent : { 100, 200 })
    {
        juce::NamedValueSet settings;
        settings.set ("uiLanguageJa", 1);
        settings.set ("uiHelpMode", 1);
        settings.set ("uiScalePercent", percent);
        settings.set ("uiEqCurveExpanded", 0);
        restoreUiSettings (*plugin, settings);

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        korvid::test::pumpFor (600);
        const int w = editor->getWidth(), h = editor->getHeight();
        ASSERT_EQ (juce::roundToInt (11.4f * (float) percent), w);

        const auto before = host::captureWindow (*editor);
        const float s = (float) w / 1140.0f;
        movePointer (*editor, { juce::roundToInt (250 * s), juce::roundToInt (20 * s) }); // the preset box
        korvid::test::pumpFor (1500); // half a second of rest, then the fade
        const auto shot = host::captureWindow (*editor);
        ASSERT_TRUE (shot.isValid());
        host::saveArtefact (shot, "host-help-ja-" + juce::String (percent));

        // The bottom of the window turned into the dark band with text on it; the top bar stayed.
        const int bandTop = h - h / 6;
        EXPECT_LT (brightness (shot, bandTop, h), brightness (before, bandTop, h));
        EXPECT_GT (host::distinctColours (shot.getClippedImage ({ 0, bandTop, w, h - bandTop })), 4);
        EXPECT_NEAR (brightness (shot, 0, juce::roundToInt (40 * s)), brightness (before, 0, juce::roundToInt (40 * s)),
                     0.02f);

        movePointer (*editor, { 1, h - 2 });
        editor.reset();
        korvid::test::pumpFor (100);
    }
}
