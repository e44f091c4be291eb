// Treats denormal inputs and results as zero while the devices render, on
// every render path alike (live, offline, tests, the offline render's worker
// threads), so decaying tails cost no more than any other signal and every
// path gives the same bits. Where the processor has no such mode the
// devices' 1e-24 additions do the job.
#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define KORVO_HAVE_MXCSR 1
#endif

namespace korvo {

// Sets the mode on the calling thread for its lifetime.
class FlushDenormals {
public:
#ifdef KORVO_HAVE_MXCSR
    FlushDenormals() : saved_(_mm_getcsr())
    {
        _mm_setcsr(saved_ | 0x8040);
    }  // FTZ | DAZ
    ~FlushDenormals()
    {
        _mm_setcsr(saved_);
    }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    unsigned saved_;
#endif
};

}  // namespace korvo
