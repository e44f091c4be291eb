// Watches a set of files for changes through inotify on their folders, so an
// editor that writes a new file and renames it over the old one (which a
// watch on the file itself would miss) is seen as well as one that writes in
// place.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvo::song {

class FileWatcher {
public:
    FileWatcher();
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // False with a one-line `error` when inotify is not available.
    bool ok(std::string& error) const;

    // Watches exactly `paths` from now on (the folders they are in).
    void watch(const std::vector<std::string>& paths);

    // Waits up to `timeoutMs` for a change to a watched file; true when one
    // (or more) happened since the last call.
    bool changed(int timeoutMs);

private:
    int fd_ = -1;
    std::string error_;
    std::map<int, std::string> folders_;               // watch -> folder
    std::map<std::string, std::set<std::string>> names_;  // folder -> file names in it
};

}  // namespace korvo::song
