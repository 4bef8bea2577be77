#include "processor/PluginProcessor.h"
#include "processor/ProductFolder.h"
#include "processor/UpdateCheck.h"

namespace korvid
{

// The offer reaches the processor on the message thread, and only while it is alive.
void ThalrenEQProcessor::checkForUpdateAsync()
{
    auto worker = UpdateCheck::start (productFolder().getChildFile (UpdateCheck::cacheFileName), aliveToken,
                                      [this, alive = aliveToken] (const UpdateCheck::Offer& offer) {
        juce::MessageManager::callAsync ([this, alive, offer] {
            if (! alive->load())
                return;
            updateCheck.offer.latestVersion = offer.latest;
            updateCheck.offer.url = offer.url;
            updateCheck.offer.available = true;
        });
    });

    if (worker.joinable())
        updateCheck.threads.push_back (std::move (worker));
}

} // namespace korvid
