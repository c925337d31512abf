// What the fuzz targets share: the kernels they compare with the
// reference, and the stretches and output room that an input asks for.
#ifndef HZP_FUZZ_KERNELS_H
#define HZP_FUZZ_KERNELS_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/kernel.h"
#include "common/sink.h"
#include "tests/run.h"

// Every bulk kernel that this machine runs.  Those it cannot run are named
// once, on the first input, so that a run never passes by leaving one out
// silently.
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

/*
 * How an input of a target is given to the converter, from the first three
 * bytes of every target's input: byte 2 is the length of the stretches,
 * 1 to 255, or 0xFF for one stretch; bit 2 of byte 0 asks for rooms of a
 * few bytes, and without it the room is some 1.5 KiB or more, where the
 * output is written in place and the kernels stop at every point of it.
 */
struct Pieces {
    Cut cut;
    std::vector<std::size_t> rooms;
};

// The least room that the converter writes into in place: its wait buffer
// of 1 KiB and the slack past it (lib/hzp.cpp).
constexpr std::size_t inPlaceRoom = 1024 + outputSlack;

inline Pieces piecesOf(const std::uint8_t *settings)
{
    const std::size_t stretch = settings[2] == 0xFF ? SIZE_MAX : 1 + (std::size_t)settings[2];
    Pieces p{{stretch, stretch}, {}};
    if (settings[0] & 4)
        p.rooms = {1 + settings[2] % 8u, 2, 5};
    else
        p.rooms = {inPlaceRoom + 3 * (std::size_t)settings[2], 1 << 16};
    return p;
}

// The fold length that byte 1 asks for: 7 + the byte, or the largest int
// for 0xFF.
inline int foldLengthOf(std::uint8_t b)
{
    return b == 0xFF ? 2147483647 : 7 + b;
}

#endif
