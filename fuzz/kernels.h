// The kernels a fuzz target compares with the reference: every bulk kernel
// that this machine runs.  Those it cannot run are named once, on the first
// input, so that a run never passes by leaving one out silently.
#ifndef HZP_FUZZ_KERNELS_H
#define HZP_FUZZ_KERNELS_H

#include <cstdio>
#include <vector>

#include "common/kernel.h"

inline const std::vector<Kernel> &kernelsToCompare()
{
    static const std::vector<Kernel> kernels = [] {
        std::vector<Kernel> runs;
        for (Kernel k : allKernels()) {
            if (k == Kernel::Reference || !kernelBuilt(k))
                continue;
            if (kernelRuns(k))
                runs.push_back(k);
            else
                std::fprintf(stderr, "skipped: this machine cannot run the %s kernel\n", kernelName(k));
        }
        return runs;
    }();
    return kernels;
}

#endif
