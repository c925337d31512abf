// The option scan, as a table of command lines and the settings they give.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/settings.h"

namespace {

struct OptionRow {
    std::vector<std::string> args; // after the program name
    bool usable;
    int termStyle, maxlen;
    bool unbuffered;
};

bool scan(const std::vector<std::string> &args, bool encoderOptions = true)
{
    termStyle = 0;
    MAXLEN = 77;
    unbufferedOutput = false;
    literalTildes = false;
    unicodeText = false;
    std::vector<std::string> copies = {"prog"};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &s : copies)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return scanOptions((int)copies.size(), argv.data(), encoderOptions);
}

std::string joined(const std::vector<std::string> &args)
{
    std::string r;
    for (const std::string &a : args)
        r += "[" + a + "]";
    return r;
}

TEST(Options, Table)
{
    const std::vector<OptionRow> rows = {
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
    for (const OptionRow &r : rows) {
        SCOPED_TRACE(joined(r.args));
        EXPECT_EQ(r.usable, scan(r.args));
        EXPECT_EQ(r.termStyle, termStyle);
        EXPECT_EQ(r.maxlen, MAXLEN);
        EXPECT_EQ(r.unbuffered, unbufferedOutput);
    }
}

TEST(Options, NoArgumentsAtAll)
{
    termStyle = 0;
    MAXLEN = 77;
    EXPECT_TRUE(scanOptions(0, nullptr, true));
    EXPECT_EQ(0, termStyle);
    EXPECT_EQ(77, MAXLEN);
}

// "-l" is scanned like "-f", in any order with the others.
TEST(Options, LiteralTildes)
{
    struct Row {
        std::vector<std::string> args;
        bool usable, literal, unbuffered;
        int maxlen;
    };
    const std::vector<Row> rows = {
        {{"-l"}, true, true, false, 77},
        {{"-lx"}, true, true, false, 77},
        {{"-lt40"}, true, true, false, 77}, // nothing after the 'l' is looked at
        {{"-l", "-l"}, true, true, false, 77},
        {{"-t40", "-l", "-f"}, true, true, true, 40},
        {{"-fl"}, true, false, true, 77},
        {{"-L"}, false, false, false, 77},
        {{"-l", "foo"}, false, true, false, 77},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(joined(r.args));
        EXPECT_EQ(r.usable, scan(r.args));
        EXPECT_EQ(r.literal, literalTildes);
        EXPECT_EQ(r.unbuffered, unbufferedOutput);
        EXPECT_EQ(r.maxlen, MAXLEN);
    }
    literalTildes = false;
}

// "-u" is scanned like "-f", by encoders and readers alike.
TEST(Options, UnicodeText)
{
    struct Row {
        std::vector<std::string> args;
        bool encoderOptions, usable, unicode, unbuffered;
    };
    const std::vector<Row> rows = {
        {{"-u"}, true, true, true, false},
        {{"-u"}, false, true, true, false},
        {{"-uxyz"}, false, true, true, false},
        {{"-uf"}, true, true, true, false}, // nothing after the 'u' is looked at
        {{"-f", "-u", "-u"}, false, true, true, true},
        {{"-fu"}, true, true, false, true},
        {{"-U"}, true, false, false, false},
        {{"-u", "foo"}, false, false, true, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(joined(r.args));
        EXPECT_EQ(r.usable, scan(r.args, r.encoderOptions));
        EXPECT_EQ(r.unicode, unicodeText);
        EXPECT_EQ(r.unbuffered, unbufferedOutput);
    }
    unicodeText = false;
}

// A reader takes "-f" and "-u" only.
TEST(Options, ReadersTakeOnlyF)
{
    EXPECT_TRUE(scan({"-f"}, false));
    EXPECT_FALSE(scan({"-t"}, false));
    EXPECT_FALSE(scan({"-t40"}, false));
    EXPECT_FALSE(scan({"-l"}, false));
    EXPECT_FALSE(literalTildes);
}

} // namespace
