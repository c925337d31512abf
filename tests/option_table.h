// The programs' command lines as tables, each with the settings it gives:
// the option scan's test holds the programs to them, and that of
// examples/cuts.c holds the example to the same, since it must take the
// options exactly as the programs do.
#ifndef HZP_TESTS_OPTION_TABLE_H
#define HZP_TESTS_OPTION_TABLE_H

#include <climits>
#include <string>
#include <vector>

// An encoder's command line (after the program name), whether it is
// usable, and the folding, line length and unbuffered output it leaves.
struct OptionRow {
    std::vector<std::string> args;
    bool usable;
    int termStyle, maxlen;
    bool unbuffered;
};

inline const std::vector<OptionRow> &optionRows()
{
    static const std::vector<OptionRow> rows = {
        {{}, true, 0, 77, false},
        {{"-f"}, true, 0, 77, true},
        {{"-fxyz"}, true, 0, 77, true},
        {{"-ft"}, true, 0, 77, true}, // nothing after the 'f' is looked at
        {{"-f", "-f"}, true, 0, 77, true},
        {{"-t"}, true, 1, 77, false},
        {{"-t40"}, true, 1, 40, false},
        {{"-t7"}, true, 1, 7, false},
        {{"-t6"}, true, 1, 77, false},
        {{"-t0"}, true, 1, 77, false},
        {{"-t-5"}, true, 1, 77, false},
        {{"-t+20"}, true, 1, 20, false},
        {{"-t12abc"}, true, 1, 12, false},
        {{"-t 30"}, true, 1, 30, false},
        {{"-t\t\n\v\f\r30"}, true, 1, 30, false},
        {{"-t40", "-t20"}, true, 1, 20, false},
        {{"-t40", "-t3"}, true, 1, 40, false},
        {{"-t40", "-t"}, true, 1, 40, false},
        {{"-t", "-f", "-t9"}, true, 1, 9, true},
        {{"-t2147483647"}, true, 1, INT_MAX, false},
        {{"-t2147483648"}, true, 1, INT_MAX, false},
        {{"-t99999999999"}, true, 1, INT_MAX, false},
        {{"-t-99999999999"}, true, 1, 77, false},
        {{"-t00000000000000000000040"}, true, 1, 40, false},
        // Unusable: the options before the bad one have taken effect.
        {{"-t", "12"}, false, 1, 77, false},
        {{"-tx"}, false, 1, 77, false},
        {{"-t-"}, false, 1, 77, false},
        {{"-t+"}, false, 1, 77, false},
        {{"-tf"}, false, 1, 77, false},
        {{"-t "}, false, 1, 77, false},
        {{"-t\xB5" "5"}, false, 1, 77, false},
        {{"-F"}, false, 0, 77, false},
        {{"-T"}, false, 0, 77, false},
        {{"--"}, false, 0, 77, false},
        {{"-"}, false, 0, 77, false},
        {{""}, false, 0, 77, false},
        {{"foo"}, false, 0, 77, false},
        {{"-t40", "foo", "-f"}, false, 1, 40, false},
    };
    return rows;
}

// "-l", scanned like "-f", in any order with the others.
struct LiteralRow {
    std::vector<std::string> args;
    bool usable, literal, unbuffered;
    int maxlen;
};

inline const std::vector<LiteralRow> &literalRows()
{
    static const std::vector<LiteralRow> rows = {
        {{"-l"}, true, true, false, 77},
        {{"-lx"}, true, true, false, 77},
        {{"-lt40"}, true, true, false, 77}, // nothing after the 'l' is looked at
        {{"-l", "-l"}, true, true, false, 77},
        {{"-t40", "-l", "-f"}, true, true, true, 40},
        {{"-fl"}, true, false, true, 77},
        {{"-L"}, false, false, false, 77},
        {{"-l", "foo"}, false, true, false, 77},
    };
    return rows;
}

// A reader's command lines: it takes "-f" alone.
struct ReaderRow {
    std::vector<std::string> args;
    bool usable;
};

inline const std::vector<ReaderRow> &readerRows()
{
    static const std::vector<ReaderRow> rows = {
        {{"-f"}, true}, {{"-fxyz"}, true}, {{"-t"}, false}, {{"-t40"}, false}, {{"-l"}, false}, {{"-f", "-l"}, false},
    };
    return rows;
}

#endif
