// WAV files for the song tools: reading 16-bit mono sample files that a song
// embeds, and writing rendered audio (16-bit PCM or 32-bit float, any channel
// count) as a stream whose header is completed when the file is closed. A
// written file replaces its target only when it is closed complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_io.h"

namespace korvo::song {

// Reads a 16-bit PCM WAV file with one channel. False with a one-line `error`
// for anything else (other formats are named in the message).
bool readMonoWav(const std::string& path, std::vector<std::int16_t>& pcm, std::uint32_t& rate,
                 std::string& error);

class WavWriter {
public:
    enum class Sample { Int16, Float32 };

    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates the file (under a temporary name) with a provisional header.
    bool open(const std::string& path, int channels, std::uint32_t rate, Sample sample,
              std::string& error);
    // Appends interleaved frames.
    bool write(const std::int16_t* samples, std::size_t count);
    bool write(const float* samples, std::size_t count);
    // Completes the header and puts the file in place; false when any write
    // failed (the target then stays as it was).
    bool close(std::string& error);
    // Drops the file; the target stays as it was.
    void discard();
    // "cannot write PATH: REASON" once a write has failed, else empty.
    std::string failure() const;

private:
    bool writeHeader();
    void fail();  // notes a failed write and its reason
    OutputFile output_;
    std::FILE* file_ = nullptr;  // output_'s stream
    std::string path_;
    int channels_ = 2;
    std::uint32_t rate_ = 44100;
    Sample sample_ = Sample::Int16;
    std::uint64_t dataBytes_ = 0;
    bool failed_ = false;
    int failedErrno_ = 0;  // the reason of the first write that failed
};

}  // namespace korvo::song
