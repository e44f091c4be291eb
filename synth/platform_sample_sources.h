// The synthesizer's sample sources from the platform: its GSM codec and the
// sound bank it chooses (platform/platform_samples.h). Built into the
// platform's sample library, which every program that plays songs links.
#pragma once

#include <string>

namespace korvo {

// Installs the platform's GSM codec and the sound bank
// (`soundBankPath(bankPath)`) with `setSampleSources`. Call once, before
// the song is parsed. The bank file is opened when a song first asks for a
// sample.
void installPlatformSampleSources(const std::string& bankPath);

}  // namespace korvo
