#pragma once

#include "dsp/BiqCoeffs.h"
#include "dsp/VicanekDesigns.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace korvid
{

// Four-band equaliser (LF, LMF, HMF, HF) for two channels, one second-order section per band.
// Setters run on non-audio threads and stage coefficients under `lock`; the audio thread only
// try-locks in processMain and adopts what was staged.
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

    static float proportionalQ (float gainDb);

    ResponseSnapshot snapshotResponse (int ch) const;
    static float evalResponseDb (const ResponseSnapshot& snapshot, float hz);

    // Response in dB of the staged settings of one channel at n frequencies.
    void computeFreqResponse (float* dstDb, const float* freqsHz, int n, int channel) const;

private:
    friend struct CookbookEQTestAccess;

    enum Band { lf = 0, lmf = 1, hmf = 2, hf = 3 };

    void setBand (int band, float freqHz, float gainDb, int chMode, float q);
    void designBand (BiqCoeffs& out, int band, int ch, float freqHz, float gainDb, float q) const;
    void adoptStaged() noexcept;

    float sampleRate = 48000.0f;
    int numChannels = 2;

    // Live side: audio thread only (and prepare/reset while audio is stopped).
    bool eqIn[2] { true, true };
    ChainState chains[2];
    bool active[8] {}; // band-major: LF ch0, LF ch1, LMF ch0, ...

    bool lfShelf[2] { true, true };
    bool hfShelf[2] { true, true };

    // Staged side, guarded by lock.
    BiqCoeffs staged[8];     // channel-major: ch0 LF..HF, then ch1 LF..HF
    bool stagedActive[8] {}; // band-major like active
    bool stagedEqIn[2] { true, true };
    std::atomic<bool> pending { false }; // read by the audio thread before it try-locks

    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (CookbookEQ)
};

} // namespace korvid
