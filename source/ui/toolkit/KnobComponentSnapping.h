#pragma once

#include <vector>

namespace korvid
{

// The snap value nearest to `attempted`; on equal distance the earlier entry of the list
// wins, so the owner's order decides ties. The list must not be empty.
inline double nearestSnapValue (const std::vector<double>& snapValues, double attempted)
{
    double best = snapValues.front();
    double bestDistance = attempted > best ? attempted - best : best - attempted;
    for (double candidate : snapValues)
    {
        const double distance = attempted > candidate ? attempted - candidate : candidate - attempted;
        if (distance < bestDistance)
        {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

// One wheel notch from `current`: the next snap value above (+1) or below (-1), in any list
// order; `current` itself when there is none in that direction.
inline double wheelSnapStep (const std::vector<double>& snapValues, double current, int direction)
{
    constexpr double tolerance = 1e-9;
    bool found = false;
    double result = current;
    for (double candidate : snapValues)
    {
        if (direction > 0 && candidate > current + tolerance && (! found || candidate < result))
        {
            result = candidate;
            found = true;
        }
        else if (direction < 0 && candidate < current - tolerance && (! found || candidate > result))
        {
            result = candidate;
            found = true;
        }
    }
    return result;
}

} // namespace korvid
