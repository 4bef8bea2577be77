/*
 * Converts the sample rate by L / M with a Kaiser-windowed sinc split into L phases. prepare
 * designs the table, sizes the buffers and resets; it must come before any audio. process returns
 * however many outputs the input yields, while processPop queues them in a ring and hands out a
 * fixed count. Both advance the same pos, consumed and history, so a stream continues seamlessly
 * across calls of any length.
 */
#include "dsp/RationalResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <immintrin.h>
 #define KORVID_RESAMPLER_SSE 1
#endif

namespace korvid
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// Sums the power series of the Bessel function I0, each term made from the last by q / k^2, until
// a term no longer matters in double precision or 63 terms are added.
double besselI0 (double x)
{
    const double q = x * x / 4.0;
    double term = 1.0, sum = 1.0;

    for (int k = 1; k <= 63; ++k)
    {
        term *= q / ((double) k * (double) k);
        sum += term;
        if (term < sum * 1.0e-18)
            break;
    }

    return sum;
}

// Kaiser's empirical fit from stopband attenuation in dB to window shape: 100 dB gives 0.1102 *
// 91.3 = 10.06. Below 21 dB the result 0 makes the window rectangular.
double kaiserBeta (double a)
{
    if (a > 50.0)
        return 0.1102 * (a - 8.7);
    if (a >= 21.0)
        return 0.5842 * std::pow (a - 21.0, 0.4) + 0.07886 * (a - 21.0);
    return 0.0;
}

// sum_{k < taps} x[-k] * c[k], with x pointing at the newest sample (reads backwards).
inline float dotBackwards (const float* x, const float* c, int taps) noexcept
{
    int k = 0;
    float tail = 0.0f;

#if KORVID_RESAMPLER_SSE
    __m128 acc0 = _mm_setzero_ps();
    __m128 acc1 = _mm_setzero_ps();

    for (; k + 8 <= taps; k += 8)
    {
        // Loads x[-k-3] to x[-k] in rising order; the shuffle then reverses them so that lane 0
        // holds x[-k] and lines up with c[k].
        __m128 x0 = _mm_loadu_ps (x - k - 3);
        __m128 x1 = _mm_loadu_ps (x - k - 7);
        x0 = _mm_shuffle_ps (x0, x0, _MM_SHUFFLE (0, 1, 2, 3));
        x1 = _mm_shuffle_ps (x1, x1, _MM_SHUFFLE (0, 1, 2, 3));
        acc0 = _mm_add_ps (acc0, _mm_mul_ps (x0, _mm_loadu_ps (c + k)));
        acc1 = _mm_add_ps (acc1, _mm_mul_ps (x1, _mm_loadu_ps (c + k + 4)));
    }

    for (; k + 4 <= taps; k += 4)
    {
        __m128 x0 = _mm_loadu_ps (x - k - 3);
        x0 = _mm_shuffle_ps (x0, x0, _MM_SHUFFLE (0, 1, 2, 3));
        acc0 = _mm_add_ps (acc0, _mm_mul_ps (x0, _mm_loadu_ps (c + k)));
    }

    // Folds the lanes into one sum: the two accumulators, then the upper pair onto the lower, then
    // lane 1 onto lane 0.
    acc0 = _mm_add_ps (acc0, acc1);
    acc0 = _mm_add_ps (acc0, _mm_movehl_ps (acc0, acc0));
    acc0 = _mm_add_ss (acc0, _mm_shuffle_ps (acc0, acc0, 1));
    tail = _mm_cvtss_f32 (acc0);
#endif

    for (; k < taps; ++k)
        tail += x[-k] * c[k];

    return tail;
}
} // namespace

