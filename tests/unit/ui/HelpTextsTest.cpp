/*
 * Checks the table of help texts itself: its set of keys, its two language halves, its warning
 * markup and the exact wording of selected passages. The tests read the map from HelpTexts::get
 * and pass each text through split, so that English and Japanese are judged separately. The
 * expected keys and the keys with warnings are written out here, so adding a help text or a
 * warning passage means changing these lists as well.
 */
#include <gtest/gtest.h>

#include "ui/toolkit/HelpTexts.h"

namespace
{

// A juce::String built straight from a char pointer expects plain ASCII, so literals with other
// characters have to be wrapped as UTF-8 first.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

struct Halves
{
    juce::String english, japanese;
};

// Cuts at the first blank line: "Eng\n\nJap" has it at index 3, so the halves are characters 0 to
// 2 and everything from index 5. Without a blank line both halves come back empty, which makes the
// checks for non-empty halves fail.
Halves split (const juce::String& text)
{
    const int at = text.indexOf ("\n\n");
    if (at < 0)
        return {};
    return { text.substring (0, at), text.substring (at + 2) };
}

// Walks the text one character at a time and looks for a tag starting at each position. A nested
// opening tag or a closing tag without an opening one fails at once.
bool markupBalanced (const juce::String& half, int expectedPassages)
{
    int open = 0, passages = 0;
    for (int i = 0; i < half.length(); ++i)
    {
        if (half.substring (i).startsWith ("{warn}"))
        {
            if (open != 0)
                return false;
            open = 1;
        }
        else if (half.substring (i).startsWith ("{/warn}"))
        {
            if (open != 1)
                return false;
            open = 0;
            ++passages;
        }
    }
    // The first condition catches a passage left open at the end, the second a passage too many or
    // too few. With 0 expected, any tag at all makes the result false.
    return open == 0 && passages == expectedPassages;
}

// Every key some panel or bar registers; the overlay shows nothing for a key it cannot find.
const char* const kRegisteredKeys[] = {
    // top bar
    "bypass", "polarity", "helpToggle", "oversample", "hybridTier", "mode", "presetAB", "preset", "presetSave",
    "presetLoad", "copyAB", "copyLR", "msStereoMode", "meterMode", "undo", "redo", "settings",
    // trim row
    "inputTrim", "outputTrim", "unityGain", "unityToClip",
    // drive, clip and stereo panel
    "autoInput", "autoOutput", "styleA", "fltr", "drive", "analogExpansion", "clipperDrive", "clipper", "stereoLink",
    "eqChannel",
    // EQ panel
    "lfStep", "lfGain", "lfShelf", "hfShelf", "lmfFreq", "lmfGain", "hmfFreq", "hmfGain", "hfStep", "hfGain",
    "stepGain", "stepFreq", "contQ", "eqOn",
    // bottom bar
    "home", "lecf", "fftToggle", "gpuProcessing", "fftSize", "octCorr", "cpuMeter", "grMeter", "fftScale"
};

// Each half of these texts must hold exactly one warning passage, and the texts of all other keys
// none.
const char* const kMarkedKeys[] = { "gpuProcessing", "lecf", "drive", "analogExpansion" };

} // namespace

TEST (HelpTexts, EveryRegisteredKeyHasTwoNonEmptyHalves)
{
    const auto& map = HelpTexts::get();
    // The lookups below find a key missing from the map; the equal size finds an extra one that
    // this list does not know.
    EXPECT_EQ (map.size(), std::size (kRegisteredKeys));
    for (const char* key : kRegisteredKeys)
    {
        SCOPED_TRACE (key);
        const auto found = map.find (key);
        // This has to be fatal, because the next line dereferences the iterator. Keys later in the
        // list are then not checked in that run.
        ASSERT_NE (found, map.end());
        const auto halves = split (found->second);
        EXPECT_TRUE (halves.english.trim().isNotEmpty());
        EXPECT_TRUE (halves.japanese.trim().isNotEmpty());
        // Since split cuts at the first blank line, a second one would end up in this half.
        EXPECT_FALSE (halves.japanese.contains ("\n\n"));
        // The Japanese half is really Japanese: it holds kana or kanji.
        EXPECT_TRUE (halves.japanese.containsAnyOf (utf8 ("をにはのでがしますア")));
        // One character from the list is enough to fail, so swapped halves are noticed.
        EXPECT_FALSE (halves.english.containsAnyOf (utf8 ("をにはのでがしますア")));
    }
}

