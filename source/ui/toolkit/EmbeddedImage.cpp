#include "EmbeddedImage.h"

#include <BinaryData.h>

#include <cstring>

namespace korvid
{

const char* embeddedFileData (const char* originalFileName, int& size)
{
    size = 0;
    if (originalFileName == nullptr)
        return nullptr;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const char* original = BinaryData::getNamedResourceOriginalFilename (BinaryData::namedResourceList[i]);
        if (original == nullptr || std::strcmp (original, originalFileName) != 0)
            continue;
        const char* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        return data != nullptr && size > 0 ? data : nullptr;
    }
    return nullptr;
}

juce::Image decodeEmbeddedImage (const char* originalFileName)
{
    int size = 0;
    const char* data = embeddedFileData (originalFileName, size);
    return data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
}

} // namespace korvid
