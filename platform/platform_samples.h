// What the synthesizer's sample sources take from each platform: its GSM
// 6.10 codec and the sound-bank file, which is the project's bank installed
// beside the program or else the operating system's General MIDI bank where
// the system has one. platform/<system>/ implements the platform's part;
// platform/sound_bank_path.cpp chooses the bank on every platform, and
// synth/platform_sample_sources.h installs both for the synthesizer.
#pragma once

#include <string>
#include <vector>

#include "platform/gsm_codec.h"

namespace korvo {

// File name of the default sound bank, looked for beside the program.
constexpr const char* kDefaultSoundBankName = "korvo-soundbank.bin";

// Path of the default sound bank: the program's own folder followed by
// kDefaultSoundBankName; empty if the program's location is unknown.
std::string defaultSoundBankPath();

// The operating system's General MIDI bank files (DLS), in the order they
// are looked for; none on a system without such a bank.
std::vector<std::string> systemSoundBankPaths();

// The sound bank a job reads: `given` when the user named one; otherwise the
// project's bank beside the program where it is present (the song's offsets
// point into it), else the first of the system's General MIDI banks that is
// present, else the project's bank's path, whose absence its reader reports.
std::string soundBankPath(const std::string& given);

// The choice `soundBankPath` makes, from the paths the platform supplies.
std::string chooseSoundBankPath(const std::string& given, const std::string& projectBank,
                                const std::vector<std::string>& systemBanks);

// The platform's GSM 6.10 codec, one for the whole process (the song tools
// encode with it, the sample instruments decode with it).
GsmCodec& platformGsmCodec();

}  // namespace korvo
