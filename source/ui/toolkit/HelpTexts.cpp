/*
 * Holds the help text of the plugin's controls in English and Japanese and serves it as a map from
 * control key to text. The texts sit in a constant table; create() walks it once, decodes both
 * halves from UTF-8 and joins them into one string per key. get() keeps the first map it builds
 * and hands out the same one from then on, so callers normally go through it. The {warn} and
 * {/warn} markers inside some texts are passed on as they stand, and whoever displays the text has
 * to interpret or strip them.
 */
#include "HelpTexts.h"

namespace
{

// Sources are UTF-8; juce::String needs to be told so for the non-ASCII characters.
juce::String utf8 (const char* text)
{
    // The character ± is the two bytes C2 B1 in UTF-8. Read as single-byte characters they would
    // turn into two wrong letters, and the Japanese text would be garbled throughout. The wrapper
    // only declares the encoding and converts nothing, so the compiler must also keep the literals
    // in UTF-8; if it translated them to a local code page, the bytes arriving here would no
    // longer match. The returned string owns its own copy, so it does not depend on the pointer
    // passed in.
    return juce::String (juce::CharPointer_UTF8 (text));
}

// One row of the table, filled by position. All three members have the same type, so the compiler
// accepts rows with the two languages swapped, and it also accepts a row with the last text left
// out, which leaves that pointer null. Each new row therefore needs key, English and Japanese, in
// that order. The pointers refer to string literals, which live as long as the program's code is
// loaded, so nothing here owns or frees memory.
struct HelpEntry
{
    // The name under which a text is looked up, compared exactly, including upper and lower case.
    // A misspelt key still compiles; the lookup just finds nothing. Keys are plain ASCII, because
    // create() turns them into strings without going through utf8(). They do not follow one
    // pattern: the frequency knobs use "lfStep" and "hfStep" but "lmfFreq" and "hmfFreq",
    // "stepGain" and "stepFreq" describe the Continuous switches, and "styleA" covers all three
    // styles. Read the text before reusing or renaming a key.
    const char* key;
    // Comes first in the joined string. Ranges and step lists in it are plain words with no link
    // to the parameters, so a changed range has to be edited by hand in both languages. Some facts
    // appear in more than one row: the bond between Unity and Unity > Clip is told under both
    // "unityToClip" and, in part, "clipperDrive", and the default LMF steps stand under "lmfFreq"
    // while those of Style A stand under "styleA". A change to such behaviour means checking the
    // related rows too.
    const char* english;
    // Follows the English half after a blank line. Where a row uses {warn}, both halves carry
    // their own opening and closing marker, as in "lecf" and "drive", so the joined string holds
    // two complete pairs. A pair should not be opened in one language and closed in the other,
    // since the blank line and the start of the second half would then fall inside the warning.
    // Spaces next to the markers are kept as typed.
    const char* japanese;
};

// Each Japanese half keeps the control and mode names as they are written on the panel, and
// the numbers, units and step lists, so the two halves read against the same GUI.
// clang-format off
const HelpEntry kHelpEntries[] = {
    { "bypass",
      "Bypasses the entire plugin processing chain. The dry signal passes through unprocessed.",
      "プラグインの処理チェーン全体をバイパスします。ドライ信号は処理されずにそのまま通過します。" },
    { "polarity",
      "Inverts the polarity (phase) of the output signal.",
      "出力信号の極性（位相）を反転します。" },
    { "presetAB",
      "Switches between Preset A and Preset B for instant A/B comparison.",
      "Preset A と Preset B を切り替え、その場で A/B 比較ができます。" },
    { "msStereoMode",
      "Switches between L/R stereo mode and M/S stereo mode. When combined with the Analog Expansion feature, the signals are processed through their respective independent hardware channels. Not available on mono tracks.",
      "L/R ステレオモードと M/S ステレオモードを切り替えます。Analog Expansion 機能と組み合わせると、各信号はそれぞれ独立したハードウェアチャンネルで処理されます。モノラルトラックでは使用できません。" },
    { "helpToggle",
      "Toggles the help overlay. When enabled, hovering over any control shows a description.",
      "ヘルプオーバーレイのオン／オフを切り替えます。オンの間は、各コントロールにマウスを重ねると説明が表示されます。" },
    { "copyLR",
      "Copies EQ settings from the selected channel to the opposite channel. L>R when L is selected, R>L when R is selected (M>S or S>M in M/S mode). Available only when Stereo Link is off.",
      "選択中のチャンネルの EQ 設定を反対側のチャンネルへコピーします。L を選択中は L>R、R を選択中は R>L（M/S モードでは M>S または S>M）。Stereo Link がオフのときのみ使用できます。" },
    { "inputTrim",
      "Adjusts the input level within ±24 dB. Nominal reference: +4 dBu = -18 dBFS. Korvid Thalren Analog has very generous headroom — to bring out a stronger analog-like character, push the signal harder into the plugin with Input Trim.",
      "入力レベルを ±24 dB の範囲で調整します。基準レベル: +4 dBu = -18 dBFS。Korvid Thalren Analog は非常に余裕のあるヘッドルームを備えています。よりアナログらしいキャラクターを引き出すには、Input Trim で信号をより強くプラグインに送り込んでください。" },
    { "outputTrim",
      "Adjusts the output level within ±24 dB.",
      "出力レベルを ±24 dB の範囲で調整します。" },
    { "unityGain",
      "When enabled, an internal gain automatically compensates when Input Trim is changed, maintaining unity gain through the plugin. The Output Trim knob itself does not move. Clicking cycles Off → Unity → Ref Cal (right-click or Ctrl+click cycles backward). In Ref Cal, the Auto Input result is held internally instead of moving the Input Trim knob, and is shown on the button (e.g. Ref Cal +6.2). Calibrating the source to the reference level before loading a preset makes the same preset behave identically on any source at any level.",
      "オンにすると、Input Trim を変更した分を内部ゲインで自動的に補正し、プラグイン全体でユニティゲインを保ちます。Output Trim ノブ自体は動きません。クリックするたびに Off → Unity → Ref Cal と切り替わります（右クリックまたは Ctrl+クリックで逆順）。Ref Cal では、Auto Input の測定結果を Input Trim ノブを動かさずに内部で保持し、ボタンに表示します（例: Ref Cal +6.2）。プリセットを読み込む前にソースを基準レベルへ校正しておけば、どんなソースでもどんなレベルでも、同じプリセットがまったく同じように働きます。" },
    { "unityToClip",
      "Unity > Clip — routes the Input Trim compensation into the Clip Drive instead of Output Trim: pushing Input Trim down drives the clipper harder while keeping the level. Takes priority over Unity. Turning it on also lights Unity; turning Unity off releases it.",
      "Unity > Clip — Input Trim の補正を Output Trim ではなく Clip Drive に振り向けます。Input Trim を下げるほど、レベルを保ったままクリッパーをより強くドライブします。Unity より優先されます。オンにすると Unity も点灯し、Unity をオフにするとこちらも解除されます。" },
    { "eqOn",
      "Engages or bypasses the EQ section. Mirrors the hardware EQ IN switch.",
      "EQ セクションを有効にするか、バイパスするかを切り替えます。ハードウェアの EQ IN スイッチに相当します。" },
    { "stereoLink",
      "Links the L/R (or M/S) EQ channels so both share the same settings. When off, each channel can be adjusted independently. Not available on mono tracks.",
      "L/R（または M/S）の EQ チャンネルをリンクし、両チャンネルで同じ設定を共有します。オフにすると各チャンネルを個別に調整できます。モノラルトラックでは使用できません。" },
    { "eqChannel",
      "Selects which channel's EQ is displayed and edited (L/R, or M/S in M/S mode). Available when Stereo Link is off. Not available on mono tracks.",
      "表示・編集する EQ のチャンネルを選択します（L/R、M/S モードでは M/S）。Stereo Link がオフのときに使用できます。モノラルトラックでは使用できません。" },
    { "fltr",
      "FLTR — 50 Hz - 15 kHz band-pass filter. Operates independently of EQ IN.",
      "FLTR — 50 Hz - 15 kHz のバンドパスフィルターです。EQ IN とは独立して動作します。" },
    { "stepGain",
      "Continuous Gain — when enabled, the EQ gain knobs move continuously. When disabled, they snap to the gain detents.",
      "Continuous Gain — オンにすると、EQ のゲインノブが連続的に動きます。オフにすると、ゲインのディテント位置にスナップします。" },
    { "stepFreq",
      "Continuous Frequency — when enabled, the EQ frequency knobs move continuously. When disabled, they snap to the frequency steps.",
      "Continuous Frequency — オンにすると、EQ の周波数ノブが連続的に動きます。オフにすると、周波数のステップ位置にスナップします。" },
    { "contQ",
      "Continuous Q Control — normally the LMF/HMF bandwidth (Q) is tied to gain (proportional-Q). When enabled, you can set the LMF/HMF Q freely on the EQ Curve by scrolling the mouse wheel over its node; the Q value appears in the node's hover value popup. Range spans the measured minimum up to twice the measured maximum, for sharper-than-hardware Q.",
      "Continuous Q Control — 通常、LMF/HMF の帯域幅（Q）はゲインに連動します（Proportional-Q）。オンにすると、EQ Curve 上のノードにマウスを重ねてホイールを回すことで、LMF/HMF の Q を自由に設定できます。Q の値はノードにマウスを重ねたときの数値ポップアップに表示されます。範囲は実測の最小値から実測の最大値の 2 倍までで、ハードウェアより鋭い Q も設定できます。" },
    { "styleA",
      "Style selector — click to cycle Style B → Style A → Style BA (right-click or Ctrl+click cycles backwards). Style B (default) is the standard behaviour. Style A changes the LMF frequency steps to 200 / 400 / 600 / 800 Hz and 1.5 / 3 / 5 kHz. Style BA keeps the LMF on Style B's steps and moves the HMF band onto Style A's LMF steps (200 / 400 / 600 / 800 Hz and 1.5 / 3 / 5 kHz).",
      "Style セレクター — クリックするたびに Style B → Style A → Style BA と切り替わります（右クリックまたは Ctrl+クリックで逆順）。Style B（デフォルト）は標準の動作です。Style A では LMF の周波数ステップが 200 / 400 / 600 / 800 Hz と 1.5 / 3 / 5 kHz に変わります。Style BA では LMF は Style B のステップのまま、HMF バンドが Style A の LMF ステップ（200 / 400 / 600 / 800 Hz と 1.5 / 3 / 5 kHz）に移ります。" },
    { "lfShelf",
      "LF band Bell / Shelf switch — Shelf reproduces the measured hardware shelf (the frequency label is the shelf corner, as on the real unit).",
      "LF バンドの Bell / Shelf 切り替えスイッチ — Shelf は実測したハードウェアのシェルフ特性を再現します（実機と同じく、周波数表示はシェルフのコーナー周波数です）。" },
    { "hfShelf",
      "HF band Bell / Shelf switch — Shelf reproduces the measured hardware shelf (the frequency label is the shelf corner, as on the real unit).",
      "HF バンドの Bell / Shelf 切り替えスイッチ — Shelf は実測したハードウェアのシェルフ特性を再現します（実機と同じく、周波数表示はシェルフのコーナー周波数です）。" },
    { "lfStep",
      "Low Frequency center frequency. Hardware steps: 30 / 40 / 50 / 100 / 200 / 300 / 400 Hz. Peak or shelf selectable.",
      "Low Frequency の中心周波数。ハードウェアのステップ: 30 / 40 / 50 / 100 / 200 / 300 / 400 Hz。ピーク型とシェルフ型を選択できます。" },
    { "lfGain",
      "Low Frequency gain (±12 dB). Proportional-Q: Q widens at low gain settings and narrows at high gain. Right-click / Ctrl+click to bypass this band's gain.",
      "Low Frequency のゲイン（±12 dB）。Proportional-Q: ゲインが小さいときは Q が広く、大きいときは狭くなります。右クリック／Ctrl+クリックでこのバンドのゲインをバイパスできます。" },
    { "lmfFreq",
      "Low-Mid Frequency center frequency. Hardware steps: 75 / 150 / 180 / 240 / 500 / 700 / 1k Hz. The steps change with the Style selector.",
      "Low-Mid Frequency の中心周波数。ハードウェアのステップ: 75 / 150 / 180 / 240 / 500 / 700 / 1k Hz。ステップは Style セレクターに応じて変わります。" },
    { "lmfGain",
      "Low-Mid Frequency gain (±12 dB). Proportional-Q peaking. Right-click / Ctrl+click to bypass this band's gain.",
      "Low-Mid Frequency のゲイン（±12 dB）。Proportional-Q のピーキング特性です。右クリック／Ctrl+クリックでこのバンドのゲインをバイパスできます。" },
    { "hmfFreq",
      "High-Mid Frequency center frequency. Hardware steps: 800 / 1.5k / 3k / 5k / 8k / 10k / 12.5k Hz. The steps change with the Style selector.",
      "High-Mid Frequency の中心周波数。ハードウェアのステップ: 800 / 1.5k / 3k / 5k / 8k / 10k / 12.5k Hz。ステップは Style セレクターに応じて変わります。" },
    { "hmfGain",
      "High-Mid Frequency gain (±12 dB). Proportional-Q peaking. Right-click / Ctrl+click to bypass this band's gain.",
      "High-Mid Frequency のゲイン（±12 dB）。Proportional-Q のピーキング特性です。右クリック／Ctrl+クリックでこのバンドのゲインをバイパスできます。" },
    { "hfStep",
      "High Frequency center frequency. Hardware steps: 2.5k / 5k / 7k / 10k / 12.5k / 15k / 20k Hz. Peak or shelf selectable.",
      "High Frequency の中心周波数。ハードウェアのステップ: 2.5k / 5k / 7k / 10k / 12.5k / 15k / 20k Hz。ピーク型とシェルフ型を選択できます。" },
    { "hfGain",
      "High Frequency gain (±12 dB). Proportional-Q: Q widens at low gain settings and narrows at high gain. Right-click / Ctrl+click to bypass this band's gain.",
      "High Frequency のゲイン（±12 dB）。Proportional-Q: ゲインが小さいときは Q が広く、大きいときは狭くなります。右クリック／Ctrl+クリックでこのバンドのゲインをバイパスできます。" },
    { "clipper",
      "Clipper mode — two buttons: Practical (0dBFS) is a hard clip limited at 0 dBFS, Accurate (+33dBu) is hardware-faithful gentle saturation with its ceiling at the real unit's clip point (≈ +33 dBu). Click a button to select it; click the lit button again to turn the clipper OFF. In Accurate mode the analog model can easily overshoot past 0 dBFS — if you need precise control of the digital ceiling, use a separate high-precision clipper or limiter.",
      "Clipper モード — 2 つのボタンがあります。Practical (0dBFS) は 0 dBFS で制限するハードクリップ、Accurate (+33dBu) は実機のクリップポイント（≈ +33 dBu）を上限とする、ハードウェアに忠実な穏やかなサチュレーションです。ボタンをクリックすると選択され、点灯中のボタンをもう一度クリックするとクリッパーが OFF になります。Accurate モードではアナログモデルの出力が容易に 0 dBFS を超えることがあります。デジタルの上限を厳密に管理したい場合は、別途高精度なクリッパーやリミッターを使用してください。" },
    { "clipperDrive",
      "Clip Gain: pre-gain (0 to +24 dB; −24 to +24 dB while Unity > Clip is ON) pushed into the clipper curve for louder, more saturated results while peaks stay at the ceiling. While Unity > Clip is OFF, negative values written by host automation are treated as 0 dB. Right-click / Ctrl+click to bypass this knob. The gain is applied whether or not the clipper is engaged — with Clipper OFF it acts as a plain level control after the nonlinear stage.",
      "Clip Gain: クリッパーカーブに送り込むプリゲインです（0 〜 +24 dB、Unity > Clip が ON の間は −24 〜 +24 dB）。ピークを上限に保ったまま、より大きく、より飽和感のあるサウンドが得られます。Unity > Clip が OFF の間は、ホストのオートメーションで書き込まれた負の値は 0 dB として扱われます。右クリック／Ctrl+クリックでこのノブをバイパスできます。ゲインはクリッパーのオン／オフにかかわらず適用されます。Clipper が OFF のときは、非線形段の後の単純なレベル調整として働きます。" },
    { "gpuProcessing",
      "GPU — runs Hybrid Modeling on the GPU instead of the CPU. {warn}Supported on Apple Silicon Macs; not supported on Intel Macs. Windows support is in testing (Beta) and does not work on integrated GPUs.{/warn} It has no effect in Standard or Ex. It adds latency. When conditions such as a very small buffer size and a high sample rate combine, the GPU cannot keep up due to its physical limits. If the GPU cannot keep up, the plugin falls back to the CPU on its own and the button turns orange.",
      "GPU — Hybrid Modeling を CPU ではなく GPU で処理します。{warn}Apple Silicon の Mac に対応、Intel Mac 非対応、Windows はテスト (Beta) 中で、内蔵 GPU では動作しません。{/warn}Standard と Ex では効きません。レイテンシが増加します。極端に小さいバッファサイズや高いサンプルレートなど条件が重なると、GPU の物理的な制約により処理が間に合いません。GPU が間に合わない場合は自動で CPU に戻り、ボタンが橙色になります。" },
    { "oversample",
      "Oversampling (1x / 2x / 4x) of the nonlinear section. Reduces aliasing of the saturation and clipper WITHOUT changing their character. Left-click cycles forward; right-click or Ctrl+click cycles backward.",
      "非線形セクションのオーバーサンプリング（1x / 2x / 4x）。サチュレーションとクリッパーのキャラクターを一切変えずに、エイリアシングを低減します。左クリックで順方向に、右クリックまたは Ctrl+クリックで逆方向に切り替わります。" },
    { "lecf",
      "Low End Clean Filter: tames low-end harmonic mud. {warn}Especially at high Drive settings, the analog modeling produces strong low-frequency distortion just like the real hardware. This can make the low end sound like it does not match modern music. If the low-frequency distortion feels too strong, increase this value until the low-end harmonic character is no longer bothersome.{/warn}",
      "Low End Clean Filter: 低域の歪みの濁りを抑えます。{warn}特に Drive の設定が強い場合、実際のアナログのように強く歪み、低域のディティールが現代的な音楽にマッチしない可能性が高いです。低域の強い歪みを低減させたい場合、このパラメータを低域由来の歪み作用が強く感じられなくなるまで数値を増やして下さい。{/warn}" },
    { "hybridTier",
      "Selects the Hybrid model. Hi: captures more of the circuit's behaviour over time, heavier on CPU. Ex: a different modeling approach again, heaviest on CPU. Click to cycle, right-click to cycle backwards. The Hybrid / Boost Hybrid choice is independent — it stays where you left it.",
      "Hybrid モデルを選択します。Hi: 回路の時間的な振る舞いをより多く捉えます。CPU 負荷は高めです。Ex: さらに別のモデリング手法で、CPU 負荷が最も高くなります。クリックで順方向に、右クリックで逆方向に切り替わります。Hybrid / Boost Hybrid の選択はこれとは独立しており、設定したまま保持されます。" },
    { "mode",
      "Selects the analog modeling engine. Standard: models the hardware's static character with conventional DSP techniques — lightest on CPU. Hybrid: proprietary Hybrid modeling. Boost Hybrid: the Hybrid model captured with the signal pushed harder into the analog circuit — click the lit Hybrid segment again to switch between Hybrid and Boost Hybrid. Drive sets the dry/wet depth in every mode — set Drive to OFF to disable the modeling stage. For an even stronger analog-like sound, raise Input Trim to push the signal further.",
      "アナログモデリングエンジンを選択します。Standard: 従来の DSP 手法でハードウェアの静的なキャラクターをモデリングします。CPU 負荷が最も低いモードです。Hybrid: 独自の Hybrid モデリングです。Boost Hybrid: アナログ回路に信号をより強く送り込んだ状態でキャプチャした Hybrid モデルです。点灯中の Hybrid セグメントをもう一度クリックすると、Hybrid と Boost Hybrid が切り替わります。どのモードでも Drive がドライ／ウェットの深さを決めます。モデリング段を無効にするには Drive を OFF にしてください。さらに強いアナログらしさが欲しい場合は、Input Trim を上げて信号をより強く送り込んでください。" },
    { "drive",
      "Drive — 0-100%. Dry/Wet mix for the analog modeling layer: 0% = clean, 100% = full analog character. Drag up/down to set, double-click to reset. Right-click / Ctrl+click to bypass this knob. {warn}As Drive approaches 100, strong low-frequency saturation develops just like the real hardware. This is a double-edged effect — distortion and tonal balance changes can cause the low end to sound relatively thin, and low-end detail may end up in an unintended state. Always audition carefully and use LECF alongside it when adjusting.{/warn}",
      "Drive — 0〜100%。アナログモデリング層のドライ／ウェットミックス: 0% = クリーン、100% = フルアナログキャラクター。上下ドラッグで設定、ダブルクリックでリセット。右クリック／Ctrl+クリックでこのノブをバイパスできます。{warn}Drive を 100 に近づけると、実機と同じように低域に強い飽和が発生します。これは両刃の剣のような効果で、歪みやトーンバランスの変化の影響で低域が相対的に弱く感じられる場合があるため、低域のディティールが意図しない状況になる場合あります。必ず注意深く視聴して LECF も併用して慎重に調整して下さい。{/warn}" },
    { "analogExpansion",
      "Reproduces the measured unit-to-unit variation between the left and right hardware channels. 0% = L/R matched, 100% = maximum measured L/R spread. When M/S is selected: 0% = M/S matched, 100% = maximum M/S spread. Right-click / Ctrl+click to bypass this knob's effect on the modeling stage. Not available on mono tracks. {warn}Because it also reproduces the L/R phase differences, low-frequency phase differences can create an unintended low-end stereo image. Use LECF or a low-end mono-maker plugin as needed.{/warn}",
      "左右ハードウェアチャンネル間の実測個体差を再現します。0% = L/R マッチ、100% = 実測 L/R 差の最大値を適用。M/S を選択している場合は 0% = M/S マッチ。100% = M/S 差の最大値を適用。右クリック／Ctrl+クリックでこのノブのモデリング段への効果をバイパスできます。モノラル処理時は有効にできません。{warn}左右の位相差までも再現するため、低域の位相差が意図しない低域のステレオイメージを生成する可能性があります。必要に応じて LECF や低域のモノラルメイクプラグインを使用してください。{/warn}" },
    { "autoInput",
      "Auto Input: measures the input RMS and sets Input Trim automatically so the signal hits the modeled stage at the intended reference level.",
      "Auto Input: 入力の RMS を測定し、信号が想定どおりの基準レベルでモデリング段に入るよう Input Trim を自動で設定します。" },
    { "autoOutput",
      "Auto Output: loudness-matches the output to the input so engaging the plugin does not change perceived level for fair A/B.",
      "Auto Output: 出力のラウドネスを入力に合わせ、プラグインをオンにしても聴感上の音量が変わらないようにします。公平な A/B 比較に役立ちます。" },
    { "preset",
      "Factory preset selection. The displayed preset is saved per A/B slot, so switching A/B also restores the preset name.",
      "ファクトリープリセットを選択します。表示中のプリセットは A/B スロットごとに保存されるため、A/B を切り替えるとプリセット名も復元されます。" },
    { "presetSave",
      "Saves the current settings as a user preset.",
      "現在の設定をユーザープリセットとして保存します。" },
    { "presetLoad",
      "Loads a preset from a file.",
      "ファイルからプリセットを読み込みます。" },
    { "copyAB",
      "Copies the active preset slot to the other (A>B when on A, B>A when on B).",
      "アクティブなプリセットスロットの内容をもう一方へコピーします（A のときは A>B、B のときは B>A）。" },
    { "meterMode",
      "Switches the input/output level meters between Peak and RMS ballistics.",
      "入力／出力レベルメーターの応答特性を Peak と RMS で切り替えます。" },
    { "undo",
      "Undo the last parameter change.",
      "直前のパラメータ変更を元に戻します。" },
    { "redo",
      "Redo the last undone parameter change.",
      "直前に元に戻したパラメータ変更をやり直します。" },
    { "settings",
      "Opens the Settings menu: About, Language, Edit While Bypassed, Knob Hover Glow, and Window Size. When a newer version has been found, an item announcing the available update is shown at the top of the Settings menu.",
      "Settings メニュー（About、Language、Edit While Bypassed、Knob Hover Glow、Window Size）を開きます。新しいバージョンが見つかった場合は、アップデートを知らせる項目が Settings メニューの先頭に表示されます。" },
    { "home",
      "Opens the product page in your browser.",
      "ブラウザで製品ページを開きます。" },
    { "fftToggle",
      "Toggles the real-time FFT spectrum overlay on the EQ Curve display.",
      "EQ Curve 表示に重ねるリアルタイム FFT スペクトラムのオン／オフを切り替えます。" },
    { "cpuMeter",
      "Current CPU usage of this plugin instance.",
      "このプラグインインスタンスの現在の CPU 使用率です。" },
    { "grMeter",
      "Gain reduction produced by the clipper, in dB.",
      "クリッパーによるゲインリダクション量（dB）です。" },
    { "fftScale",
      "Sets the EQ Curve / FFT display scale (3 / 6 / 12 dB per division).",
      "EQ Curve / FFT 表示のスケールを設定します（1 目盛りあたり 3 / 6 / 12 dB）。" },
    { "fftSize",
      "Selects the FFT window size: 2k (2048), 4k (4096), 8k (8192). Left-click cycles forward; right-click cycles backward. Larger windows give better frequency resolution but slower response.",
      "FFT のウィンドウサイズを 2k (2048)、4k (4096)、8k (8192) から選択します。左クリックで順方向に、右クリックで逆方向に切り替わります。ウィンドウが大きいほど周波数分解能は上がりますが、応答は遅くなります。" },
    { "octCorr",
      "Octave display correction: applies a slope (dB/oct) to the FFT spectrum so that pink noise appears flat. +3 dB/oct = pink-noise reference. Left-click cycles forward; right-click cycles backward.",
      "オクターブ表示補正: FFT スペクトラムに傾き（dB/oct）を付けて、ピンクノイズが平坦に見えるようにします。+3 dB/oct = ピンクノイズ基準。左クリックで順方向に、右クリックで逆方向に切り替わります。" },
};
// clang-format on

} // namespace

