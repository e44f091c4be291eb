#include "platform/platform_samples.h"

#include <unistd.h>

#include <climits>

#include "platform/linux/gsm_codec.h"
#include "synth/sample_sources.h"

namespace korvo {

std::string defaultSoundBankPath()
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    std::string path(exe, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1) + kDefaultSoundBankName;
}

// Linux has no General MIDI bank of its own: the project's bank is the only
// default.
std::vector<std::string> systemSoundBankPaths()
{
    return {};
}

GsmCodec& platformGsmCodec()
{
    // It lives as long as the synthesizer, which is the rest of the process.
    static LibGsmCodec codec;
    return codec;
}

}  // namespace korvo
