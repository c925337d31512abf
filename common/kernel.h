// The kernels a bulk path can run with, and which of them this machine
// runs.  Every kernel writes the same bytes as the byte-at-a-time
// reference; they differ in the instructions they use, and so in speed.
#ifndef HZP_COMMON_KERNEL_H
#define HZP_COMMON_KERNEL_H

#include <vector>

#include "common/vector.h"

enum class Kernel {
    Reference, // the byte-at-a-time definition
    Portable,  // the bulk path in plain C++
    Sse2,      // the bulk path with 16-byte vectors
    Avx2,      // 64-byte blocks with AVX2 and BMI2
    Avx512,    // 64-byte blocks with AVX-512 (F, BW, DQ, VL, VBMI, VBMI2) and BMI2
};

// The kernel's name, as HZP_KERNEL gives it.
const char *kernelName(Kernel k);

// Finds the kernel named `name`; false when there is none of that name.
bool kernelNamed(const char *name, Kernel &k);

// Whether this build has the kernel: a build for a machine that is not an
// x86-64 has only the kernels in plain C++.
bool kernelBuilt(Kernel k);

// Whether this build has the kernel and this machine can run it.
bool kernelRuns(Kernel k);

// The fastest kernel that this machine runs.
Kernel fastestKernel();

// Every kernel, in the order of the enumeration.
const std::vector<Kernel> &allKernels();

// Calls `f` with the instruction-set tag of bulk kernel `k` (see
// common/vector.h), which this build must have, and returns what it returns.
template <class F>
auto withIsa(Kernel k, F f)
{
    switch (k) {
#ifdef HZP_SSE2
    case Kernel::Sse2:
        return f(Sse2{});
#endif
#ifdef HZP_AVX2
    case Kernel::Avx2:
        return f(Avx2{});
#endif
#ifdef HZP_AVX512
    case Kernel::Avx512:
        return f(Avx512{});
#endif
    default:
        return f(Portable{});
    }
}

#endif