// Builds a new map on each call, decoding and joining the whole table again, and the caller owns
// the result. For "undo" the value is "Undo the last parameter change.", a blank line, then the
// Japanese sentence. The map is unordered, so walking through it does not give the rows in table
// order; code that needs a fixed order of controls must bring its own list of keys.
std::unordered_map<juce::String, juce::String> HelpTexts::create()
{
    std::unordered_map<juce::String, juce::String> map;
    // The row count comes from the array itself at compile time, so adding or removing a row needs
    // no number changed here. Reserving room for them all up front means the map does not have to
    // rehash while it is being filled.
    map.reserve (std::size (kHelpEntries));
    // utf8() runs on the English half first, which makes the whole sum a juce::String
    // concatenation; two raw character pointers could not be added. emplace does not overwrite, so
    // if a key stood in the table twice, the earlier row would win and the later one would be
    // dropped without any message. None of the texts contains a line break of its own, so the
    // first blank line in a value is the border between the languages. Keep it that way if a
    // reader of the map splits the text there.
    for (const auto& entry : kHelpEntries)
        map.emplace (entry.key, utf8 (entry.english) + "\n\n" + utf8 (entry.japanese));
    return map;
}

// Returns a reference to the shared map, so callers should not copy it just to look something up.
// Being const, it cannot be read with square brackets, which might insert; use find and compare
// with end(), or at, which throws for an unknown key. Both languages are in each value, so a
// change of display language needs no rebuild, only a different choice of which half to show.
const std::unordered_map<juce::String, juce::String>& HelpTexts::get()
{
    // Built on the first call and kept until static objects are destroyed, so references into it
    // must not be used after that. The language guarantees that the initialiser runs once even
    // when several threads arrive together; the others wait for it to finish. That first caller
    // bears the cost of decoding the table. The table consists only of literals and is set up
    // before any code runs, so an early call from another static object's constructor finds it
    // filled.
    static const std::unordered_map<juce::String, juce::String> map = create();
    return map;
}
