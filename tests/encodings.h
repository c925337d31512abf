// The encodings, each with its encoder variant and its reader variant, for
// typed tests whose cases are the same in all of them.
#ifndef HZP_TESTS_ENCODINGS_H
#define HZP_TESTS_ENCODINGS_H

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "big5/big5.h"
#include "gb/gb.h"

struct GbEncoding {
    using Variant = GbVariant;
    using Reader = GbReader;
    static constexpr bool big5 = false;
    static constexpr const char *name = "Gb";
};

struct Big5Encoding {
    using Variant = Big5Variant;
    using Reader = Big5Reader;
    static constexpr bool big5 = true;
    static constexpr const char *name = "Big5";
};

using Encodings = ::testing::Types<GbEncoding, Big5Encoding>;

// Whether an encoder variant or a reader variant is the Big5 one.
template <class Variant>
constexpr bool big5Of = std::is_same_v<Variant, Big5Variant> || std::is_same_v<Variant, Big5Reader>;

// Names the typed tests after the encoding rather than its place in the list.
struct EncodingName {
    template <class T>
    static std::string GetName(int) { return T::name; }
};

#endif
