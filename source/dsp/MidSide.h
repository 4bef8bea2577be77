#pragma once

namespace korvid
{

// Mid/side coding with the halves on the encoding side, so that decoding is a plain sum and
// difference and a round trip gives back left and right.
inline float midOf (float left, float right) noexcept
{
    return (left + right) * 0.5f;
}

inline float sideOf (float left, float right) noexcept
{
    return (left - right) * 0.5f;
}

// In place: left becomes mid, right becomes side.
inline void encodeMidSide (float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float m = midOf (left[i], right[i]);
        const float s = sideOf (left[i], right[i]);
        left[i] = m;
        right[i] = s;
    }
}

// In place: mid becomes left, side becomes right.
inline void decodeMidSide (float* mid, float* side, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float l = mid[i] + side[i];
        const float r = mid[i] - side[i];
        mid[i] = l;
        side[i] = r;
    }
}

} // namespace korvid
