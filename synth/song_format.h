// The song image format shared by the parser, the devices and the song writer:
// the device-type table (row layout of every type and how the mixer gates it)
// and the parsed form of one channel record that each device is built from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvo {

inline constexpr char kSongMagic[4] = {'M', 'V', 'M', '\0'};
// True when `bytes` start with the song image's magic (song text never does).
inline bool isSongImage(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= sizeof kSongMagic &&
           std::equal(kSongMagic, kSongMagic + sizeof kSongMagic, bytes.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}
// The largest song image the programs read: room for two of the longest
// samples an instrument plays stored as raw 16-bit PCM (2 x 32 MiB); the
// show's song takes under 300 KiB.
constexpr std::uint64_t kMaxSongImageBytes = 64ull << 20;
constexpr int kMaxVoiceColumns = 10;
constexpr int kMaxVoices = 2 * kMaxVoiceColumns;
constexpr int kMaxDrumSlots = 10;
constexpr int kDeviceTypeCount = 26;  // type bytes 0 ... 25
constexpr std::size_t kWaveFormatBytes = 20;
// The samplers play a sample at its own rate at this note (C-4); a drum cell
// without a note plays it there.
constexpr std::uint8_t kSampleRootNote = 0x41;
// A DrumSampler cell is note, slot, volume, command, value; these commands
// start the sample VALUE / 255 of the way in, or VALUE * 255 frames late.
constexpr std::uint8_t kDrumCommandStartOffset = 9;
constexpr std::uint8_t kDrumCommandDelay = 237;

// How the mixer treats a channel (see the sequencer).
enum class DeviceRole : std::uint8_t {
    None,        // type 0 (master bus) and the unused type numbers
    Instrument,  // rendered inside its first ... last row range
    AlwaysOn,    // effects with a tail, rendered in every block
    Effect,      // rendered only in blocks where a route delivered signal
};

// The block between a device record's header and its rows.
enum class PrefixKind : std::uint8_t { None, DrumSlots, EmbeddedSample, BankSample };

// One entry of the type table. A row holds B bytes: a + b for types whose
// voice-column byte is ignored, a + b * V for the others. The first F bytes
// are parameters under the 255 rule, then V columns of K bytes.
struct DeviceTypeInfo {
    const char* name;  // null for type numbers without a device
    std::uint8_t a, b;
    bool scalesWithVoices;
    DeviceRole role;
    PrefixKind prefix;

    constexpr bool exists() const { return name != nullptr; }
    constexpr int rowBytes(int voices) const { return scalesWithVoices ? a + b * voices : a + b; }
    constexpr int parameterCount() const { return scalesWithVoices ? a : a + b; }
    constexpr int columnBytes() const { return scalesWithVoices ? b : 0; }
};

// Indexed by type byte. The (a, b) pairs are part of the format.
inline constexpr DeviceTypeInfo kDeviceTypes[kDeviceTypeCount] = {
    {nullptr, 0, 0, false, DeviceRole::None, PrefixKind::None},  // 0: master bus, tempo track
    {"DrumSynth", 14, 3, false, DeviceRole::Instrument, PrefixKind::None},
    {"Clipper", 2, 0, false, DeviceRole::Effect, PrefixKind::None},
    {"MonoSynth", 10, 1, false, DeviceRole::Instrument, PrefixKind::None},
    {"FilterEffect", 3, 0, false, DeviceRole::Effect, PrefixKind::None},
    {"StereoDelay", 10, 0, false, DeviceRole::AlwaysOn, PrefixKind::None},
    {"Saturator", 3, 0, true, DeviceRole::Effect, PrefixKind::None},
    {"WaveSynth", 17, 1, true, DeviceRole::Instrument, PrefixKind::None},
    {"Flanger", 3, 0, false, DeviceRole::Effect, PrefixKind::None},
    {"Equalizer", 9, 0, false, DeviceRole::Effect, PrefixKind::None},
    {nullptr, 0, 0, false, DeviceRole::None, PrefixKind::None},  // 10
    {nullptr, 0, 0, false, DeviceRole::None, PrefixKind::None},  // 11
    {nullptr, 0, 0, false, DeviceRole::None, PrefixKind::None},  // 12
    {nullptr, 0, 0, false, DeviceRole::None, PrefixKind::None},  // 13
    {nullptr, 0, 0, false, DeviceRole::None, PrefixKind::None},  // 14
    {"Wavefolder", 3, 0, true, DeviceRole::Effect, PrefixKind::None},
    {"CombReverb", 5, 0, true, DeviceRole::AlwaysOn, PrefixKind::None},
    {"BlitSynth", 13, 1, true, DeviceRole::Instrument, PrefixKind::None},
    {"DrumSampler", 0, 5, true, DeviceRole::Instrument, PrefixKind::DrumSlots},
    {"GlitchEffect", 8, 0, true, DeviceRole::Effect, PrefixKind::None},
    {"SuperSynth", 29, 1, true, DeviceRole::Instrument, PrefixKind::None},
    {"GrainSampler", 16, 1, true, DeviceRole::Instrument, PrefixKind::EmbeddedSample},
    {"Reverb", 5, 0, true, DeviceRole::AlwaysOn, PrefixKind::None},
    {"BankGrainSampler", 17, 1, true, DeviceRole::Instrument, PrefixKind::BankSample},
    {"Chorus", 8, 0, true, DeviceRole::Effect, PrefixKind::None},
    {"DampedComb", 3, 0, true, DeviceRole::Effect, PrefixKind::None},
};

inline const DeviceTypeInfo& deviceType(int type)
{
    static constexpr DeviceTypeInfo none{nullptr, 0, 0, false, DeviceRole::None, PrefixKind::None};
    return type >= 0 && type < kDeviceTypeCount ? kDeviceTypes[type] : none;
}

// Prefix of type 23: a sample in the sound bank, addressed by byte offset.
struct BankSampleRef {
    std::uint8_t flags =
        0;  // bits 0-1 loop mode (0 none, 1 forward, 2 ping-pong), bit 2 grains forward only
    std::int8_t rootNote = 0;
    std::int32_t bankOffset = 0;  // offset of the 32-bit byte length that precedes the PCM data
    std::int32_t loopStart = 0;   // samples
    std::int32_t loopEnd = 0;     // samples

    int loopMode() const { return flags & 3; }
    bool grainsForwardOnly() const { return (flags & 4) != 0; }
};

// Prefix of type 21: a sample stored in the song, raw 16-bit PCM or GSM 6.10.
struct EmbeddedSample {
    std::span<const std::uint8_t> waveFormat;  // kWaveFormatBytes
    std::uint8_t loopMode = 0;
    bool compressed = false;
    std::int32_t sampleCount = 0;        // S: samples after decoding (or stored, when raw)
    std::span<const std::uint8_t> data;  // GSM data (L bytes) or S * 2 bytes of little-endian PCM
};

// One slot of a type-18 prefix: GSM 6.10 data for slot `slot`.
struct DrumSlotData {
    std::uint8_t slot = 0;                     // 0 ... 9, each at most once per record
    std::int32_t sampleCount = 0;              // samples after decoding
    std::span<const std::uint8_t> waveFormat;  // kWaveFormatBytes
    std::span<const std::uint8_t> data;        // L bytes of GSM data, L > 0
};

// A device channel as the parser found it. The spans point into the song
// image held by the synthesizer, so they stay valid as long as its devices.
struct ChannelRecord {
    int channel = 0;
    std::uint8_t type = 0;
    int firstRow = 0;
    int lastRow = 0;
    int rowCount = 0;                // C
    int voiceColumns = 0;            // V, 0 ... 10
    int rowBytes = 0;                // B
    int parameterCount = 0;          // F
    int columnBytes = 0;             // K
    std::size_t offset = 0;          // byte offset of the record in the image, for messages
    std::vector<std::uint8_t> rows;  // C * B bytes, row-major (transposed from the planar storage)

    BankSampleRef bankSample;             // type 23
    EmbeddedSample embeddedSample;        // type 21
    std::vector<DrumSlotData> drumSlots;  // type 18, in stored order

    const std::uint8_t* row(int i) const
    {
        return rows.data() + static_cast<std::size_t>(i) * rowBytes;
    }
};

}  // namespace korvo
