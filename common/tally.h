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

    // Adds `n` at once, as a block of a kernel finds them; `firstAt()`
    // gives the offset of the first of them and is asked only when that is
    // the first of all.  The count is added whether `n` is 0 or not, and
    // the test holds once in a whole input, so that text dense in them
    // takes no branch that goes wrong at random.
    template <class FirstAt>
    void addMany(long long n, FirstAt firstAt)
    {
        if ((count == 0) & (n != 0))
            first = firstAt();
        count += n;
    }
};

#endif
