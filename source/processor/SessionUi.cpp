#include "processor/SessionUi.h"

namespace plui
{

SessionUi& sessionUi()
{
    static SessionUi snapshot; // constant-initialised: no start-up order to worry about
    return snapshot;
}

} // namespace plui
