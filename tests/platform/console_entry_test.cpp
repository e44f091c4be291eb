// The console entry of windowed programs, with a GUI-subsystem probe program:
// built for the GUI subsystem (no console window from Explorer), and output
// redirected by the parent arrives where it was sent.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace korvo {
namespace {

std::string probePath()
{
    return KORVO_CONSOLE_PROBE;
}

TEST(ConsoleEntry, TheProgramIsBuiltForTheGuiSubsystem)
{
    std::ifstream in(probePath(), std::ios::binary);
    ASSERT_TRUE(in) << probePath();
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 0x200u);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(bytes.data() + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// Runs the probe and returns its exit code (-1 when it could not run).
int runProbe(STARTUPINFOA& startup, BOOL inherit, DWORD flags)
{
    std::string command = "\"" + probePath() + "\"";
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, inherit, flags, nullptr,
                        nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, 20000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

TEST(ConsoleEntry, RedirectedStreamsAreKept)
{
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readOut, writeOut, readErr, writeErr;
    ASSERT_TRUE(CreatePipe(&readOut, &writeOut, &inheritable, 1 << 16));
    ASSERT_TRUE(CreatePipe(&readErr, &writeErr, &inheritable, 1 << 16));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeOut;
    startup.hStdError = writeErr;
    EXPECT_EQ(runProbe(startup, TRUE, 0), 3);
    CloseHandle(writeOut);
    CloseHandle(writeErr);
    auto drain = [](HANDLE h) {
        std::string text;
        char buffer[256];
        DWORD n = 0;
        while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
        CloseHandle(h);
        return text;
    };
    EXPECT_EQ(drain(readOut), "probe-out\r\n");  // text mode
    EXPECT_EQ(drain(readErr), "probe-err\r\n");
}

}  // namespace
}  // namespace korvo
