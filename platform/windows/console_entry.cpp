// Console of a windowed program. korvo.exe is built for the GUI subsystem, so
// Explorer starts it without a console window. Started from a console (cmd,
// PowerShell) it attaches to that console before main() runs, so that --help,
// --version and the messages appear there. Standard streams the parent has
// redirected (to a file or a pipe) are kept as they are.
#include <windows.h>

#include <cstdio>

namespace {

bool isUsable(DWORD which)
{
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

struct ParentConsole {
    ParentConsole()
    {
        const bool out = isUsable(STD_OUTPUT_HANDLE), err = isUsable(STD_ERROR_HANDLE);
        if (out && err) return;
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // from Explorer: no console
        if (!out && std::freopen("CONOUT$", "w", stdout) != nullptr) std::setvbuf(stdout, nullptr, _IONBF, 0);
        if (!err && std::freopen("CONOUT$", "w", stderr) != nullptr) std::setvbuf(stderr, nullptr, _IONBF, 0);
    }
};

const ParentConsole parentConsole;

}  // namespace
