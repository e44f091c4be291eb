// Watches a set of files for changes through the platform's notifications on
// their folders, so an editor that writes a new file and renames it over the
// old one (which a watch on the file itself would miss) is seen as well as
// one that writes in place. Changes to other files in the same folders do
// not count. Names compare as the platform's file system compares them
// (exactly on Linux, ignoring case on Windows). The build picks the
// implementation: platform/linux/ (inotify) or platform/windows/
// (ReadDirectoryChangesW).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace korvo {

class FileWatcher {
public:
    FileWatcher();
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // False with a one-line `error` when the system cannot watch files.
    bool ok(std::string& error) const;

    // Watches exactly `paths` from now on (the folders they are in). A folder
    // that cannot be watched is skipped: its files then never count as
    // changed.
    void watch(const std::vector<std::string>& paths);

    // True as soon as a watched file has changed (once or more) since the
    // last call; false after `timeoutMs` without such a change. Changes to
    // other files do not end the wait.
    bool changed(int timeoutMs);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace korvo
