#include "runtime/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvo {

int finishStandardOutput(const char* program, int status)
{
    // A failed write that went past the buffer leaves only the error flag;
    // its errno is still set when the program ends right after it.
    const int earlier = errno;
    // A failed write of buffered bytes keeps them, so the flush fails again
    // and says why.
    errno = 0;
    bool lost = std::fflush(stdout) != 0;
    int why = lost ? errno : 0;
    if (!lost && std::ferror(stdout) != 0) {
        lost = true;
        why = earlier;
    }
    errno = 0;
    // Closing a descriptor the program was started without (">&-", or no
    // console on Windows) fails too; that loses nothing unless something was
    // written, which the flush has already reported.
    if (std::fclose(stdout) != 0 && errno != 0 && errno != EBADF) {
        lost = true;
        if (why == 0) why = errno;
    }
    if (!lost) return status;
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
                 why != 0 ? std::strerror(why) : "a write failed");
    return status != 0 ? status : 1;
}

}  // namespace korvo
