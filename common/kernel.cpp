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
 * What the processor says of itself, asked once: the feature words of
 * cpuid leaves 1, 7 and 0x80000001, and XCR0, the registers the system
 * saves on a switch (0 when it does not say, without OSXSAVE).  A leaf the
 * processor does not have reads as 0.
 */
struct Cpu {
    unsigned leaf1c = 0, leaf7b = 0, leaf7c = 0, extended1c = 0, xcr0 = 0;
};

static const Cpu &cpu()
{
    static const Cpu once = [] {
        Cpu t;
        unsigned a, b, c, d;
        if (__get_cpuid(1, &a, &b, &c, &d))
            t.leaf1c = c;
        if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
            t.leaf7b = b;
            t.leaf7c = c;
        }
        if (__get_cpuid(0x80000001, &a, &b, &c, &d))
            t.extended1c = c;
        if (t.leaf1c & bit_OSXSAVE) {
            unsigned low, high;
            __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
            t.xcr0 = low;
        }
        return t;
    }();
    return once;
}

static bool all(unsigned word, unsigned bits)
{
    return (word & bits) == bits;
}

// The instruction sets the AVX2 kernel is compiled for, and the YMM state
// saved by the system (XCR0 bits 1 and 2).
static bool avx2Runs()
{
    const Cpu &c = cpu();
    return all(c.xcr0, 0x6) && all(c.leaf1c, bit_AVX | bit_POPCNT) && all(c.leaf7b, bit_AVX2 | bit_BMI | bit_BMI2);
}
#endif

#ifdef HZP_AVX512
// The instruction sets the AVX-512 kernels are compiled for, and the ZMM
// state saved by the system (XCR0 bits 1, 2 and 5 to 7).
static bool avx512Runs()
{
    const Cpu &c = cpu();
    const unsigned avx512 = bit_AVX512F | bit_AVX512BW | bit_AVX512DQ | bit_AVX512VL;
    return all(c.xcr0, 0xE6) && all(c.leaf1c, bit_POPCNT) && all(c.leaf7b, avx512 | bit_BMI | bit_BMI2) &&
           all(c.leaf7c, bit_AVX512VBMI | bit_AVX512VBMI2) && all(c.extended1c, bit_LZCNT);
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
