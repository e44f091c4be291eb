// A job that writes the song's music into a file (--wav, --join, --render
// without --segment, the capture) refuses a song whose bank instruments would
// be silent because the sound bank or one of its samples cannot be read, as
// song text already refuses a bank sample it cannot read. The live show plays
// on without them (with the warning), and --frame and a segment have no music.
#pragma once

#include "show/options.h"

namespace korvo {

class SoundBank;

// Lives across the song's preparation: for such a job the installed bank
// keeps its problem instead of warning, and `refused` then says it.
class BankCheck {
public:
    explicit BankCheck(const Options& options);
    ~BankCheck();
    BankCheck(const BankCheck&) = delete;
    BankCheck& operator=(const BankCheck&) = delete;

    // True, with one line on stderr, when a bank sample the song asked for
    // could not be read.
    bool refused() const;

private:
    SoundBank* bank_ = nullptr;  // null: not checked
    const char* writer_ = nullptr;
};

}  // namespace korvo
