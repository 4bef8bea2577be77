/*
 * Turns stereo levels in dB into two rows of LEDs drawn from cached images. Setting levels stores
 * them and asks for a repaint when a quantised step differs from the last one recorded. paint then
 * reads the window scale and pixel density, has rebuildCache lay out the geometry and render the
 * background, and draws that background plus one row image per channel, rendered on first use. Row
 * images depend on the geometry rebuildCache leaves behind, so it has to run before them. While
 * the size or scale is changing, the old images are stretched until a timer asks for new ones.
 */
#include "LEDMeter.h"

#include "EmbeddedImage.h"
#include "Palette.h"
#include "ImageDownscale.h"
#include "UiFunctions.h"
#include "UiScale.h"

#include <cmath>

namespace korvid
{
namespace
{

struct LedImages
{
    juce::Image off[4], on[4]; // cyan, green, yellow, red
};

const char* const kLedFiles[4][2] = { { "led_meter_cyan_off.png", "led_meter_cyan_on.png" },
                                      { "led_meter_green_off.png", "led_meter_green_on.png" },
                                      { "led_meter_yellow_off.png", "led_meter_yellow_on.png" },
                                      { "led_meter_red_off.png", "led_meter_red_on.png" } };

// The initialiser runs once per process, at the first call, which comes from rebuildCache; later
// meters and rebuilds share the same eight images. A picture that comes back invalid is kept that
// way, and drawLed then draws a plain lamp for that state.
const LedImages& ledImages()
{
    static const LedImages images = [] {
        LedImages li;
        for (int z = 0; z < 4; ++z)
        {
            li.off[z] = sharedEmbeddedImage (kLedFiles[z][0]);
            li.on[z] = sharedEmbeddedImage (kLedFiles[z][1]);
        }
        return li;
    }();
    return images;
}

// LED i stands for i − 36 dB, so the zones change at −18, −12 and −6 dB: LED 17 (−19 dB) is still
// cyan, LED 18 is the first green one and LED 30 the first red one.
int zoneOf (int led)
{
    return led < 18 ? 0 : led < 24 ? 1 : led < 30 ? 2 : 3;
}

struct DbLabel
{
    int dB;
    const char* text;
};
// 0 dB has no LED of its own, the last one being −1 dB, so rebuildCache sets that label against
// the right edge.
const DbLabel kDbLabels[] = { { -36, "-36" }, { -30, "-30" }, { -24, "-24" }, { -18, "-18" },
                              { -12, "-12" }, { -6, "-6" },   { 0, "0" } };

} // namespace

LEDMeter::LEDMeter()
{
    // The background has rounded corners, so the parent must be painted behind them.
    setOpaque (false);
    // Decoded while the rest of the editor is built, ready for the first paint.
    startDecodingEmbeddedImages ({ kLedFiles[0][0], kLedFiles[0][1], kLedFiles[1][0], kLedFiles[1][1], kLedFiles[2][0],
                                   kLedFiles[2][1], kLedFiles[3][0], kLedFiles[3][1] });
}

LEDMeter::~LEDMeter() = default;

int LEDMeter::levelToStep (float dB)
{
    // Levels round to the nearest LED (halves away from zero), so −36.4 dB still lights the
    // first one; NaN, infinities and anything far out land on the two ends.
    if (! (dB > -36.5f)) // NaN too
        return 0;
    if (dB >= -0.5f)
        return kSteps - 1;
    // −20.2 dB gives lround (15.8) = 16, hence step 17. The clamp matters just below −0.5 dB,
    // where the float sum can round up to 35.5 and lround would give 36, one past the last LED.
    const int n = juce::jlimit (0, kLeds - 1, (int) std::lround (dB + 36.0f));
    return n + 1;
}

void LEDMeter::setLevels (float leftDb, float rightDb)
{
    rmsL = leftDb;
    rmsR = rightDb;
    repaintIfDisplayChanged();
}

void LEDMeter::setPeakLevels (float leftDb, float rightDb)
{
    peakL = leftDb;
    peakR = rightDb;
    repaintIfDisplayChanged();
}

// Compares all four steps, including the pair that displayMode is not showing. −20.2 and −20.4 dB
// are both step 17, so moving between them costs no repaint; the −1 start values make the first
// call repaint.
void LEDMeter::repaintIfDisplayChanged()
{
    const std::array<int, 4> steps { levelToStep (rmsL), levelToStep (rmsR), levelToStep (peakL), levelToStep (peakR) };
    if (steps != shownSteps)
    {
        shownSteps = steps;
        repaint();
    }
}

void LEDMeter::rebuildCache (float s, float k)
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    // The key is size, scale and pixel density, compared exactly; any difference rebuilds
    // everything below.
    if (background.isValid() && w == cacheWidth && h == cacheHeight && s == cacheScale && k == cachePixelScale)
        return;
    cacheWidth = w;
    cacheHeight = h;
    cacheScale = s;
    cachePixelScale = k;
    // Counts rebuilds of the whole cache; rendering a row image later does not add to it.
    ++rebuildCount;

