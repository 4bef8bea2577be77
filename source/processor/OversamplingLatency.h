#pragma once

namespace korvid
{

// The oversamplers (JUCE's half-band polyphase IIR filters, up and down) delay the analog
// stage by a few samples, and not evenly: low frequencies come through a fraction of a
// sample earlier than high ones. A host can only be told whole samples, so the stage gets a
// short extra delay in the oversampled domain (a whole number of oversampled samples, which
// costs nothing in sound) that puts the middle of that spread onto a whole host sample,
// and that whole number is what the latency reports.
struct OversamplingLatency
{
    int hostSamples = 0;  // added to the latency the host is told
    int alignSamples = 0; // extra delay in the oversampled domain
};

// For a stage with `stages` half-band stages (1: 2x, 2: 4x) running at baseRate (the host
// rate, or 160/147 of it for the 44.1 kHz family) behind a host at hostRate.
OversamplingLatency oversamplingLatencyFor (int stages, double baseRate, double hostRate);

// The filters' delay (up and down) in base-rate samples for a tone of the given frequency,
// as a fraction of the base rate.
double oversamplingDelayAt (int stages, double cyclesPerSample);

} // namespace korvid
