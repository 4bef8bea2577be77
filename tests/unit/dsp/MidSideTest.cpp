#include "dsp/MidSide.h"

#include <gtest/gtest.h>

#include <vector>

// Mid is the mean of the sides and side half their difference; decoding gives back left and
// right (exactly whenever the halves are exact, as for these values).
TEST (MidSide, EncodesHalvesAndDecodesBack)
{
    struct Case
    {
        float left, right, mid, side;
    };
    const Case cases[] {
        { 1.0f, 1.0f, 1.0f, 0.0f },   // mono: all mid
        { 1.0f, -1.0f, 0.0f, 1.0f },  // out of phase: all side
        { 0.5f, 0.0f, 0.25f, 0.25f }, // one side only
        { -0.75f, 0.25f, -0.25f, -0.5f },
    };
    std::vector<float> l, r;
    for (const auto& c : cases)
    {
        l.push_back (c.left);
        r.push_back (c.right);
    }
    korvid::encodeMidSide (l.data(), r.data(), (int) l.size());
    for (size_t i = 0; i < l.size(); ++i)
    {
        EXPECT_EQ (l[i], cases[i].mid) << i;
        EXPECT_EQ (r[i], cases[i].side) << i;
        EXPECT_EQ (korvid::midOf (cases[i].left, cases[i].right), cases[i].mid) << i;
        EXPECT_EQ (korvid::sideOf (cases[i].left, cases[i].right), cases[i].side) << i;
    }
    korvid::decodeMidSide (l.data(), r.data(), (int) l.size());
    for (size_t i = 0; i < l.size(); ++i)
    {
        EXPECT_EQ (l[i], cases[i].left) << i;
        EXPECT_EQ (r[i], cases[i].right) << i;
    }
}
