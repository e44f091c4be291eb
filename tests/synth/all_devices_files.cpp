// Writes the every-device song as a song image and its one-sample sound bank
// as a bank file, for running it through korvo --wav as a user would.
// usage: all_devices_files SONG BANK
#include <cstdio>
#include <vector>

#include "platform/platform_samples.h"
#include "tests/synth/all_devices_song.h"

namespace {

bool writeFile(const char* path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: all_devices_files SONG BANK\n");
        return 2;
    }
    using namespace korvo::testing;
    if (!writeFile(argv[1], allDevicesSong(korvo::platformGsmCodec())) ||
        !writeFile(argv[2], OneSampleBank::bytes(toneSamples()))) {
        std::fprintf(stderr, "all_devices_files: cannot write %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
