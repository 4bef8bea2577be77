#pragma once

namespace korvid
{

// One designed second-order section, a0 normalised to 1.
// count 3 marks a first-order set that uses b0, b1 and a1 only.
struct BiqCoeffs
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    int count = 5;
};

} // namespace korvid
