/*
 * Keeps two parameter sets, copies the chosen one into the live fields and hands each block to the
 * curve kernel for the processor's instruction set. Loading replaces both sets and then calls
 * setMode again, because the live fields are copies and would otherwise keep the old values.
 */
#include "dsp/AsymTanhClipper.h"

#include "dsp/ModelJson.h"

#include "dsp/AsymTanhClipperBlock.h"
#include "dsp/SimdLevel.h"

#include <cmath>

namespace korvid
{

namespace
{

bool readSet (const nlohmann::json& doc, const char* key, AsymTanhClipper::ParamSet& out)
{
    const auto it = doc.find (key);
    if (it == doc.end() || ! it->is_object())
        return false;

    const auto readMember = [&it] (const char* name, double& v) {
        const auto m = it->find (name);
        return m != it->end() && modeljson::readNumber (*m, v);
    };

    // Filled locally, so out is left as it was when a member is missing or out of range.
    AsymTanhClipper::ParamSet s;
    if (! readMember ("R", s.R) || ! readMember ("N_pos", s.Npos) || ! readMember ("N_neg", s.Nneg))
        return false;

    // A rail or exponent of zero or below would make the curve divide by zero.
    if (! (s.R > 0.0) || ! (s.Npos > 0.0) || ! (s.Nneg > 0.0))
        return false;

    out = s;
    return true;
}

} // namespace

float AsymTanhClipper::processBlock (float* samples, int n) const
{
    const clipcurve::Shape shape { (float) R, (float) Npos, (float) Nneg, (float) gainPos, (float) gainNeg };
    switch (simd::activeLevel())
    {
        case simd::avx512:
            return clipcurve::runAvx512 (shape, samples, n);
        case simd::avx2:
            return clipcurve::runAvx2 (shape, samples, n);
        default:
            return clipcurve::Lanes<2>::run (shape, samples, n);
    }
}

bool AsymTanhClipper::loadFromJsonString (const std::string& json)
{
    try
    {
        nlohmann::json doc;
        if (! modeljson::parseDocument (json, doc) || ! doc.is_object())
            return false;

        ParamSet p, a;
        if (! readSet (doc, "practical_mode", p) || ! readSet (doc, "accurate_mode", a))
            return false;

        practical = p;
        accurate = a;
        setMode (mode);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

void AsymTanhClipper::setMode (Mode m)
{
    mode = m;

    if (m == Mode::accurate)
    {
        R = accurate.R;
        Npos = accurate.Npos;
        Nneg = accurate.Nneg;
        // With no make-up gain small signals pass at unity, and |x| = R comes out below R.
        gainPos = gainNeg = 1.0;
        return;
    }

    R = practical.R;
    Npos = practical.Npos;
    Nneg = practical.Nneg;
    // Cancels the curve's own loss at the rail: with |x| = R the divisor is 2^(1/N), so the output
    // comes back to R. For N = 2.5239 the gain is about 1.316.
    gainPos = std::pow (2.0, 1.0 / Npos);
    gainNeg = std::pow (2.0, 1.0 / Nneg);
}

} // namespace korvid
