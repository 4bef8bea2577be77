/*
 * Picks the CPU engine for a requested size, and answers GPU queries with one process-wide record
 * and a fixed false for Metal.
 */
#include "dsp/WaveNetEngine.h"

#include "dsp/LstmCPU.h"
#include "dsp/WaveNetCPU.h"

namespace korvid
{

KorvidMetalInfo& korvidMetalInfo()
{
    static KorvidMetalInfo info;
    return info;
}

std::unique_ptr<WaveNetEngine> WaveNetEngine::create (Size size, Backend backend)
{
    (void) backend;

    if (size == Size::lstm)
        return std::make_unique<LstmCPU>();

    return std::make_unique<WaveNetCPU> (size);
}

bool WaveNetEngine::metalAvailable()
{
    return false;
}

} // namespace korvid