    const float margin = juce::jmax (3.0f, 5.0f * s);
    const float lh = juce::jlimit (9.0f, 24.0f, 12.0f * s);
    const float W = juce::jmax (0.0f, (float) w - 2.0f * margin);
    const float H = juce::jmax (0.0f, (float) h - 2.0f * margin);
    const float gx = juce::jmax (1.0f, 0.0014f * W);
    const float gy = juce::jmax (3.0f, 0.055f * H);
    // 36 LEDs and 35 gaps fill W exactly. At 760 × 110 and scale 1, W is 750 and gx 1.05, so lw =
    // (750 − 36.75) / 36 = 19.8125 and the pitch is 20.8625.
    const float lw = juce::jmax (0.0f, (W - 35.0f * gx) / 36.0f);
    const float pitch = lw + gx;
    const float R = juce::jmax (0.0f, H - 2.0f * lh - gy);
    const float rh = R / 2.0f;

    const float topX = margin, topY = margin + lh, bottomY = margin + lh + rh + gy;
    // Row images are placed at whole coordinates and the remainder is drawn into them by rowImage:
    // a bottomY of 57.75 becomes row 57 with 0.75 inside the image.
    rowX = (int) std::floor (topX);
    rowFracX = topX - (float) rowX;
    topRowY = (int) std::floor (topY);
    topFracY = topY - (float) topRowY;
    bottomRowY = (int) std::floor (bottomY);
    bottomFracY = bottomY - (float) bottomRowY;

    const float m = juce::jmin (rh, lw);
    // Room around a row for the glow, which reaches 1.075 m from an LED's centre and so past the
    // row's edges; without it the image border would cut the glow off.
    int J = (int) std::ceil (1.7f * m);
    if (J < 3)
        J = 2;
    glowMargin = J;

    // The LED art at the size it is drawn, once per rebuild: the halving downscaler keeps the
    // photographed detail instead of aliasing it.
    const float cell = 1.22f * m;
    const auto& art = ledImages();
    for (int z = 0; z < 4; ++z)
    {
        // Cleared first, so that a zone without usable art does not keep pictures from the
        // previous size.
        ledOff[(size_t) z] = ledOn[(size_t) z] = {};
        // One picture sets the box for both states, so an LED does not shift when it lights.
        const auto& source = art.on[z].isValid() ? art.on[z] : art.off[z];
        if (! source.isValid() || cell <= 0.0f)
            continue;
        // The box is centred on the origin, which lets drawLed place it by adding the LED's
        // centre. Art smaller than the cell is not enlarged.
        auto placed = juce::RectanglePlacement (juce::RectanglePlacement::centred
                                                | juce::RectanglePlacement::onlyReduceInSize)
                          .appliedTo (source.getBounds().toFloat(), { -cell / 2.0f, -cell / 2.0f, cell, cell });
        ledBounds[(size_t) z] = placed;
        const int pw = juce::jmax (1, juce::roundToInt (placed.getWidth() * k));
        const int ph = juce::jmax (1, juce::roundToInt (placed.getHeight() * k));
        if (art.off[z].isValid())
            ledOff[(size_t) z] = downscaleImage (art.off[z], pw, ph);
        if (art.on[z].isValid())
            ledOn[(size_t) z] = downscaleImage (art.on[z], pw, ph);
    }
    ledPitch = pitch;
    ledWidth = lw;
    rowHeight = rh;
    glowRadius = 1.075f * m;
    // In physical pixels, with the glow margin on both sides: W = 750, J = 34 and k = 2 give 2 ×
    // (750 + 68) = 1636.
    rowImageWidth = (int) std::ceil (k * juce::jmax (1.0f, std::ceil (W) + 2.0f * (float) J));
    rowImageHeight = (int) std::ceil (k * juce::jmax (1.0f, std::ceil (rh) + 2.0f * (float) J));
    // The row images are rendered as they are first shown: a meter at rest needs two of its 76.
    for (auto* row : { &topRow, &bottomRow })
        for (auto& image : *row)
            image = {};

