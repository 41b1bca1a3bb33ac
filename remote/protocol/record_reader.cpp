/*
 * Cuts a byte stream into records by switching between two states: gathering a four-byte header
 * and copying that fragment's bytes. The position is kept in the members, so a piece may end
 * anywhere, even inside a header. Finished records wait in whole_ until next moves them out in
 * order.
 */
#include "remote/protocol/record_reader.h"

#include <algorithm>

namespace remote {

bool Record_reader::take(const unsigned char* data, size_t size)
{
    if (broken_)
        return false;
    while (size > 0) {
        if (!in_fragment_) {
            begun_ = true;
            const size_t n = std::min(size, sizeof header_ - header_have_);
            std::copy(data, data + n, header_ + header_have_);
            header_have_ += n;
            data += n;
            size -= n;
            if (header_have_ < sizeof header_)
                break;
            header_have_ = 0;
            // The bytes 80 00 00 05 mean a last fragment of 5 bytes; 00 00 00 05 means that more
            // fragments follow.
            const uint32_t word = uint32_t{header_[0]} << 24 | uint32_t{header_[1]} << 16 |
                                  uint32_t{header_[2]} << 8 | uint32_t{header_[3]};
            last_fragment_ = (word & 0x80000000u) != 0;
            fragment_left_ = word & 0x7FFFFFFFu;
            // The length is checked before a byte of it is kept.
            if (fragment_left_ > max_record_ - std::min(max_record_, record_.size())) {
                broken_ = true;
                record_.clear();
                record_.shrink_to_fit();
                return false;
            }
            in_fragment_ = true;
        }
        const size_t n = std::min<size_t>(size, fragment_left_);
        record_.insert(record_.end(), data, data + n);
        data += n;
        size -= n;
        fragment_left_ -= static_cast<uint32_t>(n);
        // Reached right after a header even when no input is left, so an empty last fragment (80
        // 00 00 00) completes its record at once.
        if (fragment_left_ == 0) {
            in_fragment_ = false;
            if (last_fragment_) {
                whole_.push_back(std::move(record_));
                record_.clear();
                begun_ = false;
            }
        }
    }
    return true;
}

bool Record_reader::next(std::vector<unsigned char>* record)
{
    if (whole_.empty())
        return false;
    *record = std::move(whole_.front());
    whole_.pop_front();
    return true;
}

}  // namespace remote
