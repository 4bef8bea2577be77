#pragma once

#include <cstdint>

namespace korvid
{

// Band index shared by the parameter reactions, the band refresh, the work bits and the mutes.
enum EqBand : int { lf = 0, lmf = 1, hmf = 2, hf = 3 };

// Index into the processor's twelve mute flags.
namespace MuteFlag
{
enum : int {
    drive = 0,
    analogExpansion = 1,
    clipDrive = 2,
    lecf = 3,
    eqGainBase = 4, // + 2 * band + channel
    count = 12
};

constexpr int eqGain (int band, int channel) noexcept
{
    return eqGainBase + 2 * band + channel;
}
} // namespace MuteFlag

enum class MeasurementState : int { idle = 0, running = 1, complete = 2 };

enum class MeasurementMode : int { none = 0, rmsCal = 1, loudnessMatch = 2 };

// One id space for the preset box, the preset menu and the slots; file ids are positions
// in the current folder scan, so selections are restored by name.
constexpr int kPresetIdFactoryDefault = 1;
constexpr int kPresetIdUserDefault = 1000;
constexpr int kPresetIdFirstFile = 1001;

// Jobs handed from any thread to the message thread.
constexpr std::uint32_t kWorkBandLF = 0x1;
constexpr std::uint32_t kWorkBandLMF = 0x2;
constexpr std::uint32_t kWorkBandHMF = 0x4;
constexpr std::uint32_t kWorkBandHF = 0x8;
constexpr std::uint32_t kWorkEqIn = 0x10;
constexpr std::uint32_t kWorkUnityClipDrive = 0x20;
constexpr std::uint32_t kWorkContQ = 0x40;
constexpr std::uint32_t kWorkPresetAB = 0x80;
constexpr std::uint32_t kWorkEngines = 0x100;
constexpr std::uint32_t kWorkSlotsWritten = 0x200;
constexpr std::uint32_t kWorkFreeOldEngines = 1u << 14;
constexpr std::uint32_t kWorkLatency = 0x8000;
constexpr std::uint32_t kWorkFinalizeMeasurement = 0x20000;

constexpr std::uint32_t kWorkAllBandsAndEqIn = 0x1f;
constexpr std::uint32_t kWorkAllBands = 0xf;
constexpr std::uint32_t kWorkMidBands = 0x6;

} // namespace korvid
