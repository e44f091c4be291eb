// The Win32 implementation of platform/file_io.h. Paths arrive as UTF-8 and
// are passed to the wide-character API. Temporary outputs are named
// ".NAME.korvo-HOST-PID.XXXXXX" beside the target (one that a process killed
// outright left is removed by the next process of this machine writing the
// same target), opened so that they can be deleted while open, and replaced
// over the target with MoveFileExW once flushed to disk.
// The console control handler (Ctrl-C, Ctrl-Break, closing the console,
// log-off, shutdown) runs on a thread of its own: it only reads the fixed
// table of live temporaries (platform/temporary_files.h) and deletes the files.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/temporary_files.h"
#include "platform/windows/wide_text.h"
#include "platform/file_io.h"

namespace korvo {

namespace {

// The longest temporary path, in wide characters with the terminator.
constexpr std::size_t kMaxTemporaryPath = 1024;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event == CTRL_C_EVENT && temporaries::takeInterrupt()) return TRUE;
    temporaries::removeTemporaries();
    // The next handler (the system's) ends the process.
    return FALSE;
}

// The system's one-line text for a Win32 error code, without its full stop.
std::string describeError(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "No such file or directory";
    case ERROR_ACCESS_DENIED: return "Permission denied";
    case ERROR_SHARING_VIOLATION: return "the file is in use by another program";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    case ERROR_NO_UNICODE_TRANSLATION: return "the name is not valid UTF-8";
    default: break;
    }
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring wide = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                             wide.back() == L'.'))
        wide.pop_back();
    std::string text;
    if (wide.empty() || !narrow(wide, text)) return "Windows error " + std::to_string(code);
    return text;
}

// What a handle is: "" for a regular file, else its kind for messages.
std::string kindOf(HANDLE handle)
{
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_CHAR: return "a character device";
    case FILE_TYPE_PIPE: return "a pipe";
    default: return "not a regular file";
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return "not a regular file";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "a directory";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return "a device";
    return {};
}

