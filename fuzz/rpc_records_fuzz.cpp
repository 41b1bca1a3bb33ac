// The record marking the servers' connections read: the input is a
// stream of fragments as a peer sends it. Read whole and read in pieces
// (their sizes taken from the input), the stream gives the same records,
// the same mid-record state and the same verdict on a record past the
// limit; no record is longer than the limit, and none holds bytes the
// stream did not carry. A difference stops the run.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/harness.h"
#include "remote/protocol/record_reader.h"

namespace {

// Small, so that inputs reach the limit.
constexpr size_t limit = 4096;

struct Reading {
    std::vector<std::vector<unsigned char>> records;
    bool broken = false;
    bool mid_record = false;
};

Reading read_in_pieces(const uint8_t* data, size_t size, const uint8_t* sizes, size_t count)
{
    remote::Record_reader r(limit);
    Reading out;
    size_t at = 0, k = 0;
    while (at < size && !out.broken) {
        size_t n = count ? size_t{sizes[k++ % count]} + 1 : size - at;
        if (n > size - at)
            n = size - at;
        out.broken = !r.take(data + at, n);
        at += n;
        for (std::vector<unsigned char> rec; r.next(&rec);)
            out.records.push_back(rec);
    }
    out.mid_record = r.mid_record();
    if (out.broken != r.broken())
        fuzz::fail("take() and broken() disagree");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("rpc_records");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte says how many of the next bytes give the piece sizes.
    if (size < 1)
        return 0;
    const size_t count = data[0] % 16;
    if (size < 1 + count)
        return 0;
    const uint8_t* sizes = data + 1;
    const uint8_t* stream = data + 1 + count;
    const size_t length = size - 1 - count;

    const Reading whole = read_in_pieces(stream, length, nullptr, 0);
    const Reading pieces = read_in_pieces(stream, length, sizes, count);
    if (whole.broken != pieces.broken)
        fuzz::fail("the limit is kept in one reading and not in the other");
    if (!whole.broken && (whole.records != pieces.records || whole.mid_record != pieces.mid_record))
        fuzz::fail("read whole: %zu records; in pieces: %zu", whole.records.size(), pieces.records.size());
    size_t carried = 0;
    for (const std::vector<unsigned char>& rec : whole.records) {
        if (rec.size() > limit)
            fuzz::fail("a record of %zu bytes passed the limit", rec.size());
        carried += rec.size() + 4;
    }
    if (carried > length + 4 * whole.records.size())
        fuzz::fail("records hold %zu bytes of a %zu-byte stream", carried, length);
    return 0;
}
