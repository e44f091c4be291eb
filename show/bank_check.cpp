#include "show/bank_check.h"

#include <cstdio>

#include "synth/sample_sources.h"

namespace korvo {

namespace {

// The job that writes music into a file, as messages name it; null for others.
const char* musicWriter(const Options& options)
{
    switch (options.job) {
        case Job::Wav:
            return "--wav";
        case Job::Join:
            return "--join";
        case Job::Render:
            return options.segmentGiven ? nullptr : "--render";
        case Job::Capture:
            return "the capture";
        case Job::Show:
        case Job::Live:
        case Job::Frame:
            break;
    }
    return nullptr;
}

}  // namespace

BankCheck::BankCheck(const Options& options) : writer_(musicWriter(options))
{
    if (writer_ == nullptr) return;
    bank_ = sampleSources().bank;
    if (bank_ != nullptr) bank_->setQuiet(true);
}

BankCheck::~BankCheck()
{
    if (bank_ != nullptr) bank_->setQuiet(false);
}

bool BankCheck::refused() const
{
    if (bank_ == nullptr || bank_->problem().empty()) return false;
    std::fprintf(stderr,
                 "korvo: %s; the song's bank instruments would be silent in the music %s writes\n",
                 bank_->problem().c_str(), writer_);
    return true;
}

}  // namespace korvo
