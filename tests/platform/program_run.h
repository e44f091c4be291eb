// Runs one of the programs as a child process for the command-line tests:
// stderr captured, the status as a shell reports it (exit code, or 128 +
// signal), and a time limit so that a program that hangs fails the test
// instead of the suite.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace korvo::testing {

class ProgramRun {
public:
    // Starts `args` (args[0] is the program) with stdin from /dev/null,
    // stdout discarded and stderr into `errPath`.
    ProgramRun(const std::vector<std::string>& args, const std::string& errPath) : errPath_(errPath)
    {
        pid_ = fork();
        if (pid_ == 0) {
            const int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~ProgramRun()
    {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void signal(int number) const { kill(pid_, number); }

    // The shell's status: the exit code, or 128 + the signal that ended the
    // program; -1 (the program killed) when it runs longer than `seconds`.
    int wait(double seconds = 120)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            int raw = 0;
            if (waitpid(pid_, &raw, WNOHANG) == pid_) {
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return status_;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                status_ = -1;
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    bool running() const
    {
        siginfo_t info{};
        return status_ < 0 &&
               waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    std::string err() const
    {
        std::ifstream in(errPath_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string errPath_;
};

}  // namespace korvo::testing
