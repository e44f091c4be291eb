// inotify watches on the folders of the watched files (see platform/file_watcher.h).
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "platform/file_watcher.h"

namespace korvo {

namespace {

// The folder and the name of `path`.
std::pair<std::string, std::string> split(const std::string& path)
{
    // Splits at the last slash: "a/b/c" gives {"a/b", "c"}, "/x" gives {"/", "x"}, and a bare "x"
    // gives {".", "x"}.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Folder events that can mean a watched file has new content: written and closed, modified,
// created, deleted, or renamed into or out of the folder.
constexpr std::uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MODIFY;

}  // namespace

// Each inotify watch is on a folder, not a file, so an event is matched in two steps: its watch
// descriptor maps to a folder in `folders`, and its name must be in that folder's set in `names`.
struct FileWatcher::State {
    int fd = -1;
    std::string error;
    std::map<int, std::string> folders;                  // watch -> folder
    std::map<std::string, std::set<std::string>> names;  // folder -> file names in it
};

FileWatcher::FileWatcher() : state_(std::make_unique<State>())
{
    state_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state_->fd < 0) state_->error = std::string("cannot watch files: ") + std::strerror(errno);
}

FileWatcher::~FileWatcher()
{
    if (state_->fd >= 0) close(state_->fd);
}

bool FileWatcher::ok(std::string& error) const
{
    error = state_->error;
    return state_->fd >= 0;
}

// Each call replaces the whole watched set, and files in the same folder share one watch.
void FileWatcher::watch(const std::vector<std::string>& paths)
{
    State& s = *state_;
    if (s.fd < 0) return;
    std::map<std::string, std::set<std::string>> names;
    for (const std::string& p : paths) {
        auto [folder, name] = split(p);
        names[folder].insert(name);
    }
    // Watches on folders no longer wanted are dropped first, so `folders` then holds only folders
    // the new set still names.
    for (auto it = s.folders.begin(); it != s.folders.end();) {
        if (names.count(it->second) == 0) {
            inotify_rm_watch(s.fd, it->first);
            it = s.folders.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [folder, files] : names) {
        bool watched = false;
        // `folders` is keyed by watch descriptor, so finding a folder takes a scan of its values.
        for (const auto& [wd, f] : s.folders) watched = watched || f == folder;
        if (watched) continue;
        const int wd = inotify_add_watch(s.fd, folder.c_str(), kEvents);
        if (wd >= 0) s.folders[wd] = folder;
    }
    // `names` is replaced only after the watches are updated; `changed` reads both maps together.
    s.names = std::move(names);
}

bool FileWatcher::changed(int timeoutMs)
{
    State& s = *state_;
    if (s.fd < 0) return false;
    // The deadline is fixed once, so events on other files do not stretch the total wait; a
    // negative timeout waits without limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{s.fd, POLLIN, 0};
        // A timeout (0) or an error (-1) from poll ends the wait with no change.
        if (poll(&p, 1, timeoutMs < 0 ? -1 : static_cast<int>(std::max<long long>(left, 0))) <= 0)
            return false;
        bool hit = false;
        alignas(inotify_event) char buffer[8192];
        // The descriptor is non-blocking, so this drains every queued event and stops once read
        // finds none left.
        for (;;) {
            const ssize_t n = read(s.fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // Each record is the fixed header followed by `len` bytes of padded name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                auto folder = s.folders.find(e->wd);
                // Events without a name concern the watched folder itself rather than a file in
                // it.
                if (folder == s.folders.end() || e->len == 0) continue;
                auto names = s.names.find(folder->second);
                if (names != s.names.end() && names->second.count(e->name) != 0) hit = true;
            }
        }
        // Only other files changed (or a watch ended): wait on for the rest of the time.
        if (hit) return true;
    }
}

}  // namespace korvo