void RationalResampler::prepare (int newL, int newM, int newTapsPerPhase, double stopbandDb, int newNumChannels,
                                 int newMaxBlock, int newStartPhase, int newPrefill)
{
    L = std::max (newL, 1);
    M = std::max (newM, 1);
    tapsPerPhase = std::max (newTapsPerPhase, 1);
    numChannels = newNumChannels < 2 ? 1 : 2;
    maxBlock = newMaxBlock < 2 ? 1 : newMaxBlock;
    startPhase = std::max (newStartPhase, 0);
    prefill = std::max (newPrefill, 0);

    designTable (stopbandDb);

    // The prototype has L * tapsPerPhase + 1 taps, and the extra one lands in phase 0, so each row
    // needs one more column.
    const int rowLen = tapsPerPhase + 1;
    // A chunk's output count varies by one with the phase: 64 inputs at 160 / 147 give 69 or 70,
    // and this reserves 71.
    const int maxOut = (int) ((int64_t) maxBlock * L / M) + 2;
    fifoLen = (int) ((int64_t) maxBlock * L / M) + prefill + 6;

    history.assign ((size_t) (numChannels * rowLen), 0.0f);
    work.assign ((size_t) (rowLen + maxBlock), 0.0f);
    fifo.assign ((size_t) numChannels * (size_t) fifoLen, 0.0f);
    tmpOut.assign ((size_t) (numChannels * maxOut), 0.0f);

    reset();
}

void RationalResampler::reset() noexcept
{
    std::fill (history.begin(), history.end(), 0.0f);
    std::fill (fifo.begin(), fifo.end(), 0.0f);
    fifoRead = 0;
    // The ring starts with prefill zeros queued, which delay the output by that many samples and
    // cover blocks that yield fewer outputs than are popped.
    fifoWrite = prefill % std::max (fifoLen, 1);
    fifoFill = prefill;
    pos = startPhase;
    consumed = 0;
}

void RationalResampler::designTable (double stopbandDb)
{
    const int rowLen = tapsPerPhase + 1;
    const int n = L * tapsPerPhase;
    const int half = n / 2;
    const double beta = kaiserBeta (stopbandDb);
    const double i0Beta = besselI0 (beta);
    // Cuts off at the lower of the two Nyquist limits, on the grid that runs L times as fast as
    // the input.
    const double wc = kPi / (double) std::max (L, M);

    coeffs.assign ((size_t) L * (size_t) rowLen, 0.0f);

    for (int j = 0; j <= n; ++j)
    {
        const int u = j - half;
        const double ideal = u == 0 ? wc / kPi : std::sin (wc * (double) u) / (kPi * (double) u);
        const double x = 2.0 * (double) j / (double) n - 1.0;
        // Rounding can push x * x slightly above 1 at the ends; the max keeps the square root
        // real.
        const double w = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - x * x)));
        // Each output uses only every L-th tap, about 1 / L of the total gain, so the factor L
        // restores unity.
        const double h = ideal * w * (double) L / i0Beta;

        const int p = j % L;
        const int k = j / L;
        coeffs[(size_t) p * (size_t) rowLen + (size_t) k] = (float) h;
    }
}

int RationalResampler::runChannel (int ch, const float* in, int n, float* out, int64_t& nextPos) noexcept
{
    const int rowLen = tapsPerPhase + 1;
    float* hist = history.data() + (size_t) ch * (size_t) rowLen;
    float* w = work.data();

    // Puts the last rowLen inputs ahead of the new ones, so the filter can read back across the
    // block border in one straight run.
    std::memcpy (w, hist, sizeof (float) * (size_t) rowLen);
    if (n > 0)
        std::memcpy (w + rowLen, in, sizeof (float) * (size_t) n);

    const int64_t end = consumed + n;
    const float* table = coeffs.data();
    int count = 0;
    int64_t b = pos;

    // b counts in steps of 1 / L input sample: b / L is the newest input needed and b % L the
    // phase. With L = 2, M = 3, b = 0 and four inputs, b takes 0, 3 and 6, using inputs 0, 1 and
    // 3, and stops at 9 for the next call.
    for (; b / L < end; b += M)
    {
        const int64_t i0 = b / L;
        const int p = (int) (b % L);
        const float* newest = w + rowLen + (i0 - consumed);
        out[count++] = dotBackwards (newest, table + (size_t) p * (size_t) rowLen, rowLen);
    }

    // Keeps the newest rowLen samples of old history and input together, which also holds when n
    // is shorter than the history.
    std::memcpy (hist, w + n, sizeof (float) * (size_t) rowLen);
    nextPos = b;
    return count;
}

