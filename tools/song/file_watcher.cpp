// inotify watches on the folders of the watched files (see file_watcher.h).
#include "tools/song/file_watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvo::song {

namespace {

// The folder and the name of `path`.
std::pair<std::string, std::string> split(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

constexpr std::uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MODIFY;

}  // namespace

FileWatcher::FileWatcher()
{
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) error_ = std::string("cannot watch files: ") + std::strerror(errno);
}

FileWatcher::~FileWatcher()
{
    if (fd_ >= 0) close(fd_);
}

bool FileWatcher::ok(std::string& error) const
{
    error = error_;
    return fd_ >= 0;
}

void FileWatcher::watch(const std::vector<std::string>& paths)
{
    if (fd_ < 0) return;
    std::map<std::string, std::set<std::string>> names;
    for (const std::string& p : paths) {
        auto [folder, name] = split(p);
        names[folder].insert(name);
    }
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (names.count(it->second) == 0) {
            inotify_rm_watch(fd_, it->first);
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [folder, files] : names) {
        bool watched = false;
        for (const auto& [wd, f] : folders_) watched = watched || f == folder;
        if (watched) continue;
        const int wd = inotify_add_watch(fd_, folder.c_str(), kEvents);
        if (wd >= 0) folders_[wd] = folder;
    }
    names_ = std::move(names);
}

bool FileWatcher::changed(int timeoutMs)
{
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    bool hit = false;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            auto folder = folders_.find(e->wd);
            if (folder == folders_.end() || e->len == 0) continue;
            auto names = names_.find(folder->second);
            if (names != names_.end() && names->second.count(e->name) != 0) hit = true;
        }
    }
    return hit;
}

}  // namespace korvo::song
