// The Windows sample sources of the synthesizer: GSM 6.10 through the Audio
// Compression Manager and the project's sound-bank file, which stands in for
// the system's General MIDI bank and is installed beside the program.
#pragma once

#include <string>

namespace korvo {

// File name of the default sound bank, looked for beside the program.
constexpr const char* kDefaultSoundBankName = "korvo-soundbank.bin";

// Path of the default sound bank: the program's own folder followed by
// kDefaultSoundBankName, in the system's ANSI code page (the form the C
// library's file functions take); empty if the program's location is unknown.
std::string defaultSoundBankPath();

// Installs the GSM codec and the sound bank (`bankPath`, or the default bank
// when it is empty) with `setSampleSources`. Call once, before the song is
// parsed. The bank file is opened when a song first asks for a sample.
void installWindowsSampleSources(const std::string& bankPath);

}  // namespace korvo
