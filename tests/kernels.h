// Tests of the bulk kernels: which of them this machine runs, and the test
// of every kernel against a reference on a text cut into stretches of one
// size.  A kernel that this machine cannot run is named by a test that is
// skipped, and says so: none passes by leaving one out silently.
#ifndef HZP_TESTS_KERNELS_H
#define HZP_TESTS_KERNELS_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/kernel.h"
#include "tests/bytes.h"
#include "tests/encodings.h"
#include "tests/reference.h"
#include "tests/run.h"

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

/*
 * Every kernel that this machine runs against `plain`, the reference's
 * output for `text` under `setup`: the text behind each count of
 * `behindEach` bytes `filler`, which leave the conversion in its start
 * state, in stretches of `size` bytes with output room of as many.
 */
inline ::testing::AssertionResult kernelsAgree(const Reference &plain, Conversion setup, const std::string &text,
                                               char filler, std::size_t size,
                                               const std::vector<std::size_t> &behindEach)
{
    for (std::size_t j : behindEach) {
        const Reference ref = behind(plain, filler, j);
        const std::string input = std::string(j, filler) + text;
        for (Kernel k : kernelsHere()) {
            setup.kernel = k;
            const Cut cut{size, size};
            const Ran r = convert(setup, input, cut, {size});
            const std::string wrong = mismatch(ref, r, cut, input.size());
            if (wrong.empty())
                continue;
            ::testing::AssertionResult failure = ::testing::AssertionFailure();
            if (r.text != ref.text)
                failure = sameBytes(ref.text, r.text);
            return failure << "the " << kernelName(k) << " kernel: " << wrong << "; maxlen " << setup.maxlen
                           << (setup.literal ? ", -l" : "") << ", stretches of " << size << ", behind " << j
                           << " bytes " << escaped(std::string(1, filler)) << ", input "
                           << (text.size() <= 300 ? escaped(text) : std::to_string(text.size()) + " bytes");
        }
    }
    return ::testing::AssertionSuccess();
}

// A test with one stretch size and one encoding.
struct SizeAndEncoding {
    std::size_t size;
    bool big5;
};

inline void PrintTo(const SizeAndEncoding &p, std::ostream *os)
{
    *os << "stretches of " << p.size << ", " << (p.big5 ? Big5Encoding::name : GbEncoding::name);
}

inline std::vector<SizeAndEncoding> sizesAndEncodings(const std::vector<std::size_t> &sizes)
{
    std::vector<SizeAndEncoding> all;
    for (std::size_t size : sizes)
        for (bool big5 : {false, true})
            all.push_back({size, big5});
    return all;
}

inline std::string sizeAndEncodingName(const ::testing::TestParamInfo<SizeAndEncoding> &info)
{
    return "b" + std::to_string(info.param.size) + "_" + (info.param.big5 ? Big5Encoding::name : GbEncoding::name);
}

class SizeAndEncodingTest : public ::testing::TestWithParam<SizeAndEncoding> {
protected:
    std::size_t size() const { return GetParam().size; }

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
