// Writes the fuzz corpus seeds (small valid songs covering every record
// shape) into the directory given on the command line. The seeds in the
// repository were made with it; the synth tests check they still parse.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/synth/fuzz/seed_songs.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    for (const auto& seed : korvo::seedSongs()) {
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.image.data()),
                   static_cast<std::streamsize>(seed.image.size()));
        std::printf("%s: %zu bytes\n", path.c_str(), seed.image.size());
    }
    return 0;
}
