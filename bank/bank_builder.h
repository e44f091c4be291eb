// Builds the project's sound bank from a SoundFont: reads the list of wanted
// sample names, takes each sample from the SoundFont, brings it to the
// player's 44,100 Hz (scaling its loop points alike) and hands the samples to
// the bank writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bank/bank_file.h"
#include "bank/sf2_reader.h"

namespace korvo::bank {

struct BankListEntry {
    std::string name;
    int line = 0;
};

// A bank list: one SoundFont sample name per line, surrounding spaces
// trimmed; blank lines and lines starting with '#' are skipped (names may hold
// '#', as in "Ahh Choir D#4(L)").
bool readBankList(const std::string& path, std::vector<BankListEntry>& entries, std::string& error);

// The listed samples of `soundFont`, at 44,100 Hz. An unknown name is an
// error naming the list's line.
bool collectBankSamples(Sf2File& soundFont, const std::vector<BankListEntry>& entries,
                        const std::string& listPath, std::vector<BankSampleData>& samples,
                        std::string& error);

// `pcm` at `rate` converted to 44,100 Hz (a copy when it is already there).
std::vector<std::int16_t> resampleTo44100(const std::vector<std::int16_t>& pcm, std::uint32_t rate);

}  // namespace korvo::bank
