#include "EmbeddedImage.h"

#include <BinaryData.h>

#include <cstring>

namespace korvid
{

juce::Image decodeEmbeddedImage (const char* originalFileName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const char* original = BinaryData::getNamedResourceOriginalFilename (BinaryData::namedResourceList[i]);
        if (original == nullptr || std::strcmp (original, originalFileName) != 0)
            continue;
        int size = 0;
        const char* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        if (data == nullptr || size <= 0)
            return {};
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    }
    return {};
}

} // namespace korvid
