// The synthesizer's sample sources as each platform provides them: its GSM
// 6.10 codec and the project's sound-bank file, which stands in for the
// operating system's General MIDI bank and is installed beside the program.
// platform/<system>/ implements these.
#pragma once

#include <string>

#include "synth/sample_sources.h"

namespace korvo {

// File name of the default sound bank, looked for beside the program.
constexpr const char* kDefaultSoundBankName = "korvo-soundbank.bin";

// Path of the default sound bank: the program's own folder followed by
// kDefaultSoundBankName; empty if the program's location is unknown.
std::string defaultSoundBankPath();

// The platform's GSM 6.10 codec, one for the whole process (the song tools
// encode with it, the sample instruments decode with it).
GsmCodec& platformGsmCodec();

// Installs the platform's GSM codec and the sound bank (`bankPath`, or the
// default bank when it is empty) with `setSampleSources`. Call once, before
// the song is parsed. The bank file is opened when a song first asks for a
// sample.
void installPlatformSampleSources(const std::string& bankPath);

}  // namespace korvo
