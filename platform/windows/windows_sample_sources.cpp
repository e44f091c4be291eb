// The Windows sample sources (platform/platform_samples.h): GSM 6.10 through
// the Audio Compression Manager and the sound bank beside the program.
#include <windows.h>

#include <memory>
#include <vector>

#include "platform/platform_samples.h"
#include "platform/windows/acm_gsm_codec.h"

namespace korvo {

// The path is in the system's ANSI code page, the form the C library's file
// functions take.
std::string defaultSoundBankPath()
{
    std::vector<char> exe(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0) return {};
        if (n < exe.size()) {
            exe.resize(n);
            break;
        }
        if (exe.size() >= 32768) return {};  // longer than any Windows path
        exe.resize(exe.size() * 2);
    }
    std::string path(exe.begin(), exe.end());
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
