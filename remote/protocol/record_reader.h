// The record marking of ONC RPC over a stream: a record is a run of
// fragments, each a 4-byte big-endian header (top bit: the record's last
// fragment; the other 31: the fragment's length) and that many bytes. The
// reader takes the bytes as they come, in any pieces, and hands out whole
// records; it never trusts a length further than the record limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace remote {

class Record_reader {
public:
    explicit Record_reader(size_t max_record) : max_record_(max_record) {}

    // Takes bytes of the stream. False when they break it (a record longer
    // than the limit): the connection is to be closed, and nothing more is
    // taken.
    bool take(const unsigned char* data, size_t size);
    // Moves the oldest whole record out; false when none is whole.
    bool next(std::vector<unsigned char>* record);
    bool has_record() const { return !whole_.empty(); }
    // True when a record has begun (a header byte came) and is not whole.
    bool mid_record() const { return begun_; }
    bool broken() const { return broken_; }

private:
    size_t max_record_;
    unsigned char header_[4] = {};
    size_t header_have_ = 0;
    uint32_t fragment_left_ = 0;
    bool in_fragment_ = false;
    bool last_fragment_ = false;
    bool begun_ = false;
    bool broken_ = false;
    std::vector<unsigned char> record_;
    std::deque<std::vector<unsigned char>> whole_;
};

}  // namespace remote
