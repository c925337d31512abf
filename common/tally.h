// A count of the things a pass reports, and where the first of them began.
#ifndef HZP_COMMON_TALLY_H
#define HZP_COMMON_TALLY_H

struct Tally {
    long long count = 0;
    long long first = -1; // the input offset of the first, counted from 0

    void add(long long at)
    {
        if (count++ == 0)
            first = at;
    }
};

#endif
