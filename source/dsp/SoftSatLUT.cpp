/*
 * Parses a residual table from JSON and evaluates it by linear interpolation between its points.
 * Loading builds and checks the table in locals and moves it into its channel's slot last, so a
 * rejected document leaves the earlier table in place. A positive maxAbs marks a slot as filled,
 * and the stereo lookup tests it before sampling.
 */
#include "dsp/SoftSatLUT.h"

#include <juce_core/juce_core.h>

#include "dsp/ModelJson.h"

#include <algorithm>
#include <cmath>

namespace korvid
{

namespace
{

bool readDoubles (const nlohmann::json& obj, const char* key, std::vector<double>& out)
{
    const auto it = obj.find (key);
    if (it == obj.end() || ! it->is_array())
        return false;

    out.clear();
    out.reserve (it->size());
    for (const auto& v : *it)
    {
        double d = 0.0;
        if (! modeljson::readNumber (v, d))
            return false;
        out.push_back (d);
    }
    return true;
}

} // namespace

bool SoftSatLUT::loadFromJsonString (const std::string& json, Ch ch)
{
    try
    {
        nlohmann::json doc;
        if (! modeljson::parseDocument (json, doc) || ! doc.is_object())
            return false;

        std::string format;
        if (! modeljson::readOptional (doc, "format", format, modeljson::readString)
            || format != "standard_static_waveshaper_1d")
            return false;

        std::vector<double> x, residual;
        if (! readDoubles (doc, "x_axis", x) || ! readDoubles (doc, "residual", residual))
            return false;

        if (x.size() < 2 || x.size() != residual.size())
            return false;

        // The interpolation searches x: out-of-order points would give meaningless values.
        for (size_t i = 1; i < x.size(); ++i)
            if (! (x[i] > x[i - 1]))
                return false;

        // The larger end of the axis becomes maxAbs, which must be positive because 0 means no
        // table.
        const double maxAbs = std::max (std::abs (x.front()), std::abs (x.back()));
        if (! (maxAbs > 0.0))
            return false;

        LUTTable& t = tables[ch == R ? 1 : 0];
        t.x = std::move (x);
        t.residual = std::move (residual);
        t.maxAbs = maxAbs;
        return true;
    }
    catch (...)
    {
        return false;
    }
}

double SoftSatLUT::lookupSampledResidual (double x, const LUTTable& table)
{
    const auto& xs = table.x;
    const auto& rs = table.residual;

    if (xs.size() < 2 || xs.size() != rs.size() || ! std::isfinite (x))
        return 0.0;

    // Beyond the ends the edge residual is held. Past this point x lies strictly inside the axis,
    // so a segment with both neighbours exists.
    if (x <= xs.front())
        return rs.front();
    if (x >= xs.back())
        return rs.back();

    // The shipped tables are evenly spaced: guess the segment from the position, then walk
    // to the exact one (the same segment the binary search finds). Uneven tables whose guess
    // lands far off fall back to the search.
    const size_t last = xs.size() - 1;
    // With points -1, -0.5, 0, 0.5, 1 and x = 0.3, the position is 1.3 / 2 * 4 = 2.6, so the guess
    // is segment 2, from 0 to 0.5.
    size_t i = (size_t) juce::jlimit (0.0, (double) (last - 1),
                                      std::floor ((x - xs.front()) / (xs.back() - xs.front()) * (double) last));
    int walked = 0;
    while (i + 1 < last && xs[i + 1] <= x && ++walked < 8)
        ++i;
    while (i > 0 && xs[i] > x && ++walked < 8)
        --i;
    if (xs[i] > x || xs[i + 1] <= x)
        i = (size_t) (std::upper_bound (xs.begin(), xs.end(), x) - xs.begin()) - 1;
    const double dx = xs[i + 1] - xs[i];

    if (std::abs (dx) < 1e-30)
        return rs[i];

    return rs[i] + (rs[i + 1] - rs[i]) * (x - xs[i]) / dx;
}

// Width 0 gives the mean of both tables and width 1 the channel's own. With rL = 0.2, rR = 0.4 and
// width 0.5, the left channel gets 0.3 + (0.2 - 0.3) * 0.5 = 0.25. An unfilled slot counts as 0 in
// the mean.
double SoftSatLUT::lookupResidual (double x, Ch ch, double width) const
{
    const LUTTable& tl = tables[0];
    const LUTTable& tr = tables[1];

    if (tl.maxAbs <= 0.0 && tr.maxAbs <= 0.0)
        return 0.0;

    const double rL = tl.maxAbs > 0.0 ? lookupSampledResidual (x, tl) : 0.0;
    const double rR = tr.maxAbs > 0.0 ? lookupSampledResidual (x, tr) : 0.0;
    const double mid = 0.5 * (rL + rR);
    const double own = (ch == R) ? rR : rL;
    return mid + (own - mid) * width;
}

} // namespace korvid
