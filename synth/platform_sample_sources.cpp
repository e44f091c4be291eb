// installPlatformSampleSources: the platform's codec and chosen bank handed
// to the synthesizer, the same on every platform.
#include "synth/platform_sample_sources.h"

#include <memory>

#include "platform/platform_samples.h"
#include "synth/sample_sources.h"

namespace korvo {

void installPlatformSampleSources(const std::string& bankPath)
{
    static std::unique_ptr<SoundBank> bank;
    bank = std::make_unique<SoundBank>(soundBankPath(bankPath));
    setSampleSources({&platformGsmCodec(), bank.get()});
}

}  // namespace korvo
