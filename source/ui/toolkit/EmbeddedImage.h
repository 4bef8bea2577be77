#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvid
{

// The embedded image that was built from the file of this name (such as "led_meter_red_on.png"),
// decoded; an invalid image when there is none or it does not decode. Callers cache it.
juce::Image decodeEmbeddedImage (const char* originalFileName);

// The bytes of the embedded file of this name (static data, readable from any thread), or null.
const char* embeddedFileData (const char* originalFileName, int& size);

} // namespace korvid