    background = juce::Image (juce::Image::ARGB, (int) std::ceil ((float) w * k), (int) std::ceil ((float) h * k),
                              true);
    juce::Graphics g (background);
    // Everything after this is drawn in logical units, although the image has k times as many
    // pixels.
    g.addTransform (juce::AffineTransform::scale (k));
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill (
        juce::ColourGradient (juce::Colours::black, 0.0f, 0.0f, colours::background, 0.0f, (float) h, false));
    g.fillRoundedRectangle (bounds, 2.0f * s);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawRoundedRectangle (bounds.reduced (s / 2.0f), 2.0f * s, s);

    g.setFont (playFontFor (*this, lh));
    g.setColour (colours::meterScaleText);
    g.addTransform (juce::AffineTransform::translation (margin, margin));
    // The second band starts one unit below the bottom row, since R covers both rows and gy the
    // gap between them.
    for (const float bandY : { 0.0f, lh + R + gy + 1.0f })
        for (const auto& label : kDbLabels)
        {
            juce::Rectangle<float> box;
            auto justification = juce::Justification::centred;
            // Centred on LED 0, this label would stick out on the left, so it is aligned to the
            // edge instead.
            if (label.dB == -36)
            {
                box = { 0.0f, bandY, 36.0f, lh - 1.0f };
                justification = juce::Justification::centredLeft;
            }
            else if (label.dB == 0)
            {
                box = { W - 36.0f, bandY, 36.0f, lh - 1.0f };
                justification = juce::Justification::centredRight;
            }
            else
            {
                // The centre of the label's LED: −18 dB is LED 18, at 18 × 20.8625 + 9.906 = 385.4
                // in the example above.
                const float x = (float) (label.dB + 36) * pitch + lw / 2.0f;
                box = juce::Rectangle<float> (x - 18.0f, bandY, 36.0f, lh - 1.0f)
                          .getIntersection ({ 0.0f, bandY, W, lh - 1.0f });
            }
            g.drawText (label.text, box, justification, false);
        }
}

// Works in the row's own coordinates, with the origin at its top left corner; rowImage has already
// set the offset and the pixel scale.
void LEDMeter::drawLed (juce::Graphics& g, int i, bool lit, float opacity) const
{
    const int z = zoneOf (i);
    const float ledX = (float) i * ledPitch + ledWidth / 2.0f, ledY = rowHeight / 2.0f;
    const auto& image = lit ? ledOn[(size_t) z] : ledOff[(size_t) z];
    if (image.isValid())
    {
        const auto b = ledBounds[(size_t) z].translated (ledX, ledY);
        // Images take the context's current opacity, so it is set for every LED rather than left
        // from the previous one.
        g.setOpacity (opacity);
        // Maps the picture's pixels back to its logical box; the context's pixel scale then brings
        // it to about one image pixel per device pixel.
        g.drawImageTransformed (image,
                                juce::AffineTransform::scale (b.getWidth() / (float) image.getWidth(),
                                                              b.getHeight() / (float) image.getHeight())
                                    .translated (b.getX(), b.getY()));
        return;
    }
    // No art: a plain lamp, so the meter still reads.
    const auto colour = lit ? colours::meterZones[z] : colours::meterZones[z].withMultipliedBrightness (0.25f);
    g.setColour (colour.withMultipliedAlpha (opacity));
    g.fillRoundedRectangle (
        juce::Rectangle<float> (ledWidth, rowHeight).withCentre ({ ledX, ledY }).reduced (ledWidth * 0.1f),
        ledWidth * 0.15f);
}

