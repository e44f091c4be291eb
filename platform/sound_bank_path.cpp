// The choice of the sound bank, the same on every platform: the platform
// supplies where the project's bank and the system's General MIDI banks lie.
#include <filesystem>
#include <system_error>

#include "platform/platform_samples.h"

namespace korvo {

namespace {

// Something exists at `path` (UTF-8), readable or not: a bank that is there
// but cannot be read is reported by its reader, not passed over.
bool present(const std::string& path)
{
    if (path.empty()) return false;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                   error);
}

}  // namespace

std::string chooseSoundBankPath(const std::string& given, const std::string& projectBank,
                                const std::vector<std::string>& systemBanks)
{
    if (!given.empty()) return given;
    if (present(projectBank)) return projectBank;
    for (const std::string& bank : systemBanks)
        if (present(bank)) return bank;
    return projectBank;
}

std::string soundBankPath(const std::string& given)
{
    if (!given.empty()) return given;
    return chooseSoundBankPath(given, defaultSoundBankPath(), systemSoundBankPaths());
}

}  // namespace korvo
