#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstring>

namespace
{

// The resource name the code asks for: the file name with the dot made an underscore.
// JUCE's identifier for a file: spaces and dots become '_', other characters that cannot
// appear in an identifier are dropped ("Play-Regular.ttf" is "PlayRegular_ttf").
juce::String resourceName (const char* file)
{
    const auto name = juce::String (file)
                          .replaceCharacters (" .", "__")
                          .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    return juce::CharacterFunctions::isDigit (name[0]) ? "_" + name : name;
}

juce::Image decode (const char* file)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName (file).toRawUTF8(), size);
    if (data == nullptr || size <= 0)
        return {};
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

struct Strip
{
    const char* file;
    int frames, frameWidth, frameHeight;
    float pivotX, pivotY;
};

// Frames lie side by side; the knob draws each frame about its pivot.
const Strip kStrips[] = {
    { "knob_big_base_526x548_141f.png", 141, 526, 548, 0.50178f, 0.48571f },
    { "knob_big_top_freq_384x434_72f.png", 72, 384, 434, 0.49674f, 0.45234f },
    { "knob_small_blue_208x220_121f.png", 121, 208, 220, 0.4959f, 0.46719f },
    { "knob_small_red_208x220_121f.png", 121, 208, 220, 0.49278f, 0.46617f },
    { "knob_small_yellow_208x220_121f.png", 121, 208, 220, 0.49656f, 0.46633f },
};

struct MinSize
{
    const char* file;
    int minWidth, minHeight;
    bool keepAspect; // drawn with its aspect ratio kept: it must match the drawn box
};

// At least twice the size each image is drawn at in the 1140-pixel design, so it stays
// sharp at 200 %; LED squares at least 96 pixels.
const MinSize kImages[] = {
    { "LF_Bell_ON.png", 80, 98, true },
    { "LF_Shelf_ON.png", 80, 98, true },
    { "HF_Bell_ON.png", 80, 98, true },
    { "HF_Shelf_ON.png", 80, 98, true },
    { "EQIN_red_off.png", 156, 52, true },
    { "EQIN_red_on.png", 156, 52, true },
    { "racking_t1.png", 2280, 16, false },
    { "racking_t2.png", 2280, 16, false },
    { "racking_t3.png", 2280, 16, false },
    { "racking_b1.png", 2280, 16, false },
    { "racking_b2.png", 2280, 16, false },
    { "racking_b3.png", 2280, 16, false },
    { "racking_top_wood.png", 2280, 48, false },
    { "racking_bottom_wood.png", 2280, 48, false },
    { "vintage_blue_panel_texture_v2.png", 128, 128, false },
};

const char* const kLeds[] = {
    "led_meter_cyan_off.png", "led_meter_green_off.png", "led_meter_yellow_off.png", "led_meter_red_off.png",
    "led_meter_cyan_on.png",  "led_meter_green_on.png",  "led_meter_yellow_on.png",  "led_meter_red_on.png",
};

} // namespace

TEST (ImageResources, KnobStripsHaveTheirFramesAndASolidBodyAtThePivot)
{
    for (const auto& s : kStrips)
    {
        SCOPED_TRACE (s.file);
        const auto image = decode (s.file);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), s.frames * s.frameWidth);
        EXPECT_EQ (image.getHeight(), s.frameHeight);
        EXPECT_TRUE (image.hasAlphaChannel());

        // The glow keeps only pixels above alpha 179: the body round the pivot must be
        // solid in every frame, the frame's corners only shadow or nothing.
        for (int frame : { 0, s.frames / 2, s.frames - 1 })
        {
            const int x0 = frame * s.frameWidth;
            const auto pivot = image.getPixelAt (x0 + juce::roundToInt (s.pivotX * (float) s.frameWidth),
                                                 juce::roundToInt (s.pivotY * (float) s.frameHeight));
            EXPECT_EQ (pivot.getAlpha(), 255) << "frame " << frame;
            EXPECT_LE (image.getPixelAt (x0, 0).getAlpha(), 179) << "frame " << frame;
            EXPECT_LE (image.getPixelAt (x0 + s.frameWidth - 1, s.frameHeight - 1).getAlpha(), 179)
                << "frame " << frame;
        }
    }
}

TEST (ImageResources, LedSegmentsAreSquareAndLargeEnough)
{
    for (const auto* file : kLeds)
    {
        SCOPED_TRACE (file);
        const auto image = decode (file);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), image.getHeight());
        EXPECT_GE (image.getWidth(), 96);
        EXPECT_TRUE (image.hasAlphaChannel());
    }
}

TEST (ImageResources, SwitchesAndChromeAreSharpAtTwiceTheirDrawnSize)
{
    for (const auto& m : kImages)
    {
        SCOPED_TRACE (m.file);
        const auto image = decode (m.file);
        ASSERT_TRUE (image.isValid());
        EXPECT_GE (image.getWidth(), m.minWidth);
        EXPECT_GE (image.getHeight(), m.minHeight);
        if (m.keepAspect)
            EXPECT_NEAR ((double) image.getWidth() / image.getHeight(), (double) m.minWidth / m.minHeight, 0.01);
    }
}

TEST (ImageResources, NamesAndOriginalFilenamesAgree)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const char* name = BinaryData::namedResourceList[i];
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (name), BinaryData::originalFilenames[i]);
        EXPECT_EQ (resourceName (BinaryData::originalFilenames[i]), juce::String (name));
        int size = -1;
        EXPECT_NE (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_GT (size, 0);
    }

    int size = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("no_such_file_png", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("no_such_file_png"), nullptr);
}
