#pragma once

#include <cstdint>
#include <vector>

namespace korvid
{

// Converts a stream by L/M with a polyphase Kaiser-windowed sinc. `process` returns whatever
// outputs became computable; `processPop` buffers them in a FIFO and hands out fixed counts.
// Neither allocates after prepare.
class RationalResampler
{
public:
    RationalResampler() = default;
    ~RationalResampler() = default;

    void prepare (int L, int M, int tapsPerPhase, double stopbandDb, int numChannels, int maxBlock, int startPhase,
                  int prefill);

    // Back to the state prepare leaves (history and FIFO cleared, position at the start phase)
    // without redesigning the table.
    void reset() noexcept;

    // Pushes n samples per channel; out must hold n * L / M + 2 samples per channel.
    // Returns the number of samples written to each channel.
    int process (const float* const* in, int n, float* const* out) noexcept;

    // Pushes n samples per channel into the FIFO; pops exactly `want` samples per channel when
    // that many are buffered (true), otherwise writes `want` zeros and keeps the FIFO (false).
    bool processPop (const float* const* in, int n, float* const* out, int want) noexcept;

private:
    friend struct RationalResamplerTestAccess;

    void designTable (double stopbandDb);
    // Runs one channel over n new samples from pos; returns the output count and the next pos.
    int runChannel (int ch, const float* in, int n, float* out, int64_t& nextPos) noexcept;
    int pushChunk (const float* const* in, int n, float* const* out) noexcept;

    int L = 1, M = 1, tapsPerPhase = 0;
    int numChannels = 1;
    int maxBlock = 1;
    int startPhase = 0;
    int prefill = 0;

    std::vector<float> coeffs;  // L rows of tapsPerPhase + 1, phase-major
    std::vector<float> history; // numChannels x (tapsPerPhase + 1)
    std::vector<float> work;    // history + one block of one channel
    std::vector<float> fifo;    // numChannels x fifoLen
    std::vector<float> tmpOut;  // numChannels x (maxBlock * L / M + 2)

    int fifoLen = 0;
    int fifoRead = 0, fifoWrite = 0, fifoFill = 0;
    int64_t pos = 0;      // next output, in 1/L input samples
    int64_t consumed = 0; // input samples pushed so far
};

} // namespace korvid
