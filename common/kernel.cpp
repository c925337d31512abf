#include "common/kernel.h"

#include <cstring>

#include "common/vector.h"

#ifdef HZP_AVX2
#include <cpuid.h>
#endif

const char *kernelName(Kernel k)
{
    switch (k) {
    case Kernel::Reference: return "reference";
    case Kernel::Portable: return "portable";
    case Kernel::Sse2: return "sse2";
    case Kernel::Avx2: return "avx2";
    case Kernel::Avx512: return "avx512";
    }
    return "?";
}

const std::vector<Kernel> &allKernels()
{
    static const std::vector<Kernel> all = {Kernel::Reference, Kernel::Portable, Kernel::Sse2, Kernel::Avx2,
                                             Kernel::Avx512};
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
    case Kernel::Avx2:
#ifdef HZP_AVX2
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

#ifdef HZP_AVX2
/*
 * Whether the processor has every instruction set that the AVX2 kernel is
 * compiled for, and the system saves the registers it uses (XCR0 bits 1
 * and 2).  The processor is asked once.
 */
static bool avx2Runs()
{
    static const bool runs = [] {
        unsigned a, b, c, d;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX) || !(c & bit_POPCNT))
            return false;
        unsigned low, high;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        if ((low & 0x6) != 0x6 || !__get_cpuid_count(7, 0, &a, &b, &c, &d))
            return false;
        return (b & bit_AVX2) && (b & bit_BMI) && (b & bit_BMI2);
    }();
    return runs;
}
#endif

#ifdef HZP_AVX512
/*
 * Whether the processor has every instruction set that the AVX-512
 * kernels are compiled for, and the system saves the registers they use
 * (XCR0 bits 1, 2 and 5 to 7).  The processor is asked once.
 */
static bool avx512Runs()
{
    static const bool runs = [] {
        unsigned a, b, c, d;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_POPCNT))
            return false;
        unsigned low, high;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        if ((low & 0xE6) != 0xE6 || !__get_cpuid_count(7, 0, &a, &b, &c, &d))
            return false;
        const bool avx512 = (b & bit_AVX512F) && (b & bit_AVX512BW) && (b & bit_AVX512DQ) && (b & bit_AVX512VL) &&
                            (c & bit_AVX512VBMI) && (c & bit_AVX512VBMI2);
        const bool bmi = (b & bit_BMI) && (b & bit_BMI2);
        return avx512 && bmi && __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & bit_LZCNT);
    }();
    return runs;
}
#endif

bool kernelRuns(Kernel k)
{
    if (!kernelBuilt(k))
        return false;
#ifdef HZP_AVX2
    if (k == Kernel::Avx2)
        return avx2Runs();
#endif
#ifdef HZP_AVX512
    if (k == Kernel::Avx512)
        return avx512Runs();
#endif
    return true;
}

Kernel fastestKernel()
{
    for (Kernel k : {Kernel::Avx512, Kernel::Avx2, Kernel::Sse2})
        if (kernelRuns(k))
            return k;
    return Kernel::Portable;
}