// Opens `path` with `access` (0: only to look at it), following links;
// directories open too, so that they can be named in messages.
HANDLE openPath(const std::string& path, DWORD access, DWORD& error)
{
    std::wstring wide;
    if (path.empty() || !widen(path, wide)) {
        error = path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_NO_UNICODE_TRANSLATION;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = CreateFileW(wide.c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    return handle;
}

// The start of every read error: "cannot read WHAT PATH: ".
std::string cannotRead(const char* what, const std::string& path)
{
    return std::string("cannot read ") + what + " " + path + ": ";
}

// Opens `path` for reading and checks that it is a regular file; its size in
// `size`. INVALID_HANDLE_VALUE with `error` otherwise.
HANDLE openRegular(const std::string& path, const char* what, std::uint64_t& size,
                   std::string& error)
{
    const std::string prefix = cannotRead(what, path);
    DWORD code = 0;
    HANDLE handle = openPath(path, GENERIC_READ, code);
    if (handle == INVALID_HANDLE_VALUE) {
        // A directory cannot be opened for reading data: say what it is.
        std::string kind;
        if (code == ERROR_ACCESS_DENIED && isSpecialFile(path, kind))
            error = prefix + "it is " + kind + ", not a file";
        else
            error = prefix + describeError(code);
        return INVALID_HANDLE_VALUE;
    }
    const std::string kind = kindOf(handle);
    LARGE_INTEGER length;
    if (!kind.empty() || !GetFileSizeEx(handle, &length)) {
        error = prefix + (kind.empty() ? describeError(GetLastError()) : "it is " + kind + ", not a file");
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    return handle;
}

std::string sizeText(std::uint64_t bytes)
{
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// This machine's name as it appears in temporary names: letters, digits and
// '-' only, at most 32 characters.
std::string hostTag()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    std::string tag;
    if (GetComputerNameW(name, &size))
        for (const wchar_t* c = name; *c != 0 && tag.size() < 32; ++c)
            if ((*c >= L'a' && *c <= L'z') || (*c >= L'A' && *c <= L'Z') ||
                (*c >= L'0' && *c <= L'9') || *c == L'-')
                tag += static_cast<char>(*c);
    return tag.empty() ? std::string("host") : tag;
}

// True when no process has the id `pid` any more.
bool processGone(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    // A process that has ended lives on while handles to it are open.
    const bool gone = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return gone;
}

using temporaries::kLetters;
using temporaries::kRandomLetters;

// Removes the temporaries that processes of this machine which no longer
// exist left for one target: the names `within` (the folder, "" or ending in
// a separator) + `prefix` + PID + "." + six letters, nothing else. A process
// id can be reused: a leftover whose id now belongs to another live process
// stays until that one ends too; one with this process's own id is a
// leftover unless this process is writing it.
void removeLeftovers(const std::string& within, const std::string& prefix)
{
    std::wstring pattern;
    if (!widen(within + prefix + "*", pattern)) return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // A name without a UTF-8 spelling is none of ours.
        std::string name;
        const DWORD notAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        if (!narrow(found.cFileName, name) || (found.dwFileAttributes & notAFile) != 0) continue;
        const auto pid = static_cast<DWORD>(temporaries::leftoverProcessId(name, prefix));
        if (pid == 0) continue;
        std::wstring path;
        if (!widen(within + name, path)) continue;
        const bool gone =
            pid == GetCurrentProcessId() ? !temporaries::isLive(within + name) : processGone(pid);
        if (gone) DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

std::size_t lastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

}  // namespace

bool readRegularFile(const std::string& path, std::uint64_t maxBytes, const char* what,
                     std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::uint64_t size = 0;
    HANDLE handle = openRegular(path, what, size, error);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const std::string prefix = cannotRead(what, path);
    auto tooLarge = [&] {
        error = prefix + "it is larger than the " + sizeText(maxBytes) + " a " + what + " may have";
        CloseHandle(handle);
        return false;
    };
    if (size > maxBytes) return tooLarge();
    bytes.assign(static_cast<std::size_t>(size), 0);
    std::size_t have = 0;
    for (;;) {
        // A file that grows while it is read is read up to the limit.
        if (have == bytes.size()) {
            if (have > maxBytes) return tooLarge();
            bytes.resize(have + 65536);
        }
        const std::size_t want = std::min<std::size_t>(bytes.size() - have, 1u << 30);
        DWORD got = 0;
        if (!ReadFile(handle, bytes.data() + have, static_cast<DWORD>(want), &got, nullptr)) {
            error = prefix + describeError(GetLastError());
            CloseHandle(handle);
            return false;
        }
        if (got == 0) break;
        have += got;
    }
    CloseHandle(handle);
    if (have > maxBytes) return tooLarge();
    bytes.resize(have);
    return true;
}

std::FILE* openRegularFile(const std::string& path, const char* what, std::int64_t& size,
                           std::string& error)
{
    std::uint64_t length = 0;
    HANDLE handle = openRegular(path, what, length, error);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        error = cannotRead(what, path) + "cannot open a stream on it";
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (file == nullptr) {
        error = cannotRead(what, path) + "cannot open a stream on it";
        _close(fd);  // closes the handle too
        return nullptr;
    }
    size = static_cast<std::int64_t>(length);
    return file;
}

bool isSpecialFile(const std::string& path, std::string& kind)
{
    DWORD code = 0;
    HANDLE handle = openPath(path, 0, code);
    if (handle == INVALID_HANDLE_VALUE) return false;
    kind = kindOf(handle);
    CloseHandle(handle);
    return !kind.empty();
}

bool sameFile(const std::string& a, const std::string& b)
{
    DWORD code = 0;
    HANDLE ha = openPath(a, 0, code);
    if (ha == INVALID_HANDLE_VALUE) return false;
    HANDLE hb = openPath(b, 0, code);
    BY_HANDLE_FILE_INFORMATION ia, ib;
    const bool same = hb != INVALID_HANDLE_VALUE && GetFileInformationByHandle(ha, &ia) &&
                      GetFileInformationByHandle(hb, &ib) &&
                      ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
                      ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    CloseHandle(ha);
    if (hb != INVALID_HANDLE_VALUE) CloseHandle(hb);
    return same;
}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::open(const std::string& path, std::string& error)
{
    discard();
    temporaries::installCleanup();
    path_ = path;
    targetPath_ = path;
    const std::string prefix = "cannot write " + path + ": ";
    if (path.empty() || isSeparator(path.back())) {
        error = "cannot write '" + path + "': it names a folder, not a file";
        return false;
    }
    std::wstring wide;
    if (!widen(path, wide)) {
        error = prefix + describeError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    // An existing target must be a regular file we may write; a symbolic link
    // stays and its target is replaced, as writing through it would.
    DWORD code = 0;
    HANDLE existing = openPath(path, 0, code);
    if (existing != INVALID_HANDLE_VALUE) {
        const std::string kind = kindOf(existing);
        if (kind.empty() && (GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)) {
            wchar_t resolved[kMaxTemporaryPath];
            const DWORD n = GetFinalPathNameByHandleW(existing, resolved, kMaxTemporaryPath,
                                                      FILE_NAME_NORMALIZED);
            if (n > 0 && n < kMaxTemporaryPath) {
                std::wstring full(resolved, n);
                // "\\?\C:\..." names the file by its volume; keep the drive form.
                if (full.rfind(L"\\\\?\\", 0) == 0 && full.size() > 6 && full[5] == L':')
                    full.erase(0, 4);
                std::string target;
                if (narrow(full, target)) targetPath_ = target;
            }
        }
        CloseHandle(existing);
        if (!kind.empty()) {
            error = prefix + "it is " + kind + ", not a file";
            return false;
        }
        HANDLE writable = openPath(targetPath_, GENERIC_WRITE, code);
        if (writable == INVALID_HANDLE_VALUE) {
            error = prefix + describeError(code);
            return false;
        }
        CloseHandle(writable);
    } else if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
        error = prefix + describeError(code);
        return false;
    }

    const std::size_t slash = lastSeparator(targetPath_);
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? targetPath_.substr(0, 1)
                                                          : targetPath_.substr(0, slash);
    const std::string name =
        slash == std::string::npos ? targetPath_ : targetPath_.substr(slash + 1);
    // ".NAME.korvo-HOST-PID.XXXXXX", within the 255 characters of a file name.
    const std::string within =
        slash == std::string::npos ? std::string() : targetPath_.substr(0, slash + 1);
    const std::string owner = "." + name.substr(0, 180) + ".korvo-" + hostTag() + "-";
    removeLeftovers(within, owner);
    const std::string stem = within + owner + std::to_string(GetCurrentProcessId()) + ".";
    std::random_device random;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporaryPath_ = stem;
        for (int k = 0; k < kRandomLetters; ++k)
            temporaryPath_ += kLetters[random() % (sizeof kLetters - 1)];
        std::wstring temporary;
        widen(temporaryPath_, temporary);
        // Registered before it exists, so no console event can leave it behind.
        slot_ = temporary.size() >= kMaxTemporaryPath ? -1 : temporaries::claim(temporaryPath_);
        if (slot_ < 0) {
            error = prefix + (temporary.size() >= kMaxTemporaryPath
                                  ? "the path is too long"
                                  : "too many files are being written at once");
            temporaryPath_.clear();
            return false;
        }
        handle = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD why = GetLastError();
            temporaries::release(slot_);
            slot_ = -1;
            if (why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS) continue;
            if (why == ERROR_PATH_NOT_FOUND)
                error = prefix + "the folder " + folder + " does not exist";
            else
                error = prefix + describeError(why) + " (in " + folder + ")";
            temporaryPath_.clear();
            return false;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        error = prefix + "cannot create a temporary file in " + folder;
        temporaryPath_.clear();
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    stream_ = fd < 0 ? nullptr : _fdopen(fd, "w+b");
    if (stream_ == nullptr) {
        error = prefix + "cannot open a stream on the temporary file";
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(handle);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error)
{
    if (stream_ == nullptr) {
        error = "cannot write " + path_ + ": no file is open";
        return false;
    }
    DWORD why = ERROR_SUCCESS;
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    if (ok) {
        HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_)));
        ok = FlushFileBuffers(handle) != 0;
        if (!ok) why = GetLastError();
    }
    if (std::fclose(stream_) != 0) ok = false;
    stream_ = nullptr;
    if (ok) {
        std::wstring from, to;
        widen(temporaryPath_, from);
        widen(targetPath_, to);
        ok = MoveFileExW(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        if (!ok) why = GetLastError();
    }
    if (!ok) {
        error = "cannot write " + path_ + ": " +
                (why != ERROR_SUCCESS ? describeError(why) : "a write failed (disk full?)");
        discard();
        return false;
    }
    temporaries::release(slot_);
    slot_ = -1;
    temporaryPath_.clear();
    return true;
}

void OutputFile::discard()
{
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporaryPath_.empty()) {
        std::wstring wide;
        if (widen(temporaryPath_, wide)) DeleteFileW(wide.c_str());
    }
    temporaries::release(slot_);
    slot_ = -1;
    temporaryPath_.clear();
}

void temporaries::installCleanup()
{
    static std::once_flag once;
    std::call_once(once, [] { SetConsoleCtrlHandler(onConsoleEvent, TRUE); });
}

// Runs on the console control handler's thread: converts into a buffer of its
// own rather than allocating.
void temporaries::removeFile(const char* path)
{
    wchar_t wide[kMaxPath];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, kMaxPath) > 0)
        DeleteFileW(wide);
}

}  // namespace korvo
