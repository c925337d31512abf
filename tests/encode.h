// Running the reference encoder over a string, for tests.
#ifndef HZP_TESTS_ENCODE_H
#define HZP_TESTS_ENCODE_H

#include <string>

#include "driver/settings.h"
#include "driver/stream.h"
#include "encoder/filter.h"

// Sets the folding settings for as long as it lives; a length of 0 leaves
// folding off.  The settings go back to their start values afterwards, so
// that no test leaks its folding into the next.
struct FoldSetting {
    explicit FoldSetting(int maxlen)
    {
        termStyle = maxlen != 0;
        MAXLEN = maxlen != 0 ? maxlen : 77;
    }
    ~FoldSetting()
    {
        termStyle = 0;
        MAXLEN = 77;
    }
};

// What the byte-at-a-time encoder writes for `text`.
template <class Variant>
std::string encode(const std::string &text, int maxlen)
{
    FoldSetting setting(maxlen);
    Input in(text.data(), text.size());
    std::string result;
    Output out(&result);
    filter<Variant>(in, out);
    out.flush();
    return result;
}

#endif
