// Writes song images: the encoding half of the song format, used by the tests
// to build small songs and by the song compiler as its back end. Channels are
// described with row-major pattern rows; build() lays out the header, the
// routes, the processing order (given, or derived from the routes) and each
// record with its rows in the planar order the format stores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth/sequencer.h"
#include "synth/song_format.h"

namespace korvo {

struct TempoEntry {
    std::uint8_t gain = 255;  // 255 keeps the current value
    std::uint8_t rowsPerBeat = 255;
    std::uint8_t tempo = 255;
};

struct SampleSpec {  // type 21
    std::vector<std::uint8_t> waveFormat = std::vector<std::uint8_t>(kWaveFormatBytes, 0);
    std::uint8_t loopMode = 0;
    bool compressed = false;
    std::int32_t sampleCount = 0;    // decoded count when compressed
    std::vector<std::uint8_t> data;  // GSM bytes, or sampleCount * 2 bytes of PCM
};

struct DrumSlotSpec {  // one slot of type 18
    std::uint8_t slot = 0;
    std::int32_t sampleCount = 0;
    std::vector<std::uint8_t> waveFormat = std::vector<std::uint8_t>(kWaveFormatBytes, 0);
    std::vector<std::uint8_t> data;  // GSM bytes
};

struct ChannelSpec {
    std::uint8_t type = 0;
    std::uint16_t firstRow = 0;
    std::uint16_t lastRow = 65535;
    std::uint8_t voiceColumns = 0;
    std::vector<std::vector<std::uint8_t>> rows;  // each rowBytes() long

    BankSampleRef bankSample;             // type 23
    SampleSpec sample;                    // type 21
    std::vector<DrumSlotSpec> drumSlots;  // type 18

    int rowBytes() const { return deviceType(type).rowBytes(voiceColumns); }
    // A row that changes nothing: parameter bytes 255, note columns 0.
    std::vector<std::uint8_t> emptyRow() const;
};

class SongWriter {
public:
    std::uint8_t tempo = 85;
    std::uint8_t rowsPerBeat = 4;
    std::int32_t length = 0;  // song length in rows
    std::vector<TempoEntry> tempoTrack;
    std::vector<Route> routes;
    // Processing order; empty derives one from the routes (every source
    // before its destinations, lower channel numbers first, channel 0 last).
    std::vector<std::uint8_t> order;

    // Adds a device channel and returns its channel number (1, 2, ...).
    int addChannel(ChannelSpec spec);
    void route(int source, int destination, int level);
    ChannelSpec& channel(int number) { return channels_[number - 1]; }
    int channelCount() const { return static_cast<int>(channels_.size()) + 1; }

    // Encodes the song; false with a one-line error when it cannot be encoded
    // (a row of the wrong size, too many channels or routes, a route cycle ...).
    bool build(std::vector<std::uint8_t>& image, std::string& error) const;

private:
    bool deriveOrder(std::vector<std::uint8_t>& out, std::string& error) const;
    std::vector<ChannelSpec> channels_;
};

}  // namespace korvo