// Renders the image of step p on first request and keeps it in its slot until rebuildCache clears
// it. Before the first rebuild the sizes are 0 and the null image is returned.
const juce::Image& LEDMeter::rowImage (int row, int p)
{
    auto& image = (row == 0 ? topRow : bottomRow)[(size_t) p];
    if (image.isValid() || rowImageWidth <= 0 || rowImageHeight <= 0)
        return image;
    image = juce::Image (juce::Image::ARGB, rowImageWidth, rowImageHeight, true);
    juce::Graphics g (image);
    const float J = (float) glowMargin;
    g.addTransform (juce::AffineTransform::translation (rowFracX + J, (row == 0 ? topFracY : bottomFracY) + J)
                        .scaled (cachePixelScale));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Glows go down first, so the lamps drawn afterwards cover them. The limit is needed because
    // step 37 exceeds the number of LEDs.
    for (int i = 0; i < juce::jmin (p, kLeds); ++i)
    {
        const float x = (float) i * ledPitch + ledWidth / 2.0f, y = rowHeight / 2.0f;
        const auto c = colours::meterZones[zoneOf (i)];
        juce::ColourGradient glow (c.withAlpha (0.18f), x, y, c.withAlpha (0.0f), x + glowRadius, y, true);
        glow.addColour (0.56, c.withAlpha (0.055f));
        g.setGradientFill (glow);
        g.fillEllipse (x - glowRadius, y - glowRadius, 2.0f * glowRadius, 2.0f * glowRadius);
    }
    for (int i = 0; i < kLeds; ++i)
        drawLed (g, i, i < p, 1.0f);
    // A fading tail over the two unlit LEDs above the level: step 10 lights LEDs 0 to 9, then adds
    // LED 10 at 42% and LED 11 at 16%. Step 0 has no tail, and neither have 36 and 37.
    if (p >= 1 && p < kLeds)
        drawLed (g, p, true, 0.42f);
    if (p >= 1 && p + 1 < kLeds)
        drawLed (g, p + 1, true, 0.16f);
    return image;
}

void LEDMeter::drawCached (juce::Graphics& g, float k, float stretchX, float stretchY)
{
    if (! background.isValid())
        return;
    const bool peaks = displayMode == 1;
    // Taken from the current levels, not from shownSteps, so a repaint for any other reason shows
    // the latest values.
    const int left = levelToStep (peaks ? peakL : rmsL), right = levelToStep (peaks ? peakR : rmsR);
    const auto stretch = juce::AffineTransform::scale (stretchX, stretchY);
    // Shrinks a cached image to logical size, moves it into place, then stretches size and
    // position together, so the rows stay aligned with the background during a resize.
    const auto at = [&] (float x, float y) {
        return juce::AffineTransform::scale (1.0f / k).translated (x, y).followedBy (stretch);
    };

    g.drawImageTransformed (background, at (0.0f, 0.0f));
    const float J = (float) glowMargin;
    g.drawImageTransformed (rowImage (0, left), at ((float) rowX - J, (float) topRowY - J));
    g.drawImageTransformed (rowImage (1, right), at ((float) rowX - J, (float) bottomRowY - J));
}

void LEDMeter::paint (juce::Graphics& g)
{
    const float s = windowScale (*this, 0.72f, 2.0f);
    const float k = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const bool keyMatches = getWidth() == cacheWidth && getHeight() == cacheHeight && s == cacheScale
        && k == cachePixelScale;

    // Rebuilds for the first paint or once the timer has set dirty; when the key matches,
    // rebuildCache returns at once and the cached images are drawn unstretched.
    if (! background.isValid() || keyMatches || dirty)
    {
        dirty = false;
        rebuildCache (s, k);
        drawCached (g, cachePixelScale, 1.0f, 1.0f);
        return;
    }

    // The size or scale is changing (a window resize): stretch the old images and render
    // new ones once it has settled.
    drawCached (g, cachePixelScale, (float) getWidth() / (float) cacheWidth, (float) getHeight() / (float) cacheHeight);
    // Starting a running timer restarts its countdown, so new images come after 60 ms without
    // another stretched paint.
    startTimer (60);
}

void LEDMeter::timerCallback()
{
    // One shot: the next stretched paint starts it again.
    stopTimer();
    dirty = true;
    repaint();
}

} // namespace korvid
