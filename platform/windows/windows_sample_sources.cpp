// The Windows sample sources (platform/platform_samples.h): GSM 6.10 through
// the Audio Compression Manager, the sound bank beside the program and the
// system's General MIDI bank.
#include <windows.h>

#include "platform/platform_samples.h"
#include "platform/windows/gsm_codec.h"
#include "platform/windows/wide_text.h"
#include "synth/sample_sources.h"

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
    std::string path;
    if (n == 0 || n >= folder.size() || !narrow(std::wstring_view(folder.data(), n), path))
        return {};
    return {path + "\\drivers\\gm.dls", path + "\\drivers\\etc\\gm.dls"};
}

GsmCodec& platformGsmCodec()
{
    // It lives as long as the synthesizer, which is the rest of the process.
    static AcmGsmCodec codec;
    return codec;
}

}  // namespace korvo
