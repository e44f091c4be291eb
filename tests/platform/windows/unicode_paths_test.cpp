// Paths the ANSI code page cannot spell: a folder "Jörg ☃" holding files
// whose names mix letters of several scripts. The file service, the file
// watcher, the program's own path and its command line all take and give
// them in UTF-8; the UTF-8 / UTF-16 conversion agrees with the system's.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_watcher.h"
#include "platform/windows/wide_text.h"
#include "platform/file_io.h"
#include "runtime/utf16.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << utf8(path);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    ASSERT_EQ(written, bytes.size());
}

class UnicodePaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH + 1] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
        root_ = fs::path(temp) / (L"korvo-unicode-" + std::to_wstring(GetCurrentProcessId()));
        dir_ = root_ / L"J\u00f6rg \u2603";
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // The names in the folder, as the system spells them.
    std::vector<std::wstring> names() const
    {
        std::vector<std::wstring> found;
        for (const auto& entry : fs::directory_iterator(dir_))
            found.push_back(entry.path().filename().wstring());
        std::sort(found.begin(), found.end());
        return found;
    }

    // Runs `program` with the command line `arguments` (after its quoted
    // name); its stdout and stderr in `output`, its exit status returned (-1
    // when it could not run).
    int run(const fs::path& program, const std::wstring& arguments, std::string& output)
    {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 1 << 16)) return -1;
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        std::wstring command = L"\"" + program.wstring() + L"\" " + arguments;
        PROCESS_INFORMATION process{};
        const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                            nullptr, nullptr, &startup, &process);
        CloseHandle(writeEnd);
        output.clear();
        char buffer[4096];
        DWORD n = 0;
        while (started && ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
            output.append(buffer, n);
        CloseHandle(readEnd);
        if (!started) return -1;
        WaitForSingleObject(process.hProcess, 20000);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return static_cast<int>(code);
    }

    fs::path root_, dir_;
};

TEST_F(UnicodePaths, TheFileServiceReadsAndReplacesFilesThere)
{
    const fs::path input = dir_ / L"s\u00e4mple \U0001f3b9.wav";
    writeFile(input, "tune");
    // Spelt as the programs spell it: UTF-8, with either separator.
    const std::string path = utf8(dir_) + "/s\xc3\xa4mple \xf0\x9f\x8e\xb9.wav";
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(readRegularFile(path, 100, "sample", bytes, error)) << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "tune");
    std::int64_t size = 0;
    std::FILE* file = openRegularFile(utf8(input), "sample", size, error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(size, 4);
    std::fclose(file);
    EXPECT_TRUE(sameFile(path, utf8(input)));
    std::string kind;
    EXPECT_TRUE(isSpecialFile(utf8(dir_), kind));
    EXPECT_EQ(kind, "a directory");

    // An output lands under exactly its name and leaves nothing else; one
    // over the input replaces it.
    for (const fs::path& target : {dir_ / L"mix \u2603.wav", input}) {
        OutputFile out;
        ASSERT_TRUE(out.open(utf8(target), error)) << error;
        std::fputs("mixed", out.stream());
        ASSERT_TRUE(out.commit(error)) << error;
    }
    EXPECT_EQ(names(),
              (std::vector<std::wstring>{L"mix \u2603.wav", L"s\u00e4mple \U0001f3b9.wav"}));
    ASSERT_TRUE(readRegularFile(utf8(dir_ / L"mix \u2603.wav"), 100, "mix", bytes, error)) << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "mixed");

    // A name that is not UTF-8 (an ANSI spelling) is refused, not guessed at.
    EXPECT_FALSE(
        readRegularFile(utf8(root_) + "\\J\xf6rg \xe2\x98\x83\\mix.wav", 100, "mix", bytes, error));
    EXPECT_NE(error.find("the name is not valid UTF-8"), std::string::npos) << error;
}

TEST_F(UnicodePaths, TheWatcherSeesChangesThere)
{
    const fs::path song = dir_ / L"\u00fcber \u2603.song";
    writeFile(song, "tempo 120\n");
    FileWatcher watcher;
    watcher.watch({utf8(song)});
    EXPECT_FALSE(watcher.changed(0));
    writeFile(dir_ / L"other.song", "tempo 90\n");
    EXPECT_FALSE(watcher.changed(300));
    writeFile(song, "tempo 130\n");
    EXPECT_TRUE(watcher.changed(5000));
}

