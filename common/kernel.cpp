#include "common/kernel.h"

#include <cstring>

#include "common/vector.h"

const char *kernelName(Kernel k)
{
    switch (k) {
    case Kernel::Reference: return "reference";
    case Kernel::Portable: return "portable";
    case Kernel::Sse2: return "sse2";
    case Kernel::Avx512: return "avx512";
    }
    return "?";
}

const std::vector<Kernel> &allKernels()
{
    static const std::vector<Kernel> all = {Kernel::Reference, Kernel::Portable, Kernel::Sse2, Kernel::Avx512};
    return all;
}

bool kernelNamed(const char *name, Kernel &k)
{
    for (Kernel each : allKernels()) {
        if (std::strcmp(name, kernelName(each)) == 0) {
            k = each;
            return true;
        }
    }
    return false;
}

bool kernelBuilt(Kernel k)
{
    switch (k) {
    case Kernel::Reference:
    case Kernel::Portable:
        return true;
    case Kernel::Sse2:
#ifdef HZP_SSE2
        return true;
#else
        return false;
#endif
    case Kernel::Avx512:
#ifdef HZP_AVX512
        return true;
#else
        return false;
#endif
    }
    return false;
}

/*
 * The processor is asked through the compiler's own test, which also makes
 * sure that the system saves the wide registers.
 */
bool kernelRuns(Kernel k)
{
    if (!kernelBuilt(k))
        return false;
#ifdef HZP_AVX512
    if (k == Kernel::Avx512) {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
               __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
    }
#endif
    return true;
}

Kernel fastestKernel()
{
    for (Kernel k : {Kernel::Avx512, Kernel::Sse2})
        if (kernelRuns(k))
            return k;
    return Kernel::Portable;
}
