#pragma once

#include "dsp/AlignedVector.h"
#include "dsp/LstmKernels.h"
#include "dsp/WaveNetEngine.h"

#include <vector>

namespace korvid
{

// One-layer LSTM model of the analog stage, run sample by sample. Its forget gate is corrected
// for the ratio between the running rate and the model's rate, so the model's memory spans the
// same time at every rate. Processing runs with flush-to-zero and denormals-are-zero off.
class LstmCPU final : public WaveNetEngine
{
public:
    LstmCPU();
    ~LstmCPU() override;

    const char* backendName() const override { return "LSTM-CPU"; }
    bool loadFromJsonString (const std::string& json) override;
    void prepare (double sampleRate, int maxBlock, int reserved) override;
    void reset() override;
    void setFilmSmoothingRate (double rate) override;
    void setDilationScale (int k) override;
    void processChannel (const float* in, float* out, int n) override;
    void processStereo (const float* inL, const float* inR, float* outL, float* outR, int n) override;

    float stepChannel (int channel, const float* in, float* out, int n);
    void primeSilence();

    bool isLoaded() const { return loaded; }
    int hiddenSize() const { return (int) H; }
    int rateMode() const { return mode; }
    bool usesPow() const { return usePow; }
    double rateRatio() const { return r; }
    float inverseRatio() const { return invR; }
    int modelSampleRate() const { return modelRate; }

private:
    // 4H rounded up to a whole number of 16-float vectors.
    int stride() const { return ((4 * (int) H + 15) / 16) * 16; }
    // H rounded up to whole blocks of 16 units: the length of the state vectors.
    int padded() const { return ((int) H + 15) / 16 * 16; }
    void restoreSaved();
    void clearState();
    lstmkernels::CellParams cellParams() const;
    lstmkernels::ChannelState channelState (int channel);

    unsigned int H = 0;
    float norm = 1.0f, invNorm = 1.0f, gain = 1.0f;
    int modelRate = 48000;
    AlignedFloats Wih;   // stride, zero padded
    AlignedFloats Whh;   // H rows of stride
    AlignedFloats bias;  // stride
    AlignedFloats headW; // padded, zero past H
    float headB = 0.0f;
    AlignedFloats panels, inputPanel, biasPanel; // the vector paths' layout (dsp/LstmKernels.h)
    AlignedFloats h0, c0, h1, c1;                // padded, zero past H
    AlignedFloats spare0, spare1;
    AlignedFloats savedH, savedC;
    bool saved = false;
    float dcOffset = 0.0f;
    double r = 1.0;
    int mode = 0;
    bool usePow = false;
    float invR = 1.0f;
    bool loaded = false;

    AlignedFloats gates; // gate pre-activations
};

} // namespace korvid