// The probe copied into the folder under a name of its own: it finds itself
// there, and gets its arguments as they were given.
TEST_F(UnicodePaths, TheProgramsPathAndArgumentsArriveInUtf8)
{
    const fs::path probe = dir_ / L"pr\u00f6be \u2603.exe";
    ASSERT_TRUE(CopyFileW(fs::path(KORVO_COMMAND_LINE_PROBE).c_str(), probe.c_str(), FALSE));
    const UINT page = GetConsoleOutputCP();
    std::string output;
    ASSERT_EQ(run(probe,
                  L"\"J\u00f6rg \u2603\\song \U0001f3b9.song\" -o \u65e5\u672c.wav "
                  L"\"say \\\"\u00e9\\\"\" \"\"",
                  output),
              0)
        << output;
    const std::string expected = utf8(probe) +
                                 "\n"
                                 "J\xc3\xb6rg \xe2\x98\x83\\song \xf0\x9f\x8e\xb9.song\n"
                                 "-o\n"
                                 "\xe6\x97\xa5\xe6\x9c\xac.wav\n"
                                 "say \"\xc3\xa9\"\n"
                                 "\n";
    const std::size_t line = output.find('\n');
    ASSERT_NE(line, std::string::npos) << output;
    EXPECT_EQ(output.substr(line + 1), expected);
    // Its console, shared with this process, shows UTF-8 while it runs and
    // has its own code page back when it ends.
    if (page != 0) {
        EXPECT_EQ(output.substr(0, line), "console 65001");
        EXPECT_EQ(GetConsoleOutputCP(), page);
    } else {
        EXPECT_EQ(output.substr(0, line), "console 0");
    }
}

TEST_F(UnicodePaths, AnArgumentWithoutAUtf8SpellingIsRefused)
{
    std::string output;
    const std::wstring lone(1, wchar_t(0xd83c));
    EXPECT_EQ(run(fs::path(KORVO_COMMAND_LINE_PROBE), L"fine \"J\u00f6rg" + lone + L"\"", output),
              2);
    EXPECT_EQ(output,
              "probe: argument 2 is not valid Unicode (a name with an unpaired UTF-16 surrogate); "
              "rename the file or folder it names\r\n");  // stderr in text mode
}

// The conversions agree with the system's strict ones, for valid text and
// for text each refuses.
TEST(Utf16, AgreesWithTheSystem)
{
    for (const std::string& text :
         {std::string(""), std::string("J\xc3\xb6rg \xe2\x98\x83 \xf0\x9f\x8e\xb9"),
          std::string("J\xf6rg"), std::string("\xed\xa0\x80"), std::string("\xc0\xaf"),
          std::string("\xf4\x90\x80\x80"), std::string("\xe2\x98")}) {
        SCOPED_TRACE(text);
        std::wstring ours;
        const bool ok = widen(text, ours);
        const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                          static_cast<int>(text.size()), nullptr, 0);
        EXPECT_EQ(ok, text.empty() || n > 0);
        std::wstring theirs(static_cast<std::size_t>(std::max(n, 0)), L'\0');
        if (n > 0)
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                static_cast<int>(text.size()), theirs.data(), n);
        if (ok) {
            EXPECT_EQ(ours, theirs);
        }
    }
    for (const std::wstring& wide :
         {std::wstring(L""), std::wstring(L"J\u00f6rg \u2603 \U0001f3b9"),
          std::wstring(1, wchar_t(0xd800)), std::wstring(L"a") + wchar_t(0xdc00),
          std::wstring({wchar_t(0xdc00), wchar_t(0xd800)})}) {
        SCOPED_TRACE(wide.size());
        std::string ours;
        const bool ok = narrow(wide, ours);
        const int n =
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(ok, wide.empty() || n > 0);
        std::string theirs(static_cast<std::size_t>(std::max(n, 0)), '\0');
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                static_cast<int>(wide.size()), theirs.data(), n, nullptr, nullptr);
        if (ok) {
            EXPECT_EQ(ours, theirs);
        }
    }
}

// Text shown in a window title or a message box keeps what is valid and
// marks each byte that starts no UTF-8 sequence.
TEST(Utf16, DisplayTextReplacesWhatIsNotUtf8)
{
    struct Case {
        const char* text;
        std::wstring shown;
    };
    for (const Case& c : {Case{nullptr, L""}, Case{"", L""},
                          Case{"J\xc3\xb6rg \xe2\x98\x83", L"J\u00f6rg \u2603"},
                          Case{"J\xf6rg", L"J\ufffdrg"}, Case{"a\xe2\x98", L"a\ufffd\ufffd"},
                          Case{"\xed\xa0\x80!", L"\ufffd\ufffd\ufffd!"}}) {
        SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
        EXPECT_EQ(widenForDisplay(c.text), c.shown);
    }
}

}  // namespace
}  // namespace korvo
