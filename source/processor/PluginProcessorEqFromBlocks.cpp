#include "processor/PluginProcessor.h"

namespace korvid
{

// Equaliser changes that come with a block (host automation, the values of an automated slot
// switch, any write made off the message thread) play from that block, whichever thread
// processes it and however late the message thread runs: the block designs the bands they
// name itself. The message thread stages the same bands again for the editor's curve when its
// work poll next ticks; the audio thread does not wake it, so recording a change makes no
// system call.
bool ThalrenEQProcessor::playEqChangeFromNextBlock (std::uint32_t bits)
{
    if (preparingThread.load() == std::this_thread::get_id() || onMessageThread()
        || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;
    chain.eqChangesForNextBlock.fetch_or (bits & kWorkAllBandsAndEqIn);
    pendingWork.fetch_or (bits);
    return true;
}

// Bounded: at most eight band designs and two switches, from the parameters' values now. The
// ticket is taken before they are read, so a band that the message thread stages from values it
// read earlier never replaces these, and one it stages from later values does.
void ThalrenEQProcessor::installEqChangesForThisBlock() noexcept
{
    const auto bits = chain.eqChangesForNextBlock.exchange (0);
    if (bits == 0)
        return;

    auto& eq = chain.cookbookEQ;
    const auto ticket = eq.takeTicket();
    for (int band = 0; band < kNumEqBands; ++band)
    {
        if ((bits & (1u << band)) == 0)
            continue;
        const auto bandUpdates = eqBandUpdatesFromParameters (band);
        for (int i = 0; i < bandUpdates.count; ++i)
            eq.installBand (band, bandUpdates.updates[i].channelMode, bandUpdates.updates[i].settings, ticket);
    }
    if ((bits & kWorkEqIn) != 0)
    {
        const auto eqIn = eqInFromParameters();
        eq.installEQIn (eqIn.firstChannel, 0, ticket);
        eq.installEQIn (eqIn.secondChannel, 1, ticket);
    }
}

} // namespace korvid
