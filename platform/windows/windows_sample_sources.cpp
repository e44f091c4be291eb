// The Windows sample sources (platform/platform_samples.h): GSM 6.10 through
// the Audio Compression Manager, the sound bank beside the program and the
// system's General MIDI bank.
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

// The system's General MIDI bank lies under the system folder; UTF-8, as
// file_io takes paths.
std::vector<std::string> systemSoundBankPaths()
{
    std::vector<wchar_t> folder(MAX_PATH);
    UINT n = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (n >= folder.size()) {  // too small: n is the size needed
        folder.resize(n);
        n = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    }
    if (n == 0 || n >= folder.size()) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, folder.data(), static_cast<int>(n), nullptr,
                                          0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string path(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, folder.data(), static_cast<int>(n), path.data(), bytes, nullptr,
                        nullptr);
    return {path + "\\drivers\\gm.dls", path + "\\drivers\\etc\\gm.dls"};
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
    bank = std::make_unique<SoundBank>(soundBankPath(bankPath));
    setSampleSources({&platformGsmCodec(), bank.get()});
}

}  // namespace korvo