int RationalResampler::pushChunk (const float* const* in, int n, float* const* out) noexcept
{
    int count = 0;
    int64_t nextPos = pos;

    for (int ch = 0; ch < numChannels; ++ch)
        count = runChannel (ch, in[ch], n, out[ch], nextPos);

    // pos and consumed move only after the last channel, since every channel must start from the
    // same position.
    pos = nextPos;
    consumed += n;
    return count;
}

int RationalResampler::process (const float* const* in, int n, float* const* out) noexcept
{
    // The return value varies from call to call, so out needs room for the largest count.
    if (coeffs.empty() || n <= 0 || in == nullptr || out == nullptr)
        return 0;

    // Longer pushes than the work buffer holds go through in pieces; the outputs are the same.
    int written = 0;
    for (int done = 0; done < n;)
    {
        const int chunk = std::min (maxBlock, n - done);
        const float* inPtrs[2] { in[0] + done, numChannels > 1 ? in[1] + done : nullptr };
        float* outPtrs[2] { out[0] + written, numChannels > 1 ? out[1] + written : nullptr };
        written += pushChunk (inPtrs, chunk, outPtrs);
        done += chunk;
    }

    return written;
}

bool RationalResampler::processPop (const float* const* in, int n, float* const* out, int want) noexcept
{
    if (out == nullptr)
        return false;

    want = std::max (want, 0);

    if (coeffs.empty())
    {
        for (int ch = 0; ch < numChannels; ++ch)
            std::fill (out[ch], out[ch] + want, 0.0f);
        return false;
    }

    // Must match the size used in prepare, because the second channel's part of tmpOut starts at
    // this offset.
    const int maxOut = (int) ((int64_t) maxBlock * L / M) + 2;

    // A null in skips the push and only pops what is already queued.
    if (in != nullptr)
    {
        for (int done = 0; done < n;)
        {
            const int chunk = std::min (maxBlock, n - done);
            const float* inPtrs[2] { in[0] + done, numChannels > 1 ? in[1] + done : nullptr };
            float* tmpPtrs[2] { tmpOut.data(), numChannels > 1 ? tmpOut.data() + maxOut : nullptr };
            const int count = pushChunk (inPtrs, chunk, tmpPtrs);
            done += chunk;

            for (int ch = 0; ch < numChannels; ++ch)
            {
                float* ring = fifo.data() + (size_t) ch * (size_t) fifoLen;
                int wi = fifoWrite;
                for (int i = 0; i < count; ++i)
                {
                    ring[wi] = tmpPtrs[ch][i];
                    if (++wi == fifoLen)
                        wi = 0;
                }
            }

            // Both channels wrote from the same index, so the shared write position moves once,
            // after the channel loop.
            fifoWrite = (int) (((int64_t) fifoWrite + count) % fifoLen);
            fifoFill += count;
        }
    }

    // On a shortfall the caller gets silence and nothing is removed, so the queued samples,
    // including those just pushed, wait for the next call.
    if (fifoFill < want)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            std::fill (out[ch], out[ch] + want, 0.0f);
        return false;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* ring = fifo.data() + (size_t) ch * (size_t) fifoLen;
        int ri = fifoRead;
        for (int i = 0; i < want; ++i)
        {
            out[ch][i] = ring[ri];
            if (++ri == fifoLen)
                ri = 0;
        }
    }

    fifoRead = (int) (((int64_t) fifoRead + want) % fifoLen);
    fifoFill -= want;
    return true;
}

} // namespace korvid
