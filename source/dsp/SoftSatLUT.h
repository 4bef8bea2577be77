#pragma once

#include <string>
#include <vector>

namespace korvid
{

// Memoryless waveshaper of the "Standard" analog stage, given as a residual table: for an input
// level x it returns what the circuit adds to x. One table per channel; a width blends each
// channel's table with the mean of both.
class SoftSatLUT
{
public:
    enum Ch { L = 0, R = 1 };

    struct LUTTable
    {
        double maxAbs = 0.0;   // 0: no table
        std::vector<double> x; // strictly increasing
        std::vector<double> residual;
    };

    bool loadFromJsonString (const std::string& json, Ch ch);

    // Audio thread: no allocation.
    double lookupResidual (double x, Ch ch, double width) const;

    static double lookupSampledResidual (double x, const LUTTable& table);

    const LUTTable& table (Ch ch) const { return tables[ch == R ? 1 : 0]; }

private:
    LUTTable tables[2];
};

} // namespace korvid
