// The Windows sample sources (platform/platform_samples.h): GSM 6.10 through
// the Audio Compression Manager and the sound bank beside the program.
#include <windows.h>

#include <memory>

#include "platform/platform_samples.h"
#include "platform/windows/acm_gsm_codec.h"
#include "platform/windows/wide_text.h"

namespace korvo {

// The bank beside the program, spelt in UTF-8 as file_io takes paths, however
// long the program's path and whatever letters its folders have.
std::string defaultSoundBankPath()
{
    const std::string path = modulePath();
    std::size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1) + kDefaultSoundBankName;
}

GsmCodec& platformGsmCodec()
{
    // It lives as long as the synthesizer, which is the rest of the process.
    static AcmGsmCodec codec;
    return codec;
}

void installPlatformSampleSources(const std::string& bankPath)
{
    static std::unique_ptr<SoundBank> bank;
    bank = std::make_unique<SoundBank>(bankPath.empty() ? defaultSoundBankPath() : bankPath);
    setSampleSources({&platformGsmCodec(), bank.get()});
}

}  // namespace korvo
