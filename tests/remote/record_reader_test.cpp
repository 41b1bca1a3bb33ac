// The record marking of the servers' connections: records whole, in
// fragments, in pieces of any size, stopped inside a record, and past the
// limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/protocol/record_reader.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Puts the four-byte mark, highest byte first, before the body. The top bit says whether this is
// the record's last fragment and the other 31 bits hold the length: fragment("abcd", true) gives
// 80 00 00 04 and then the four letters.
Bytes fragment(const std::string& body, bool last)
{
    // The body must stay below 2^31 bytes, or its length would run into the last-fragment bit.
    const uint32_t mark = (last ? 0x80000000u : 0u) | static_cast<uint32_t>(body.size());
    Bytes out = {static_cast<unsigned char>(mark >> 24), static_cast<unsigned char>(mark >> 16),
                 static_cast<unsigned char>(mark >> 8), static_cast<unsigned char>(mark)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The stream without its last n bytes.
Bytes cut(Bytes b, size_t n)
{
    // n must not exceed the size: the subtraction is unsigned and would wrap to a huge length.
    b.resize(b.size() - n);
    return b;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    // a is this function's own copy, so a chain of + leaves the named operands as they were.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Record_reader, RecordsComeWholeHoweverTheBytesArrive)
{
    const struct Case {
        const char* what;
        Bytes stream;
        std::vector<std::string> records;
        bool mid_record;
        bool broken;
    } cases[] = {
        {"one record", fragment("abcd", true), {"abcd"}, false, false},
        {"fragments",
         fragment("ab", false) + fragment("", false) + fragment("cd", true),
         {"abcd"},
         false,
         false},
        {"two records", fragment("x", true) + fragment("yz", true), {"x", "yz"}, false, false},
        {"an empty record", fragment("", true), {""}, false, false},
        {"stopped inside a record mark", fragment("x", true) + Bytes{0x80, 0x00}, {"x"}, true, false},
        {"stopped inside a fragment",
         fragment("x", true) + cut(fragment("abcdef", true), 3),
         {"x"},
         true,
         false},
        {"stopped between fragments", fragment("ab", false), {}, true, false},
        {"a record at the limit", fragment(std::string(16, 'q'), true), {std::string(16, 'q')}, false, false},
        {"a record past the limit",
         fragment(std::string(10, 'q'), false) + fragment(std::string(7, 'q'), true),
         {},
         false,
         true},
        {"a length no record has", Bytes{0xFF, 0xFF, 0xFF, 0xFF}, {}, false, true},
    };
    for (const Case& c : cases) {
        // The same stream whole, a byte at a time and in threes.
        for (size_t piece : {c.stream.size(), size_t{1}, size_t{3}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            // The limit of 16 counts the whole record: 10 + 7 = 17 passes it although each
            // fragment alone would fit.
            remote::Record_reader r(16);
            bool ok = true;
            // Stops at the first refusal. The last piece is trimmed to what is left, so an 8-byte
            // stream in threes goes in as 3, 3 and 2.
            for (size_t at = 0; at < c.stream.size() && ok; at += piece)
                ok = r.take(c.stream.data() + at, std::min(piece, c.stream.size() - at));
            EXPECT_EQ(!ok, c.broken);
            EXPECT_EQ(r.broken(), c.broken);
            std::vector<std::string> got;
            // An empty record still adds one entry, so {""} and {} stay different results.
            for (Bytes rec; r.next(&rec);)
                got.emplace_back(rec.begin(), rec.end());
            // For a broken stream only the refusal and broken() are checked.
            if (!c.broken) {
                EXPECT_EQ(got, c.records);
                EXPECT_EQ(r.mid_record(), c.mid_record);
            }
        }
    }
}

TEST(Record_reader, NothingIsTakenOnceTheStreamIsBroken)
{
    remote::Record_reader r(16);
    const Bytes past = fragment(std::string(20, 'q'), true);
    EXPECT_FALSE(r.take(past.data(), past.size()));
    // This record is well formed and within the limit, so its refusal can only come from the state
    // the first one left.
    const Bytes good = fragment("ok", true);
    EXPECT_FALSE(r.take(good.data(), good.size()));
    EXPECT_FALSE(r.has_record());
}

}  // namespace
