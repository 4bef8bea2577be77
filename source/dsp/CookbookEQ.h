#pragma once

#include "dsp/BiqCoeffs.h"
#include "dsp/VicanekDesigns.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace korvid
{

// Four-band equaliser (LF, LMF, HMF, HF) for two channels, one second-order section per band.
// Settings reach it by two roads. Setters run on non-audio threads and stage coefficients under
// `lock`; the audio thread only try-locks in processMain and adopts what was staged. The audio
// thread may also design a band itself and install it at once (installBand), without the lock.
// Every request carries a ticket taken before its values were read, and a band or EQ-in switch
// takes a request only when its ticket is newer than the one it holds: whichever road read the
// values last wins, whatever order the two roads finish in.
class CookbookEQ
{
public:
    // Step tables of the band frequency knobs (Hz).
    static constexpr float LF_HZ[7] { 30.0f, 40.0f, 50.0f, 100.0f, 200.0f, 300.0f, 400.0f };
    static constexpr float LMF_HZ[7] { 75.0f, 150.0f, 180.0f, 240.0f, 500.0f, 700.0f, 1000.0f };
    static constexpr float HMF_HZ[7] { 800.0f, 1500.0f, 3000.0f, 5000.0f, 8000.0f, 10000.0f, 12500.0f };
    static constexpr float HF_HZ[7] { 2500.0f, 5000.0f, 7000.0f, 10000.0f, 12500.0f, 15000.0f, 20000.0f };
    static constexpr float LMF_HZ_A[7] { 200.0f, 400.0f, 600.0f, 800.0f, 1500.0f, 3000.0f, 5000.0f };

    // One channel's sections in series: LF, LMF, HMF, HF.
    struct ChainState
    {
        std::array<juce::dsp::IIR::Filter<float>, 4> filters;
    };

    struct ResponseSnapshot
    {
        BiqCoeffs bands[4]; // LF, LMF, HMF, HF
        bool eqIn = true;
        float sampleRate = 48000.0f;
    };

    // One channel's band as plain values: q <= 0 asks for the gain-proportional Q (LMF, HMF);
    // shelf picks the shelf over the bell (LF, HF).
    struct BandSettings
    {
        float freqHz = 1000.0f;
        float gainDb = 0.0f;
        float q = -1.0f;
        bool shelf = true;
    };

    // Taken by the caller before it reads the values of a request; later tickets are larger.
    using Ticket = std::uint64_t;
    Ticket takeTicket() noexcept { return tickets.fetch_add (1, std::memory_order_acq_rel) + 1; }

    // Ready for 48 kHz and two channels.
    CookbookEQ();

    void prepare (double sampleRate, int maxBlock, int numChannels);
    void reset();

    // Audio thread, in place. Never blocks and never allocates.
    void processMain (juce::AudioBuffer<float>& buffer);

    // chMode: 0 = channel 0 only, 1 = channel 1 only, anything else = both channels.
    void setLF (float freqHz, float gainDb, int chMode);
    void setLMF (float freqHz, float gainDb, int chMode, float q);
    void setHMF (float freqHz, float gainDb, int chMode, float q);
    void setHF (float freqHz, float gainDb, int chMode);

    // Shape for the next setLF / setHF; designs nothing.
    void setLFShelf (bool shelf, int chMode);
    void setHFShelf (bool shelf, int chMode);

    // ch < 0: both channels, 0: channel 0, > 0: channel 1.
    void setEQIn (bool on, int ch);

    // The same as the setters for a request whose values were read after `ticket` was taken;
    // stageBand also keeps the shape for later setLF / setHF calls.
    void stageBand (int band, int chMode, const BandSettings& settings, Ticket ticket);
    void stageEQIn (bool on, int ch, Ticket ticket);

    // Audio thread: designs the band and plays it from the next sample processed, with the
    // filter states carried over as on adoption. No lock, no allocation.
    void installBand (int band, int chMode, const BandSettings& settings, Ticket ticket) noexcept;
    void installEQIn (bool on, int ch, Ticket ticket) noexcept;

    static float proportionalQ (float gainDb);

    ResponseSnapshot snapshotResponse (int ch) const;
    static float evalResponseDb (const ResponseSnapshot& snapshot, float hz);

    // Response in dB of the staged settings of one channel at n frequencies.
    void computeFreqResponse (float* dstDb, const float* freqsHz, int n, int channel) const;

private:
    friend struct CookbookEQTestAccess;

    enum Band { lf = 0, lmf = 1, hmf = 2, hf = 3 };

    void setBand (int band, float freqHz, float gainDb, int chMode, float q);
    void stageBandLocked (int band, int ch, const BandSettings& settings, Ticket ticket);
    void stageEQInLocked (bool on, int ch, Ticket ticket);
    // Designs one channel's band into `out` (the unity set when inactive); returns whether active.
    bool designBand (BiqCoeffs& out, int band, const BandSettings& settings) const noexcept;
    void writeLive (int band, int ch, const BiqCoeffs& set) noexcept;
    void adoptStaged() noexcept;

    float sampleRate = 48000.0f;
    int numChannels = 2;

    std::atomic<Ticket> tickets { 0 };

    // Live side: audio thread only (and prepare/reset while audio is stopped).
    bool eqIn[2] { true, true };
    ChainState chains[2];
    bool active[8] {};       // band-major: LF ch0, LF ch1, LMF ch0, ...
    Ticket liveTicket[8] {}; // channel-major like staged
    Ticket liveEqInTicket[2] {};

    bool lfShelf[2] { true, true };
    bool hfShelf[2] { true, true };

    // Staged side, guarded by lock.
    BiqCoeffs staged[8];     // channel-major: ch0 LF..HF, then ch1 LF..HF
    bool stagedActive[8] {}; // band-major like active
    bool stagedEqIn[2] { true, true };
    Ticket stagedTicket[8] {}; // channel-major like staged
    Ticket stagedEqInTicket[2] {};
    std::atomic<bool> pending { false }; // read by the audio thread before it try-locks

    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (CookbookEQ)
};

} // namespace korvid
