/*
 * Prefills an inline value editor, parses what was typed and checks it against a range. The
 * functions share no state. parseTypedNumber() knows no limits, so its result still has to go
 * through typedNumberInRange().
 */
#include "ValueEditorText.h"

#include <cmath>

namespace korvid
{

juce::String valueEditorStartText (const juce::String& shownText)
{
    return shownText.retainCharacters ("0123456789.+-");
}

std::optional<double> parseTypedNumber (const juce::String& typed)
{
    // U+2212 is how the GUI writes a minus; people paste it back.
    auto text = typed.trim().replace (juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")), "-");
    auto p = text.getCharPointer();

    juce::String number;
    if (*p == '+' || *p == '-')
        number << (juce::juce_wchar) *p++;

    int digits = 0, points = 0;
    // A comma counts as a decimal point, not as a thousands separator: "1,5" gives 1.5, while
    // "1,000.5" has two points and is refused below.
    for (; ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' || c == ',')
            ++points;
        else
            break;
        number << (c == ',' ? (juce::juce_wchar) '.' : c);
    }
    if (digits == 0 || points > 1 || digits > 15)
        return std::nullopt;

    // What may follow the number: spaces, then one unit word, nothing after it.
    auto unit = juce::String (p).trim();
    double multiplier = 1.0;
    // The k may stand alone or before a unit: "1.5kHz" leaves "Hz" here and yields 1500.
    if (unit.startsWithIgnoreCase ("k"))
    {
        multiplier = 1000.0;
        unit = unit.substring (1).trim();
    }
    if (unit.isNotEmpty() && ! unit.equalsIgnoreCase ("db") && ! unit.equalsIgnoreCase ("hz")
        && ! unit.equalsIgnoreCase ("%") && ! unit.equalsIgnoreCase ("x"))
        return std::nullopt;

    const double value = number.getDoubleValue() * multiplier;
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}

bool typedNumberInRange (double typed, double a, double b)
{
    const double lo = std::min (a, b), hi = std::max (a, b);
    // The slack grows with the width: 20 to 20000 allows about 0.02 at either end, widths below 1
    // get 1e-6. A value that passes may thus lie just outside the range.
    const double tolerance = 1e-6 * std::max (1.0, hi - lo);
    return typed >= lo - tolerance && typed <= hi + tolerance;
}

} // namespace korvid
