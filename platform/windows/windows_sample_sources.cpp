#include "platform/windows/windows_sample_sources.h"

#include <windows.h>

#include <memory>
#include <vector>

#include "platform/windows/acm_gsm_codec.h"
#include "synth/sample_sources.h"

namespace korvo {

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

void installWindowsSampleSources(const std::string& bankPath)
{
    // They live as long as the synthesizer, which is the rest of the process.
    static AcmGsmCodec codec;
    static std::unique_ptr<SoundBank> bank;
    bank = std::make_unique<SoundBank>(bankPath.empty() ? defaultSoundBankPath() : bankPath);
    setSampleSources({&codec, bank.get()});
}

}  // namespace korvo
