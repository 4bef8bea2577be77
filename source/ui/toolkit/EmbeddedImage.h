#pragma once

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>

namespace korvid
{

// The embedded image that was built from the file of this name (such as "led_meter_red_on.png"),
// decoded; an invalid image when there is none or it does not decode. Callers cache it.
juce::Image decodeEmbeddedImage (const char* originalFileName);

// Starts decoding these embedded images on a worker thread (those not started before), so that
// an editor finds them decoded by its first paint instead of decoding them in it.
void startDecodingEmbeddedImages (std::initializer_list<const char*> originalFileNames);
// An image started above, waiting for its decode if it is still under way (it is running, so
// the wait is short); one never started is decoded at once. Shared: callers keep it.
juce::Image sharedEmbeddedImage (const char* originalFileName);

// The bytes of the embedded file of this name (static data, readable from any thread), or null.
const char* embeddedFileData (const char* originalFileName, int& size);

// Lets the system drop the resident pages of embedded bytes that have been decoded: they are
// read-only pages of the binary, read back from it if they are ever needed again. The knob
// strips alone would otherwise keep 22 MB of compressed data resident after decoding.
void releaseEmbeddedBytes (const void* data, size_t size);

} // namespace korvid
