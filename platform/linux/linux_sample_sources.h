// The Linux sample sources of the synthesizer: libgsm for GSM 6.10 and the
// project's sound-bank file, which stands in for the operating system's
// General MIDI bank and is installed beside the program.
#pragma once

#include <string>

namespace korvo {

// File name of the default sound bank, looked for beside the program.
constexpr const char* kDefaultSoundBankName = "korvo-soundbank.bin";

// Path of the default sound bank: the program's own folder followed by
// kDefaultSoundBankName; empty if the program's location is unknown.
std::string defaultSoundBankPath();

// Installs the GSM codec and the sound bank (`bankPath`, or the default bank
// when it is empty) with `setSampleSources`. Call once, before the song is
// parsed. The bank file is opened when a song first asks for a sample.
void installLinuxSampleSources(const std::string& bankPath);

}  // namespace korvo
