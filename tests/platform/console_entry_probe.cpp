// A windowed (GUI subsystem) program with the console entry: prints one line
// to each standard stream and exits 3.
#include <cstdio>

int main()
{
    std::fputs("probe-out\n", stdout);
    std::fputs("probe-err\n", stderr);
    std::fflush(stdout);
    return 3;
}
