#include "processor/slots/HostCalls.h"

namespace korvid
{

bool HostCalls::edit (int index, std::optional<float> normalised, HostWrites::Heard heard)
{
    auto& param = *params[(size_t) index];
    const int restores = restoresBegun.load();
    const auto noRestoreSince = [this, restores] { return restoresBegun.load() == restores; };

    // Paired with the restore: it counts itself in before it looks which parameter is in
    // flight, so either this sees it and stops, or it sees this one in flight.
    inFlight = index;
    bool ok = noRestoreSince();
    if (ok)
    {
        if (normalised.has_value())
        {
            param.setValue (*normalised);
            hostWrites.noteValue (index, *normalised);
        }
        param.beginChangeGesture();
        ok = noRestoreSince();
        if (ok)
        {
            const HostWrites::Own own (hostWrites, index, heard);
            param.sendValueChangedMessageToListeners (param.getValue());
        }
        // The gesture is closed whatever happened, so the host's stays balanced.
        param.endChangeGesture();
        ok = ok && noRestoreSince();
    }
    inFlight = -1;
    notifyDeferred();
    return ok;
}

void HostCalls::restoreWrite (int index, float normalised)
{
    auto& param = *params[(size_t) index];
    if (inFlight.load() != index)
    {
        const HostWrites::Own own (hostWrites, index, HostWrites::Heard::notHere);
        param.setValueNotifyingHost (normalised);
        return;
    }
    param.setValue (normalised);
    hostWrites.noteValue (index, normalised);
    deferred.fetch_or (parameterBit (index));
    // That call may have ended meanwhile, after it looked for deferred values.
    if (inFlight.load() != index)
        notifyDeferred();
}

void HostCalls::notifyDeferred()
{
    forEachParameter (deferred.exchange (0), [this] (int i) {
        auto& param = *params[(size_t) i];
        const HostWrites::Own own (hostWrites, i, HostWrites::Heard::notHere);
        param.sendValueChangedMessageToListeners (param.getValue());
    });
}

} // namespace korvid
