/*
 * Loads a whole file into memory under a size cap, through a POSIX descriptor or, elsewhere,
 * std::filesystem and a JUCE stream. Both paths shrink the buffer to the bytes read and share the
 * final length check. A failed open, check or read gives nullopt, while an empty regular file
 * gives an empty block.
 */
#include "processor/BoundedFile.h"

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
 #define KORVID_HAS_POSIX_FILES 1
#else
 #include <filesystem>
 #define KORVID_HAS_POSIX_FILES 0
#endif

namespace korvid
{

std::optional<juce::MemoryBlock> readBoundedFile (const juce::File& file, std::size_t maxBytes)
{
    juce::MemoryBlock bytes;

#if KORVID_HAS_POSIX_FILES
    // Opened without waiting (a pipe with no writer would block the open) and checked on the
    // open descriptor, so what is read is what was checked.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {};
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
    if (ok)
    {
        // The spare byte tells a full file from a longer one: with maxBytes 4, five bytes read
        // means refusal.
        bytes.setSize (maxBytes + 1);
        std::size_t got = 0;
        while (got <= maxBytes)
        {
            const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + got, maxBytes + 1 - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                // Zero is the end of the file; a negative count discards what was gathered.
                ok = n == 0;
                break;
            }
            got += (std::size_t) n;
        }
        bytes.setSize (got);
    }
    ::close (fd);
    // Tested only after the close, so a refused file releases its descriptor too.
    if (! ok)
        return std::nullopt;
#else
    std::error_code error;
    if (! std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error))
        return std::nullopt;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return std::nullopt;
    bytes.setSize (maxBytes + 1);
    const auto got = in.read (bytes.getData(), (int) (maxBytes + 1));
    if (got < 0)
        return std::nullopt;
    bytes.setSize ((std::size_t) got);
#endif

    if (bytes.getSize() > maxBytes)
        return std::nullopt;
    return bytes;
}

} // namespace korvid
