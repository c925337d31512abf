// Helpers for tests that compare byte strings.
#ifndef HZP_TESTS_BYTES_H
#define HZP_TESTS_BYTES_H

#include <gtest/gtest.h>

#include <string>

// Prints a byte string as the tables write it: printable ASCII as itself,
// \n for a newline and \xHH for any other byte.
inline std::string escaped(const std::string &s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string r = "'";
    for (unsigned char c : s) {
        if (c == '\n') {
            r += "\\n";
        } else if (c >= 0x20 && c < 0x7F && c != '\\') {
            r += (char)c;
        } else {
            r += "\\x";
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r + "'";
}

// A hex dump of 16 bytes of each side around the first difference.
inline std::string hexWindow(const std::string &s, std::size_t from)
{
    char tmp[4];
    std::string r;
    for (std::size_t i = from; i < s.size() && i < from + 16; i++) {
        std::snprintf(tmp, sizeof tmp, "%02X ", (unsigned char)s[i]);
        r += tmp;
    }
    return r.empty() ? "(end)" : r;
}

// Succeeds when the two strings are equal; otherwise shows where and how
// they part, in hex, so that a failure needs no second run to understand.
inline ::testing::AssertionResult sameBytes(const std::string &expected, const std::string &actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        at++;
    std::size_t from = at < 8 ? 0 : at - 8;
    auto failure = ::testing::AssertionFailure();
    failure << "bytes differ at offset " << at << " (expected " << expected.size()
            << " bytes, got " << actual.size() << ")\n"
            << "  expected @" << from << ": " << hexWindow(expected, from) << "\n"
            << "  actual   @" << from << ": " << hexWindow(actual, from) << "\n";
    if (expected.size() <= 200 && actual.size() <= 200)
        failure << "  expected: " << escaped(expected) << "\n"
                << "  actual:   " << escaped(actual) << "\n";
    return failure;
}

inline std::string times(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

#endif
