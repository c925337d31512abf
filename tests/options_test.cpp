// The option scan, as a table of command lines and the settings they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/settings.h"
#include "tests/option_table.h"

namespace {

// Puts every setting the tests compare back to its default before scanning, so no row sees what
// the one before it left. The results stay in these globals, so callers read them only after this
// returns.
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
    // Pointers are taken only once `copies` is complete: adding a string later could move the
    // others and leave these dangling.
    for (std::string &s : copies)
        argv.push_back(s.data());
    // Ends the array as main's argv ends; the count leaves it out, so {"-t40", "-f"} passes 3 with
    // four pointers.
    argv.push_back(nullptr);
    return scanOptions((int)copies.size(), argv.data(), encoderOptions);
}

std::string joined(const std::vector<std::string> &args)
{
    std::string r;
    // Brackets keep the arguments apart in a failure message: {"-t", "12"} gives "[-t][12]", and a
    // single empty argument "[]".
    for (const std::string &a : args)
        r += "[" + a + "]";
    return r;
}

TEST(Options, Table)
{
    for (const OptionRow &r : optionRows()) {
        SCOPED_TRACE(joined(r.args));
        // This call must come first, as the lines below read what it left, for unusable rows too:
        // "-t40", "foo", "-f" stops with MAXLEN 40 and output still buffered.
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
    // Without even a program name, the scan must succeed and not touch the null argv.
    EXPECT_TRUE(scanOptions(0, nullptr, true));
    EXPECT_EQ(0, termStyle);
    EXPECT_EQ(77, MAXLEN);
}

// "-l" is scanned like "-f", in any order with the others.
TEST(Options, LiteralTildes)
{
    for (const LiteralRow &r : literalRows()) {
        SCOPED_TRACE(joined(r.args));
        EXPECT_EQ(r.usable, scan(r.args));
        EXPECT_EQ(r.literal, literalTildes);
        EXPECT_EQ(r.unbuffered, unbufferedOutput);
        EXPECT_EQ(r.maxlen, MAXLEN);
    }
    // The last row leaves this true, which would carry over into later code in the process.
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
    for (const ReaderRow &r : readerRows()) {
        SCOPED_TRACE(joined(r.args));
        EXPECT_EQ(r.usable, scan(r.args, false));
        // A refused "-l" or "-t40" must also leave its setting unchanged.
        EXPECT_FALSE(literalTildes);
        EXPECT_EQ(0, termStyle);
    }
}

} // namespace
