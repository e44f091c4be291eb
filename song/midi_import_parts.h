// The MIDI import's own header (see midi_import.h for what it does), shared
// by its three parts: the file checker (midi_file_check.cpp), the map parser
// (midi_map.cpp) and the importer (midi_import.cpp). Nothing outside the
// import includes it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::song::midi {

// The device types imported notes may play on besides DrumSynth.
bool isMelodicType(std::string_view type);

struct CheckedFile {
    int format = 0, ppqn = 0;
    std::vector<std::uint8_t> rebuilt;    // what libsmf reads
    std::vector<std::string> trackNames;  // by track, from the first name event
};

// Checks a Standard MIDI File chunk by chunk and event by event and rebuilds
// it from what the importer uses: note messages, tempo and time-signature
// changes with explicit status bytes, each track ended by an end-of-track
// event. False with a one-line `error`.
bool checkFile(std::span<const std::uint8_t> in, CheckedFile& file, std::string& error);

}  // namespace korvo::song::midi
