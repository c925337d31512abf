// Finding a byte in plain C++, eight bytes at a time, for the scans that
// the library runs over whole blocks of input outside its kernels.
#ifndef HZP_COMMON_SCAN_H
#define HZP_COMMON_SCAN_H

#include <cstdint>
#include <cstring>

constexpr std::uint64_t scanOnes = 0x0101010101010101u;
constexpr std::uint64_t scanHighs = 0x8080808080808080u;

// Bit 7 set in each byte of `w` that is 0, and possibly in bytes above one
// that is, never in a word with none.
constexpr std::uint64_t zeroBytes(std::uint64_t w)
{
    return (w - scanOnes) & ~w & scanHighs;
}

// The last byte `c` from `begin` to `end`, or null when there is none.
inline const unsigned char *lastOf(const unsigned char *begin, const unsigned char *end, unsigned char c)
{
    const unsigned char *p = end;
    while (p - begin >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p - 8, sizeof w);
        if (zeroBytes(w ^ (scanOnes * c)) != 0)
            break;
        p -= 8;
    }
    while (p != begin)
        if (*--p == c)
            return p;
    return nullptr;
}

#endif
