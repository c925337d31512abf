// The driver's output stream: on a terminal it hands over each line once
// it ends, as stdio does there, and keeps the rest of a line.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "driver/stream.h"

namespace {

struct LineRow {
    std::string buffered;
    std::string handedOver, kept;
};

TEST(Output, LineBuffering)
{
    const std::vector<LineRow> rows = {
        {"ab\ncd", "ab\n", "cd"},
        {"ab\n~{0!~}\ncd~", "ab\n~{0!~}\n", "cd~"},
        {"no newline", "", "no newline"},
        {"\n", "\n", ""},
        {"", "", ""},
    };
    for (const LineRow &r : rows) {
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        static Output out(-1);
        out.fd = fds[1];
        out.len = r.buffered.size();
        std::copy(r.buffered.begin(), r.buffered.end(), out.buf);
        out.flushLines();
        close(fds[1]);
        std::string got;
        char chunk[64];
        for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
            got.append(chunk, (std::size_t)n);
        close(fds[0]);
        EXPECT_EQ(r.handedOver, got) << r.buffered;
        EXPECT_EQ(r.kept, std::string(reinterpret_cast<char *>(out.buf), out.len)) << r.buffered;
    }
}

} // namespace