TEST (HelpTexts, WarningMarkupOnlyInTheFourMarkedTextsAndBalancedInBothHalves)
{
    const auto& map = HelpTexts::get();
    for (const auto& [key, text] : map)
    {
        SCOPED_TRACE (key);
        const bool marked = std::find_if (std::begin (kMarkedKeys), std::end (kMarkedKeys),
                                          [&] (const char* k) { return key == k; })
            != std::end (kMarkedKeys);
        const auto halves = split (text);
        // Each half is counted by itself, so a warning marked in only one language fails.
        EXPECT_TRUE (markupBalanced (halves.english, marked ? 1 : 0));
        EXPECT_TRUE (markupBalanced (halves.japanese, marked ? 1 : 0));
    }
}

TEST (HelpTexts, KeepsTheTypographicCharactersOfTheEnglishTexts)
{
    const auto& map = HelpTexts::get();
    // The literal is split after the escape because a hex escape takes in every hex digit that
    // follows; the digits of 24 would otherwise become part of it.
    EXPECT_TRUE (split (map.at ("inputTrim"))
                     .english.startsWith (utf8 ("Adjusts the input level within \xc2\xb1"
                                                "24 dB.")));
    EXPECT_TRUE (split (map.at ("unityGain")).english.contains (utf8 ("Off \xe2\x86\x92 Unity \xe2\x86\x92 Ref Cal")));
    EXPECT_TRUE (split (map.at ("clipper")).english.contains (utf8 ("(\xe2\x89\x88 +33 dBu)")));
    // Split for the same reason: the number starts with hex digits right after an escape.
    EXPECT_TRUE (split (map.at ("clipperDrive"))
                     .english.contains (utf8 ("\xe2\x88\x92"
                                              "24 to +24 dB while Unity > Clip is ON")));
    // Only the beginning is fixed here, including the space after the full stop; what follows is
    // free to change.
    EXPECT_TRUE (
        split (map.at ("settings"))
            .english.startsWith (
                "Opens the Settings menu: About, Language, Edit While Bypassed, Knob Hover Glow, and Window Size. "));
}

TEST (HelpTexts, GivenJapaneseTextsAreVerbatim)
{
    // The compiler joins adjacent literals without adding anything, even in mid-word: "GP" and "U"
    // become "GPU". Any space between them must therefore stand inside the quotes.
    const std::pair<const char*, const char*> given[] = {
        { "gpuProcessing",
          "GPU — Hybrid Modeling を CPU ではなく GPU で処理します。{warn}Apple Silicon の Mac に対応、Intel Mac "
          "非対応、Windows はテスト (Beta) 中で、内蔵 GPU では動作しません。{/warn}Standard と Ex "
          "では効きません。レイテンシが増加します。極端に小さいバッファサイズや高いサンプルレートなど条件が重なると、GP"
          "U の物理的な制約により処理が間に合いません。GPU が間に合わない場合は自動で CPU "
          "に戻り、ボタンが橙色になります。" },
        { "lecf",
          "Low End Clean Filter: 低域の歪みの濁りを抑えます。{warn}特に Drive "
          "の設定が強い場合、実際のアナログのように強く歪み、低域のディティールが現代的な音楽にマッチしない可能性が高い"
          "です。低域の強い歪みを低減させたい場合、このパラメータを低域由来の歪み作用が強く感じられなくなるまで数値を増"
          "やして下さい。{/warn}" },
        { "drive",
          "Drive — 0〜100%。アナログモデリング層のドライ／ウェットミックス: 0% = クリーン、100% = "
          "フルアナログキャラクター。上下ドラッグで設定、ダブルクリックでリセット。右クリック／Ctrl+"
          "クリックでこのノブをバイパスできます。{warn}Drive を 100 "
          "に近づけると、実機と同じように低域に強い飽和が発生します。これは両刃の剣のような効果で、歪みやトーンバランス"
          "の変化の影響で低域が相対的に弱く感じられる場合があるため、低域のディティールが意図しない状況になる場合ありま"
          "す。必ず注意深く視聴して LECF も併用して慎重に調整して下さい。{/warn}" },
        { "analogExpansion",
          "左右ハードウェアチャンネル間の実測個体差を再現します。0% = L/R マッチ、100% = 実測 L/R "
          "差の最大値を適用。M/S を選択している場合は 0% = M/S マッチ。100% = M/S "
          "差の最大値を適用。右クリック／Ctrl+"
          "クリックでこのノブのモデリング段への効果をバイパスできます。モノラル処理時は有効にできません。{warn}"
          "左右の位相差までも再現するため、低域の位相差が意図しない低域のステレオイメージを生成する可能性があります。必"
          "要に応じて LECF や低域のモノラルメイクプラグインを使用してください。{/warn}" },
    };
    const auto& map = HelpTexts::get();
    for (const auto& [key, japanese] : given)
    {
        SCOPED_TRACE (key);
        // The whole half is compared, warning tags included, so any edit to one of these four
        // Japanese texts must be repeated in the table above.
        EXPECT_EQ (split (map.at (key)).japanese, utf8 (japanese));
    }
}
