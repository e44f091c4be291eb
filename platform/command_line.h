// The program's command line in UTF-8, the programs' spelling of every path.
// Each platform's file service implements it. Windows hands main() its
// arguments in the ANSI code page, which cannot spell most names (the "☃" of
// a folder "Jörg ☃" arrives as "?"): there the arguments are read from the wide
// command line instead, and a console the program writes to is switched to
// UTF-8 while it runs, so that the paths in its messages appear as spelt.
// Elsewhere the arguments pass through as given.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace korvo {

class Utf8CommandLine {
public:
    // `argc` and `argv` as main() received them.
    Utf8CommandLine(int argc, char** argv);
    ~Utf8CommandLine();
    Utf8CommandLine(const Utf8CommandLine&) = delete;
    Utf8CommandLine& operator=(const Utf8CommandLine&) = delete;

    // False when an argument has no UTF-8 spelling; error() says which.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // The arguments, argv()[argc()] being null as in main().
    int argc() const { return static_cast<int>(arguments_.size()); }
    char** argv() { return pointers_.data(); }

private:
    void take(std::vector<std::string> arguments)
    {
        arguments_ = std::move(arguments);
        pointers_.clear();
        for (std::string& a : arguments_) pointers_.push_back(a.data());
        pointers_.push_back(nullptr);
    }

    std::vector<std::string> arguments_;
    std::vector<char*> pointers_;
    std::string error_;
    // The console's own code page, restored at the end (only Windows has one).
    [[maybe_unused]] unsigned consoleCodePage_ = 0;
};

// The body of a program's main(): `run` gets the arguments in UTF-8, and its
// status passes through finishStandardOutput(). An argument with no UTF-8
// spelling is one line "PROGRAM: REASON" and status 2, before `run` starts.
int runWithUtf8Arguments(const char* program, int argc, char** argv, int (*run)(int, char**));

}  // namespace korvo
