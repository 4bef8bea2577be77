/*
 * Runs processBlock on a separate thread with an allocation counter switched on and expects the
 * count to stay at zero. A table row supplies the settings, precision and automation; the test
 * applies them and prepares the processor on its own thread, then allocationsWhileProcessing plays
 * the audio thread. The replaced operators feed a counter local to each thread, which is never
 * reset, so each measurement needs a fresh thread. A separate control test proves that the counter
 * does see an allocation, without which a zero would mean nothing.
 */
#include "ProcessorFixture.h"

#include <cstdlib>
#include <new>
#include <thread>

// The audio thread must never allocate: an allocation can take the allocator's lock or ask
// the system for memory, and a host's audio thread then misses its deadline. This test
// replaces the global allocation functions of the test program and counts the calls that
// a thread makes while it is armed.
namespace
{
// Local to the thread, so allocations made elsewhere in the program at the same time are not
// counted and the operators need no lock.
thread_local bool countingThisThread = false;
thread_local long allocationsOnThisThread = 0;

// The one place the replaced operators get memory from. An alignment of 0 means the caller asked
// for none beyond the default.
void* allocate (std::size_t size, std::size_t alignment = 0)
{
    // Counted before the memory is requested, so a failed attempt counts too.
    if (countingThisThread)
        ++allocationsOnThisThread;
    // operator new must return a usable pointer for zero bytes, while malloc may return null for
    // them.
    size = size == 0 ? 1 : size;
    void* p = nullptr;
    // malloc already meets alignments up to this limit. If the limit is 16, a request for 16 goes
    // to malloc and one for 64 to posix_memalign.
    if (alignment > alignof (std::max_align_t))
    {
        // Failure is reported by the return value and not through the pointer, so the pointer is
        // set to null for the callers.
        if (posix_memalign (&p, alignment, size) != 0)
            p = nullptr;
    }
    else
    {
        p = std::malloc (size);
    }
    return p;
}

// For the throwing forms of operator new, which may not return null; the nothrow forms call
// allocate directly.
void* allocateOrThrow (std::size_t size, std::size_t alignment = 0)
{
    if (void* p = allocate (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

// clang-format off
void* operator new (std::size_t n) { return allocateOrThrow (n); }
// The array, aligned and nothrow forms are replaced as well, so an allocation cannot get past the
// counter by using another form.
void* operator new[] (std::size_t n) { return allocateOrThrow (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateOrThrow (n, (std::size_t) a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateOrThrow (n, (std::size_t) a); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (n, (std::size_t) a); }
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (n, (std::size_t) a); }
// free accepts memory from both malloc and posix_memalign, so the deletes need neither size nor
// alignment. They must change together with allocate if the source of the memory ever does.
// Releases are not counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
// clang-format on

using namespace korvid;
using namespace korvid::test;

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

// Host automation that arrives with a block, delivered on the audio thread as a VST3 host
// does: every `every` blocks (from block `offset` on) the parameter flips between a and b.
struct Toggle
{
    const char* id;
    // The first change goes to b and the next back to a. With 1, 2, every 40 and offset 5, the
    // value becomes 2 at block 5 and 1 at block 45.
    float a, b;
    // every is used as a divisor and must not be zero.
    int every, offset = 0;
};

struct RealTimeCase
{
    const char* label;
    double rate;
    Settings settings;
    bool doublePrecision = false;
    std::vector<Toggle> automation = {};
};

// Found by GoogleTest through the type's namespace; without it a failing row would be printed as
// raw bytes.
void PrintTo (const RealTimeCase& c, std::ostream* os)
{
    *os << c.label;
}

Settings hybrid (float tier, Settings more = {})
{
    Settings s { { "mode", 1.0f }, { "hybridMode", 1.0f }, { "hybridTier", tier }, { "drive", 60.0f } };
    // Added at the end because the settings are applied in order and a later entry wins: a
    // hybridMode of 2 passed in here replaces the 1 above.
    s.insert (s.end(), more.begin(), more.end());
    return s;
}

// Blocks of the host's audio thread, counted from the first to the last; the message thread
// only prepares beforehand (and looks the automated parameters up, which allocates).
template <typename Sample>
long allocationsWhileProcessing (ProcessorRig& rig, int blocks, const std::vector<Toggle>& automation)
{
    std::vector<std::pair<juce::RangedAudioParameter*, Toggle>> targets;
    for (const auto& t : automation)
        targets.emplace_back (&rig.param (t.id), t);

    // Must not exceed the block size given to prepare, which is 512 as well.
    const int blockSize = 512;
    juce::AudioBuffer<Sample> buffer (2, blockSize);
    long counted = 0;
    std::thread audio ([&] {
        juce::MidiBuffer midi;
        double phase = 0.0;
        // Switched on only after the MIDI buffer exists, so the thread's own set-up is not
        // counted.
        countingThisThread = true;
        for (int b = 0; b < blocks; ++b)
        {
            // Parameter changes fall inside the counted stretch on purpose: whatever they trigger
            // on this thread must not allocate either.
            for (auto& [param, t] : targets)
                if (b >= t.offset && (b - t.offset) % t.every == 0)
                    param->setValueNotifyingHost (
                        param->convertTo0to1 (((b - t.offset) / t.every) % 2 == 0 ? t.b : t.a));
            // The phase runs on across blocks, so the input has no jumps at their edges. The
            // second channel is one radian ahead, which keeps the two channels different.
            for (int i = 0; i < blockSize; ++i, phase += 0.0625)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, (Sample) (0.3 * std::sin (phase + ch)));
            rig.p.processBlock (buffer, midi);
        }
        countingThisThread = false;
        // Copied out on this thread, because its counter is gone once the thread ends.
        counted = allocationsOnThisThread;
    });
    audio.join();
    return counted;
}

class RealTime : public ::testing::TestWithParam<RealTimeCase>
{};
} // namespace

// The control for the whole file: the armed thread must count its string, and the test's own
// thread, never armed, must stay at zero.
TEST (RealTimeCounter, SeesAnAllocationOnTheArmedThreadOnly)
{
    long counted = -1;
    std::thread t ([&] {
        countingThisThread = true;
        auto* p = new juce::String ("long enough not to fit a small-string buffer of any kind");
        // Switched off before the delete and the copy, so only the creation of the string is
        // measured.
        countingThisThread = false;
        delete p;
        counted = allocationsOnThisThread;
    });
    t.join();
    EXPECT_GE (counted, 1);
    EXPECT_EQ (allocationsOnThisThread, 0);
}

TEST_P (RealTime, ProcessingAllocatesNothing)
{
    const auto& c = GetParam();
    ProcessorRig rig;
    for (const auto& [id, v] : c.settings)
        rig.set (id, v);
    // Prepared after the settings are in place, so the structure they ask for is known before the
    // audio thread starts.
    rig.prepare (c.rate, 512);
    pumpFor (20);

    // Long enough for the start-up fade, a few switches and their fades.
    const int blocks = (int) (1.5 * c.rate / 512);
    // The sample type is a template argument, so the flag has to pick one of two calls. One and a
    // half seconds makes 140 blocks at 48000 and 129 at 44100.
    const long n = c.doublePrecision ? allocationsWhileProcessing<double> (rig, blocks, c.automation)
                                     : allocationsWhileProcessing<float> (rig, blocks, c.automation);
    EXPECT_EQ (n, 0) << "allocations on the audio thread";
    pumpFor (20);
}

// The label becomes part of the test name, so it must be unique and use only letters, digits and
// underscores. In the structural row the offsets 5, 15, 25 and 35 with a period of 40 put one
// switch every 10 blocks, so each gets time before the next.
INSTANTIATE_TEST_SUITE_P (
    Processor, RealTime,
    ::testing::Values (
        RealTimeCase { "standard", 48000.0, { { "drive", 60.0f }, { "lfGain", 4.0f }, { "lecfFreq", 5.0f } } },
        RealTimeCase { "hybridBase", 48000.0, hybrid (0.0f) }, RealTimeCase { "hybridHi", 48000.0, hybrid (1.0f) },
        RealTimeCase { "hybridEx", 48000.0, hybrid (2.0f) },
        RealTimeCase { "hybridV10Boost", 48000.0, hybrid (0.0f, { { "v10Mode", 1.0f }, { "hybridMode", 2.0f } }) },
        RealTimeCase { "resampled44k", 44100.0, hybrid (0.0f, { { "lecfFreq", 3.0f } }) },
        RealTimeCase { "oversampled4x", 48000.0, { { "drive", 60.0f }, { "oversample", 2.0f } } },
        RealTimeCase { "doubleNeutral", 48000.0, { { "clipper", 0.0f }, { "eqOn", 0.0f } }, true },
        RealTimeCase { "doubleProcessed44k", 44100.0, { { "drive", 30.0f }, { "hfGain", -3.0f } }, true },
        RealTimeCase { "structuralSwitches",
                       44100.0,
                       hybrid (0.0f),
                       false,
                       { { "clipper", 1.0f, 2.0f, 40, 5 },
                         { "fltr", 0.0f, 1.0f, 40, 15 },
                         { "msStereoMode", 1.0f, 0.0f, 40, 25 },
                         { "oversample", 0.0f, 2.0f, 40, 35 } } },
        RealTimeCase { "equaliserAutomation",
                       48000.0,
                       { { "contQ", 1.0f }, { "stereoLink", 0.0f } },
                       false,
                       { { "lfGain", -6.0f, 9.0f, 2 },
                         { "lmfFreq", 150.0f, 1000.0f, 3, 1 },
                         { "hmfQB", 0.4f, 1.2f, 2, 1 },
                         { "hfShelfB", 0.0f, 1.0f, 5 },
                         { "eqOnB", 0.0f, 1.0f, 7, 3 },
                         { "styleA", 0.0f, 2.0f, 4, 2 },
                         { "analogExpansion", 0.0f, 70.0f, 3 },
                         { "stereoLink", 0.0f, 1.0f, 11, 6 } } },
        RealTimeCase { "automationOnTheAudioThread",
                       48000.0,
                       { { "unityGain", 1.0f }, { "inputTrim", 4.0f } },
                       false,
                       { { "unityToClip", 0.0f, 1.0f, 7 },
                         { "inputTrim", 4.0f, -2.0f, 5, 2 },
                         { "lfGain", -3.0f, 5.0f, 3 },
                         { "hybridTier", 0.0f, 1.0f, 11 },
                         { "polarity", 0.0f, 1.0f, 13 },
                         { "bypass", 0.0f, 1.0f, 17 } } }),
    [] (const auto& info) { return std::string (info.param.label); });
