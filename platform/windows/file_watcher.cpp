// ReadDirectoryChangesW on the folders of the watched files (see
// platform/file_watcher.h): one overlapped read per folder, each completing
// into its own event, and changed() waits for any of the events. Names are
// compared upper-cased, since Windows file names ignore case.
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_watcher.h"
#include "platform/windows/wide_text.h"

namespace korvo {

namespace {

constexpr DWORD kChanges =
    FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE;

// `name` in upper case, so that names differing only in case compare equal.
std::wstring folded(const std::wstring& name)
{
    if (name.empty()) return name;
    std::wstring upper(name.size(), L'\0');
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(),
                                static_cast<int>(name.size()), upper.data(),
                                static_cast<int>(upper.size()), nullptr, nullptr, 0);
    return n == static_cast<int>(name.size()) ? upper : name;
}

// The full path of the folder `path` is in, and its name; false when the
// path cannot be spelt for the system.
bool split(const std::string& path, std::wstring& folder, std::wstring& name)
{
    std::wstring wide;
    if (!widen(path, wide) || wide.empty()) return false;
    const std::size_t slash = wide.find_last_of(L"/\\");
    std::wstring relative;
    if (slash == std::wstring::npos) {
        relative = L".";
        name = wide;
    } else {
        relative = wide.substr(0, slash);
        // "\name" and "C:\name" are in the root, not in "" or in drive C's current folder.
        if (relative.empty() || relative.back() == L':') relative += L'\\';
        name = wide.substr(slash + 1);
    }
    const DWORD size = GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
    if (size == 0) return false;
    folder.assign(size, L'\0');
    const DWORD length = GetFullPathNameW(relative.c_str(), size, folder.data(), nullptr);
    if (length == 0 || length >= size) return false;
    folder.resize(length);
    return !name.empty();
}

// One watched folder and its outstanding read.
struct Folder {
    HANDLE dir = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    std::vector<DWORD> buffer = std::vector<DWORD>(16384);  // 64 KiB, DWORD-aligned as required
    std::set<std::wstring> names;                           // folded
    bool pending = false;

    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder()
    {
        if (pending) {
            // The system writes into `buffer` until the read is over.
            CancelIoEx(dir, &overlapped);
            DWORD bytes = 0;
            GetOverlappedResult(dir, &overlapped, &bytes, TRUE);
        }
        if (dir != INVALID_HANDLE_VALUE) CloseHandle(dir);
        if (event) CloseHandle(event);
    }

    bool open(const std::wstring& path)
    {
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        dir =
            CreateFileW(path.c_str(), FILE_LIST_DIRECTORY,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        return event && dir != INVALID_HANDLE_VALUE && arm();
    }

    // Starts the next read of the folder's changes.
    bool arm()
    {
        ResetEvent(event);
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event;
        pending = ReadDirectoryChangesW(dir, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * sizeof(DWORD)), FALSE,
                                        kChanges, nullptr, &overlapped, nullptr) != 0;
        return pending;
    }

    // The completed read's changes: true when one of them names a watched
    // file. Starts the next read.
    bool take()
    {
        DWORD bytes = 0;
        if (!GetOverlappedResult(dir, &overlapped, &bytes, FALSE)) {
            if (GetLastError() == ERROR_IO_INCOMPLETE) return false;
            pending = false;  // the folder is gone or no longer readable
            return false;
        }
        pending = false;
        // No bytes: more changes than the buffer holds, so any file may have changed.
        bool hit = bytes == 0;
        const auto* at = reinterpret_cast<const BYTE*>(buffer.data());
        const auto* end = at + bytes;
        while (bytes != 0 && at + sizeof(FILE_NOTIFY_INFORMATION) <= end) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
            const std::wstring name(info->FileName, info->FileNameLength / sizeof(WCHAR));
            if (names.count(folded(name)) != 0) hit = true;
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
        arm();
        return hit;
    }
};

// Waits up to `timeoutMs` (INFINITE: without end) for any of `events`; true
// when one is set. More events than one wait takes are looked at in turns.
bool waitAny(const std::vector<HANDLE>& events, DWORD timeoutMs)
{
    if (events.size() <= MAXIMUM_WAIT_OBJECTS) {
        const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(),
                                               FALSE, timeoutMs);
        return r < WAIT_OBJECT_0 + events.size();
    }
    const ULONGLONG deadline =
        timeoutMs == INFINITE ? ~0ull : GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        for (std::size_t first = 0; first < events.size(); first += MAXIMUM_WAIT_OBJECTS) {
            const std::size_t n =
                std::min<std::size_t>(MAXIMUM_WAIT_OBJECTS, events.size() - first);
            const DWORD r =
                WaitForMultipleObjects(static_cast<DWORD>(n), events.data() + first, FALSE, 0);
            if (r < WAIT_OBJECT_0 + n) return true;
        }
        if (GetTickCount64() >= deadline) return false;
        Sleep(10);
    }
}

}  // namespace

struct FileWatcher::State {
    std::map<std::wstring, std::unique_ptr<Folder>> folders;  // folded full path -> folder
};

FileWatcher::FileWatcher() : state_(std::make_unique<State>()) {}

FileWatcher::~FileWatcher() = default;

bool FileWatcher::ok(std::string& error) const
{
    error.clear();
    return true;
}

void FileWatcher::watch(const std::vector<std::string>& paths)
{
    std::map<std::wstring, std::pair<std::wstring, std::set<std::wstring>>> wanted;
    for (const std::string& p : paths) {
        std::wstring folder, name;
        if (!split(p, folder, name)) continue;
        auto& entry = wanted[folded(folder)];
        entry.first = folder;
        entry.second.insert(folded(name));
    }
    // Folders no longer wanted are let go, and so are those whose read ended
    // (the folder was removed): they are opened again below if they exist.
    auto& folders = state_->folders;
    for (auto it = folders.begin(); it != folders.end();)
        it = wanted.count(it->first) == 0 || !it->second->pending ? folders.erase(it)
                                                                  : std::next(it);
    for (auto& [key, entry] : wanted) {
        auto it = folders.find(key);
        if (it == folders.end()) {
            auto folder = std::make_unique<Folder>();
            if (!folder->open(entry.first)) continue;
            it = folders.emplace(key, std::move(folder)).first;
        }
        it->second->names = std::move(entry.second);
    }
}

bool FileWatcher::changed(int timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeoutMs, 0));
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD wait = timeoutMs < 0     ? INFINITE
                           : now >= deadline ? 0
                                             : static_cast<DWORD>(deadline - now);
        std::vector<HANDLE> events;
        for (const auto& [key, folder] : state_->folders)
            if (folder->pending) events.push_back(folder->event);
        if (events.empty()) {
            Sleep(wait);
            return false;
        }
        if (!waitAny(events, wait)) return false;
        bool hit = false;
        for (const auto& [key, folder] : state_->folders)
            if (folder->pending && WaitForSingleObject(folder->event, 0) == WAIT_OBJECT_0)
                hit = folder->take() || hit;
        // Only other files changed: wait on for the rest of the time.
        if (hit) return true;
    }
}

}  // namespace korvo
