#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace korvid
{

// The bytes of a regular file that arrives from outside (a link is followed to what it names).
// Pipes, devices and folders are refused without being read or waited on, and at most
// maxBytes + 1 bytes are read whatever size the file system reports: a longer file is refused.
std::optional<juce::MemoryBlock> readBoundedFile (const juce::File& file, std::size_t maxBytes);

} // namespace korvid
