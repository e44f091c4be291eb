// The wave pool of a DLS file (a RIFF file of form 'DLS '), as far as the
// sound bank needs it: where each wave's sample data lies and in what format.
// A song addresses a wave of such a bank by the byte offset of its 'data'
// chunk's 32-bit size, which the 16-bit PCM follows; the walk below lets the
// bank refuse an offset that is not one of those instead of playing whatever
// bytes lie there.
//
//   RIFF 'DLS ' { ..., LIST 'wvpl' { LIST 'wave' { 'fmt ', ..., 'data' }, ... }, ... }
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace korvo {

// One wave of the pool.
struct DlsWave {
    std::int64_t lengthOffset = 0;  // of the 'data' chunk's size field
    std::uint32_t length = 0;       // bytes of sample data
    bool hasFormat = false;         // a 'fmt ' chunk of at least 16 bytes came with it
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;

    // 16-bit mono PCM: the only data the sample instruments can play.
    bool isMono16BitPcm() const
    {
        return hasFormat && formatTag == 1 && channels == 1 && bitsPerSample == 16;
    }
};

// True when `bytes` (at least 12) start a RIFF file of form 'DLS '.
bool isDlsHeader(const std::uint8_t* bytes);

// Walks the chunks of the DLS file open in `file` (`size` bytes) and lists
// the waves of its wave pool in file order. False with a one-line `error`
// (without the file's name) when the RIFF chunk claims more bytes than the
// file holds, a chunk runs past the list that holds it, a chunk cannot be
// read, or the file has no wave pool.
bool readDlsWavePool(std::FILE* file, std::int64_t size, std::vector<DlsWave>& waves,
                     std::string& error);

}  // namespace korvo
