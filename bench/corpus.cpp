#include "bench/corpus.h"

#include <string_view>

namespace corpus {

namespace {

// Common English words, the most frequent first; the draw favours the front.
const char *const words[] = {
    "the", "of", "and", "to", "a", "in", "is", "that", "it", "was", "for", "on", "are", "as",
    "with", "his", "they", "at", "be", "this", "from", "have", "or", "by", "one", "had", "not",
    "but", "what", "all", "were", "when", "we", "there", "can", "an", "your", "which", "their",
    "said", "if", "do", "will", "each", "about", "how", "up", "out", "them", "then", "she",
    "many", "some", "so", "these", "would", "other", "into", "has", "more", "her", "two",
    "like", "him", "see", "time", "could", "no", "make", "than", "first", "been", "its", "who",
    "now", "people", "my", "made", "over", "did", "down", "only", "way", "find", "use", "may",
    "water", "long", "little", "very", "after", "words", "called", "just", "where", "most",
    "know", "through", "back", "much", "before", "good", "new", "write", "our", "used", "me",
    "man", "too", "any", "day", "same", "right", "look", "think", "also", "around", "another",
    "came", "come", "work", "three", "word", "must", "because", "does", "part", "even",
    "place", "well", "such", "here", "take", "why", "things", "help", "put", "years",
    "different", "away", "again", "off", "went", "old", "number", "great", "tell", "men",
    "say", "small", "every", "found", "still", "between", "name", "should", "home", "big",
    "give", "air", "line", "set", "own", "under", "read", "last", "never", "us", "left", "end",
    "along", "while", "might", "next", "sound", "below", "saw", "something", "thought", "both",
    "few", "those", "always", "looked", "show", "large", "often", "together", "asked", "house",
    "world", "going", "want", "school", "important", "until", "form", "food", "keep",
    "children", "feet", "land", "side", "without", "boy", "once", "animals", "life", "enough",
    "took", "sometimes", "four", "head", "above", "kind", "began", "almost", "live", "page",
    "got", "earth", "need", "far", "hand", "high", "year", "mother", "light", "parts",
    "country", "father", "let", "night", "following", "picture", "being", "study", "second",
    "eyes", "soon", "times", "story", "boys", "since", "white", "days", "ever", "paper",
    "hard", "near", "sentence", "better", "best", "across", "during", "today", "others",
    "however", "sure", "means", "knew", "try", "told", "young", "miles", "sun", "ways",
};
constexpr unsigned wordCount = sizeof words / sizeof words[0];

// Full-width punctuation: GB2312 row 1 and row 3, Big5 row 0xA1.
const char *const gbPunctuation[] = {"\xA3\xAC", "\xA1\xA3", "\xA1\xA2", "\xA3\xBA", "\xA3\xBB",
                                     "\xA3\xBF", "\xA3\xA1", "\xA1\xB0", "\xA1\xB1", "\xA3\xA8",
                                     "\xA3\xA9", "\xA1\xB6", "\xA1\xB7"};
const char *const big5Punctuation[] = {"\xA1\x41", "\xA1\x43", "\xA1\x42", "\xA1\x47", "\xA1\x46",
                                       "\xA1\x48", "\xA1\x49", "\xA1\x75", "\xA1\x76", "\xA1\x5D",
                                       "\xA1\x5E", "\xA1\x6D", "\xA1\x6E"};
// Counted from the GB table but used for the Big5 one too, so both must keep the same number of
// entries, now 13.
constexpr unsigned punctuationCount = sizeof gbPunctuation / sizeof gbPunctuation[0];

const char *const asciiTokens[] = {" ", " ", " ", ", ", ". ", "(", ")", "-", ":", "%", "/", "\"", "'"};
constexpr unsigned asciiTokenCount = sizeof asciiTokens / sizeof asciiTokens[0];

// The tilde forms of the tilde mixes, each followed by what makes it that
// form; "~" before a Chinese character is added in tildeToken().
const char *const tildeForms[] = {"~ ", "~a", "~~", "~{", "~}", "~\n", "~~~ ", "~,"};
constexpr unsigned tildeFormCount = sizeof tildeForms / sizeof tildeForms[0];

} // namespace

// Built on the first call and kept for the rest of the program, so the reference stays good. A
// name added here also needs its case in the Generator constructor, and in isBig5() if it is a
// Big5 mix.
const std::vector<std::string> &mixes()
{
    static const std::vector<std::string> all = {"ascii",  "gb",       "big5",      "alt-gb",
                                                 "alt-big5", "tilde-gb", "tilde-big5"};
    return all;
}

bool known(const std::string &mix)
{
    for (const std::string &m : mixes())
        if (m == mix)
            return true;
    return false;
}

bool isBig5(const std::string &mix)
{
    return mix == "big5" || mix == "alt-big5" || mix == "tilde-big5";
}

// A name that matches nothing becomes a GB tilde mix without any error, so input from outside has
// to pass known() first.
Generator::Generator(const std::string &m, std::uint64_t seed)
    : kind(m == "ascii"                       ? Ascii
           : m == "gb" || m == "big5"           ? Chinese
           : m == "alt-gb" || m == "alt-big5"   ? Alternating
                                                : Tildes),
      big5(isBig5(m)), state(seed)
{
}

// SplitMix64: small, fast, and the same everywhere.
std::uint64_t Generator::next()
{
    // The step is odd and the sum wraps modulo 2^64, so state takes every value before it repeats,
    // and a seed of 0 works like any other.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

/*
 * One double-byte character.  GB: 90% from the 3755 common characters of
 * level 1 (rows 0xB0..0xD7), 3% from level 2 (rows 0xD8..0xF7), 7%
 * punctuation.  Big5: 90% from level 1 (0xA440..0xC67E, the first plane),
 * 5% from level 2 (0xC940..0xF9D5, the second plane), 5% punctuation.
 */
void Generator::hanzi(std::string &out)
{
    unsigned r = below(100);
    if (!big5) {
        if (r < 7) {
            out += gbPunctuation[below(punctuationCount)];
            return;
        }
        unsigned lead = r < 10 ? 0xD8 + below(0xF7 - 0xD8 + 1) : 0xB0 + below(0xD7 - 0xB0 + 1);
        // Row 0xD7 ends at trail 0xF9, so it has 89 characters and not 94; 40 rows of 94 less
        // these 5 make the 3755.
        unsigned trail = 0xA1 + below(lead == 0xD7 ? 0xF9 - 0xA1 + 1 : 94);
        out += (char)lead;
        out += (char)trail;
        return;
    }
    if (r < 5) {
        out += big5Punctuation[below(punctuationCount)];
        return;
    }
    // Positions within the 157 trail bytes of each lead byte.
    unsigned first, last, lastTrails;
    // Positions 0..62 are the trails 0x40..0x7E, and the rest start at 0xA1. Lead 0xF9 stops at
    // trail 0xD5, which makes 63 + 53 = 116 positions; lead 0xC6 stops at 0x7E, which leaves 63.
    if (r < 10) {
        first = 0xC9, last = 0xF9, lastTrails = 0xD5 - 0xA1 + 1 + 63;
    } else {
        first = 0xA4, last = 0xC6, lastTrails = 63;
    }
    unsigned lead = first + below(last - first + 1);
    unsigned t = below(lead == last ? lastTrails : 157);
    out += (char)lead;
    // Position 62 gives 0x7E and 63 gives 0xA1, over the gap between the trail ranges; the
    // highest, 156, gives 0xFE.
    out += (char)(t < 63 ? 0x40 + t : 0xA1 + t - 63);
}

void Generator::word(std::string &out)
{
    // Squaring a uniform draw favours the frequent words at the front.
    unsigned u = below(1000);
    // The divisor is more than 1000000 / wordCount, so even u = 999 gives an index inside the
    // table. A draw of 500 lands about a quarter of the way in, so half of the words come from the
    // first quarter.
    unsigned i = u * u / (1000000 / wordCount + 1);
    const char *w = words[i < wordCount ? i : wordCount - 1];
    std::size_t start = out.size();
    out += w;
    if (sentence == 0) {
        // This is ASCII arithmetic, so every entry of words has to begin with a lower-case letter.
        out[start] = (char)(out[start] - 'a' + 'A');
        // The count includes this word: a draw of 0 sets 5, the fifth word brings it down to 0 and
        // gets the full stop, and the next call capitalises again.
        sentence = 5 + (int)below(16);
    }
    sentence--;
    out += sentence == 0 ? ". " : below(10) == 0 ? ", " : " ";
    line += (int)(out.size() - start);
}

void Generator::asciiToken(std::string &out)
{
    if (below(3) == 0) {
        unsigned digits = 1 + below(4);
        for (unsigned i = 0; i < digits; i++)
            out += (char)('0' + below(10));
        endOfToken(out, (int)digits);
    } else {
        std::size_t start = out.size();
        out += asciiTokens[below(asciiTokenCount)];
        endOfToken(out, (int)(out.size() - start));
    }
}

// Counts the characters of a token and ends the line when it is long enough.
void Generator::endOfToken(std::string &out, int characters)
{
    // Callers pass characters, not bytes: a run of ten double-byte characters adds 10 here and 20
    // bytes to the output.
    line += characters;
    if (line >= lineLength) {
        out += '\n';
        line = 0;
        lineLength = 25 + (int)below(11); // a token overshoots by 5 or so
    }
}

// A token of the mix: each kind of mix has its own.
void Generator::token(std::string &out)
{
    switch (kind) {
    case Ascii:
        proseToken(out);
        break;
    case Chinese:
        chineseToken(out);
        break;
    case Alternating:
        alternatingToken(out);
        break;
    case Tildes:
        tildeToken(out);
        break;
    }
}

// A word of prose, with the lines ended at 60 to 71 characters and a blank
// line after one in eight.
void Generator::proseToken(std::string &out)
{
    word(out);
    if (line >= 60 + (int)below(12)) {
        out += '\n';
        line = 0;
        if (below(8) == 0)
            out += '\n';
    }
}

// Runs of 1..15 characters, 8 on average, between ASCII tokens of about two
// characters: some 80% of the characters are Chinese.
void Generator::chineseToken(std::string &out)
{
    unsigned n = 1 + below(15);
    for (unsigned i = 0; i < n; i++)
        hanzi(out);
    endOfToken(out, (int)n);
    asciiToken(out);
}

// A letter or digit and a Chinese character, or a newline and the
// character when the line is long enough.
void Generator::alternatingToken(std::string &out)
{
    line += 2;
    if (line >= lineLength) {
        out += '\n';
        line = 0;
    } else {
        unsigned c = below(36);
        out += (char)(c < 26 ? 'a' + c : '0' + c - 26);
    }
    hanzi(out);
}

// The tilde mixes: a third of the tokens are tilde forms, a third runs of
// Chinese characters and a third short words.
void Generator::tildeToken(std::string &out)
{
    unsigned r = below(9);
    if (r < 3) {
        if (r == 0) {
            out += '~';
            hanzi(out);
            endOfToken(out, 2);
        } else {
            std::string_view form = tildeForms[below(tildeFormCount)];
            out += form;
            if (form.back() == '\n')
                line = 0;
            else
                endOfToken(out, (int)form.size());
        }
    } else if (r < 6) {
        unsigned n = 1 + below(4);
        for (unsigned i = 0; i < n; i++)
            hanzi(out);
        endOfToken(out, (int)n);
    } else {
        unsigned n = 1 + below(5);
        for (unsigned i = 0; i < n; i++)
            out += (char)('a' + below(26));
        out += ' ';
        endOfToken(out, (int)n + 1);
    }
}

void Generator::append(std::string &out, std::size_t n, bool last)
{
    std::string t;
    t.swap(carry);
    for (;;) {
        if (t.empty())
            token(t);
        // After an exact fit n is 0, and as no token is empty, the next one drawn always ends the
        // loop.
        if (t.size() > n)
            break;
        out += t;
        n -= t.size();
        t.clear();
    }
    if (last) {
        // A token that does not fit at the end is not cut: spaces fill in.
        out.append(n, ' ');
    } else {
        // With n = 2 and a token of 5 bytes, 2 go out and 3 wait in carry. The cut may split a
        // double-byte character, so the next call's output has to follow directly.
        out.append(t, 0, n);
        carry = t.substr(n);
    }
}

std::string make(const std::string &mix, std::size_t n, std::uint64_t seed)
{
    std::string text;
    text.reserve(n);
    Generator(mix, seed).append(text, n, true);
    return text;
}

} // namespace corpus
