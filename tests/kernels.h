// Tests run once with each bulk kernel.  A kernel that this machine cannot
// run is skipped, and the test says so: none passes by skipping silently.
#ifndef HZP_TESTS_KERNELS_H
#define HZP_TESTS_KERNELS_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/kernel.h"
#include "tests/encodings.h"

// Every kernel of this build but the reference, which the others are
// compared with.
inline std::vector<Kernel> bulkKernels()
{
    std::vector<Kernel> all;
    for (Kernel k : allKernels())
        if (k != Kernel::Reference && kernelBuilt(k))
            all.push_back(k);
    return all;
}

// The bulk kernels of this build that this machine runs.
inline std::vector<Kernel> kernelsHere()
{
    std::vector<Kernel> here;
    for (Kernel k : bulkKernels())
        if (kernelRuns(k))
            here.push_back(k);
    return here;
}

// How the tests print their parameters.
inline void PrintTo(Kernel k, std::ostream *os)
{
    *os << kernelName(k);
}

inline std::string kernelTestName(const ::testing::TestParamInfo<Kernel> &info)
{
    return kernelName(info.param);
}

// A test with one kernel.
class KernelTest : public ::testing::TestWithParam<Kernel> {
protected:
    void SetUp() override
    {
        if (!kernelRuns(GetParam()))
            GTEST_SKIP() << "skipped: this machine cannot run the " << kernelName(GetParam()) << " kernel";
    }
    Kernel kernel() const { return GetParam(); }
};

// A test with one kernel and one encoding, for cases that are the same in
// every encoding.
struct KernelAndEncoding {
    Kernel kernel;
    bool big5;
};

inline void PrintTo(const KernelAndEncoding &k, std::ostream *os)
{
    *os << kernelName(k.kernel) << " kernel, " << (k.big5 ? Big5Encoding::name : GbEncoding::name);
}

inline std::vector<KernelAndEncoding> kernelsAndEncodings()
{
    std::vector<KernelAndEncoding> all;
    for (Kernel k : bulkKernels())
        for (bool big5 : {false, true})
            all.push_back({k, big5});
    return all;
}

inline std::string kernelAndEncodingName(const ::testing::TestParamInfo<KernelAndEncoding> &info)
{
    return std::string(kernelName(info.param.kernel)) + "_" + (info.param.big5 ? Big5Encoding::name : GbEncoding::name);
}

class KernelAndEncodingTest : public ::testing::TestWithParam<KernelAndEncoding> {
protected:
    void SetUp() override
    {
        if (!kernelRuns(GetParam().kernel))
            GTEST_SKIP() << "skipped: this machine cannot run the " << kernelName(GetParam().kernel) << " kernel";
    }
    Kernel kernel() const { return GetParam().kernel; }

    // Calls `f` with the encoding of the test, as a value of its type.
    template <class F>
    void withEncoding(F f) const
    {
        if (GetParam().big5)
            f(Big5Encoding{});
        else
            f(GbEncoding{});
    }
};

#endif
