// examples/cuts.c, built against the library and run as a user runs it:
// it must take every command line of the programs' own table as the
// programs take it (tests/option_table.h), print the cuts that its one
// option that moves cuts, "-l", asks for, and give parts that the program,
// run on each with the same options, converts into the bytes of the whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/option_table.h"
#include "tests/process.h"

namespace {

using namespace process;

// A file that lasts for the test: its path, for a program that opens it.
struct File {
    std::string path;
    explicit File(const std::string &content)
    {
        path = (std::filesystem::temp_directory_path() / ("hzp-cuts-" + std::to_string(getpid()))).string();
        std::ofstream(path, std::ios::binary) << content;
    }
    ~File() { std::remove(path.c_str()); }
};

// A thousand bytes of GB text, a hundred lines of ten bytes: a "~{" of the
// input's own in line 0, which puts a reader into a run that the ASCII
// lines after it do not leave, and a GB character at the start of lines
// 40 and 60, whose run the encoder closes.
std::string gbText()
{
    std::string text = "a~{bcdefg\n";
    for (int line = 1; line < 100; line++)
        text += line == 40 || line == 60 ? "\xB0\xA1" "cdefghi\n" : "abcdefghi\n";
    return text;
}

// Its cuts into four parts, near offsets 250, 500 and 750, worked out by
// the header's rule.  With literal tildes the "~{" is text, and every
// share's last newline is a cut.  Without, no newline before line 40's
// character shows a reader outside the run, so the first share has no
// cut; a newline after a character of the block's own is one, and a block
// of ASCII alone (the third share, were it not for line 60) has none.
const std::string literalCuts = "250\n500\n750\n";
const std::string plainCuts = "500\n750\n";

std::string joined(const std::vector<std::string> &args)
{
    std::string r;
    for (const std::string &a : args)
        r += "[" + a + "]";
    return r;
}

Result cuts(const std::string &program, const File &file, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"cuts", program, "4", file.path};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(CUTS_PATH, argv);
}

// The recipe of the README: the parts between the cuts, each converted by
// the program with `args` on its own, joined, give the whole converted
// at once.
void expectPartsJoin(const char *path, const std::string &text, const std::string &offsets,
                     const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"prog"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::size_t> ends;
    for (std::size_t at = 0, next; (next = offsets.find('\n', at)) != std::string::npos; at = next + 1)
        ends.push_back(std::stoul(offsets.substr(at, next - at)));
    ends.push_back(text.size());
    std::string parts;
    std::size_t start = 0;
    for (std::size_t end : ends) {
        Options o;
        o.input = text.substr(start, end - start);
        const Result r = run(path, argv, o);
        EXPECT_EQ(0, r.status) << r.err;
        parts += r.out;
        start = end;
    }
    Options whole;
    whole.input = text;
    const Result r = run(path, argv, whole);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(sameBytes(r.out, parts));
}

void expectRefused(const Result &r)
{
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0u, r.err.rfind("usage: cuts ", 0)) << r.err;
}

TEST(CutsExample, TheFixtureTellsLiteralTildesApart)
{
    const File file(gbText());
    EXPECT_EQ(plainCuts, cuts("sellow", file, {}).out);
    EXPECT_EQ(literalCuts, cuts("sellow", file, {"-l"}).out);
}

TEST(CutsExample, TakesTheProgramsLengthsAndFlags)
{
    const std::string text = gbText();
    const File file(text);
    for (const OptionRow &row : optionRows()) {
        SCOPED_TRACE(joined(row.args));
        const Result r = cuts("sellow", file, row.args);
        if (!row.usable) {
            expectRefused(r);
            continue;
        }
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(plainCuts, r.out);
        expectPartsJoin(SELLOW_PATH, text, r.out, row.args);
    }
}

TEST(CutsExample, TakesLiteralTildesAsTheProgramsDo)
{
    const std::string text = gbText();
    const File file(text);
    for (const LiteralRow &row : literalRows()) {
        SCOPED_TRACE(joined(row.args));
        const Result r = cuts("sellow", file, row.args);
        if (!row.usable) {
            expectRefused(r);
            continue;
        }
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(row.literal ? literalCuts : plainCuts, r.out);
        expectPartsJoin(SELLOW_PATH, text, r.out, row.args);
    }
}

// A reader takes "-f" alone, as the readers do; a reader's cut follows any
// newline with no '~' before it.
TEST(CutsExample, TakesAReadersOptions)
{
    std::string text;
    for (int line = 0; line < 100; line++)
        text += "ab~{0!~}x\n";
    const File file(text);
    for (const ReaderRow &row : readerRows()) {
        SCOPED_TRACE(joined(row.args));
        const Result r = cuts("unsellow", file, row.args);
        if (!row.usable) {
            expectRefused(r);
            continue;
        }
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(literalCuts, r.out);
        expectPartsJoin(UNSELLOW_PATH, text, r.out, row.args);
    }
}

TEST(CutsExample, RefusesWhatIsNoConversionOrCount)
{
    const File file(gbText());
    expectRefused(run(CUTS_PATH, {"cuts", "sellow", "4"}));
    expectRefused(run(CUTS_PATH, {"cuts", "hz", "4", file.path}));
    expectRefused(run(CUTS_PATH, {"cuts", "sellow", "0", file.path}));
    const Result missing = run(CUTS_PATH, {"cuts", "sellow", "4", file.path + ".missing"});
    EXPECT_EQ(1, missing.status);
    EXPECT_EQ("", missing.out);
}

} // namespace
