/*
 * Parses a byte stream into commands and answers with text lines, keeping a received block, an
 * image and up to four flash banks between commands. feed() appends bytes and step() consumes
 * whatever is whole, answering text commands itself and passing binary ones to run(). A load goes
 * through DATA, then INFL to unpack the received block into the image, then WRIT to copy a range
 * of the image to a bank. One mutex covers this state and is held while the reply and watch
 * callbacks run, so these must not call the agent's locking methods.
 */
#include "driver/board/flash_agent.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <new>

namespace qnvboard {

namespace {

constexpr char greeting[] = "QNV boot monitor flash agent\n";
constexpr size_t longest_line = 256;  // a text command longer than this is not one
constexpr uint32_t stat_step = 0x10000;

uint32_t le(const std::vector<uint8_t>& v, size_t at)
{
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

// Argument words of a command; 0 for one that is a text line.
size_t words_of(const std::string& op)
{
    if (op == "DATA")
        return 2;
    if (op == "INFL" || op == "FILL")
        return 3;
    if (op == "WRIT")
        return 4;
    // Zero covers unknown names too, so step() reads those up to a line feed.
    return 0;
}

bool fits(uint32_t offset, uint32_t length, size_t size)
{
    // Subtracting keeps the test from wrapping: offset 4 with length 0xFFFFFFFF would add up to 3,
    // but the length is compared with size - 4.
    return offset <= size && length <= size - offset;
}

}  // namespace

Flash_agent::Flash_agent(const Flash_geometry& geometry) : geometry_(geometry) {}

void Flash_agent::set_watch(Watch watch)
{
    std::lock_guard<std::mutex> lk(m_);
    watch_ = std::move(watch);
}

void Flash_agent::feed(const uint8_t* data, size_t n, const Reply& reply)
{
    std::lock_guard<std::mutex> lk(m_);
    in_.insert(in_.end(), data, data + n);
    step(reply);
}

void Flash_agent::reset()
{
    std::lock_guard<std::mutex> lk(m_);
    in_.clear();
    // With the received block gone, an INFL after a reset needs a new DATA first.
    received_.clear();
    receiving_ = 0;
    expect_lf_ = false;
    image_.clear();
}

bool Flash_agent::idle() const
{
    std::lock_guard<std::mutex> lk(m_);
    // expect_lf_ counts as busy because DATA's okda reply waits for that last byte.
    return in_.empty() && receiving_ == 0 && !expect_lf_;
}

std::vector<uint8_t> Flash_agent::read_flash(int b, uint32_t offset, uint32_t count) const
{
    std::lock_guard<std::mutex> lk(m_);
    // The offset test keeps the subtraction below from wrapping. In a 0x200000-byte bank, offset
    // 0x1FFFF0 with count 0x20 gives 0x10 bytes.
    if (b < 0 || b > 3 || geometry_.codes[size_t(b)] == 0 || offset >= geometry_.bank_size)
        return {};
    count = std::min(count, geometry_.bank_size - offset);
    const std::vector<uint8_t>& f = flash_[size_t(b)];
    if (f.empty())
        return std::vector<uint8_t>(count, 0xFF);
    return std::vector<uint8_t>(f.begin() + offset, f.begin() + offset + count);
}

uint8_t* Flash_agent::image()
{
    if (image_.empty() && !image_.make(image_size))
        throw std::bad_alloc();
    return image_.data();
}

std::vector<uint8_t>& Flash_agent::bank(int b)
{
    std::vector<uint8_t>& f = flash_[size_t(b)];
    // Erased flash reads as ones, so the first write must leave 0xFF around its own range.
    if (f.empty())
        f.assign(geometry_.bank_size, 0xFF);
    return f;
}

uint32_t Flash_agent::mode_bank_size(bool mode32) const
{
    // The bank size flashtool counts its progress in: the default bank
    // size, doubled in 32-bit mode on a 16-bit flash, halved the other way.
    uint32_t size = uint32_t(geometry_.unit) * uint32_t(geometry_.width) * 8192;
    // Unit 8 and width 16 give 8 x 16 x 8192 = 0x100000, which 32-bit mode makes 0x200000.
    if (mode32 && geometry_.width == 16)
        size *= 2;
    if (!mode32 && geometry_.width == 32)
        size /= 2;
    return size;
}

// Each turn takes data bytes, waits for the byte after them, or looks for a command. A break means
// more bytes are needed; those from at onward stay in in_ for the next feed().
void Flash_agent::step(const Reply& reply)
{
    size_t at = 0;  // bytes of in_ used up
    for (;;) {
        if (receiving_ > 0) {
            // One feed may hold part of the data or run on into the next command, so only the
            // data's share is taken.
            size_t take = std::min<size_t>(receiving_, in_.size() - at);
            received_.insert(received_.end(), in_.begin() + long(at), in_.begin() + long(at + take));
            at += take;
            receiving_ -= uint32_t(take);
            if (receiving_ > 0)
                break;
            expect_lf_ = true;
        }
        if (expect_lf_) {
            if (at == in_.size())
                break;
            ++at;  // the line feed after the data
            expect_lf_ = false;
            // An empty block has CRC 0, so a DATA of length 0 ends in "okda 00000000".
            uint32_t crc = uint32_t(crc32(0L, received_.data(), uInt(received_.size())));
            if (watch_.data)
                watch_.data(received_, crc);
            char b[32];
            std::snprintf(b, sizeof b, "okda %08X\n", crc);
            reply(b);
            continue;
        }
        while (at < in_.size() && (in_[at] == '\n' || in_[at] == '\r'))
            ++at;
        if (in_.size() - at < 4)
            break;
        std::string op(in_.begin() + long(at), in_.begin() + long(at + 4));
        size_t words = words_of(op);
        if (words == 0) {
            auto begin = in_.begin() + long(at);
            auto lf = std::find(begin, in_.end(), uint8_t('\n'));
            if (lf == in_.end()) {
                // Up to 256 bytes may still become a line; past that they are dropped, so in_
                // cannot grow without end.
                if (in_.size() - at <= longest_line)
                    break;
                // No line feed in sight: what came is no command.
                at = in_.size();
                reply("*unknown command\n");
                continue;
            }
            // Only the first four characters name the command; the rest of the line is skipped.
            at = size_t(lf - in_.begin()) + 1;
            if (watch_.command)
                watch_.command({op, {}});
            if (op == "HELO") {
                reply(greeting);
            } else if (op == "INFO") {
                reply("*agent: reading the flash parts\n");
                char b[64];
                const auto& c = geometry_.codes;
                std::snprintf(b, sizeof b, "okin %08X %02X %X %02X %02X %02X %02X\n", geometry_.cpu_revision,
                              geometry_.width, geometry_.unit, c[0], c[1], c[2], c[3]);
                reply(b);
            } else {
                reply("*unknown command\n");
            }
            continue;
        }
        // WRIT takes 4 + 16 + 1 = 21 bytes. Its binary words may contain a line feed's value, so
        // the length marks the end, not a search.
        size_t need = 4 + 4 * words + 1;
        if (in_.size() - at < need)
            break;
        Command c{op, {}};
        for (size_t i = 0; i < words; ++i)
            c.words.push_back(le(in_, at + 4 + 4 * i));
        at += need;
        if (watch_.command)
            watch_.command(c);
        run(c, reply);
    }
    in_.erase(in_.begin(), in_.begin() + long(at));
}

void Flash_agent::run(const Command& c, const Reply& reply)
{
    const std::vector<uint32_t>& w = c.words;
    if (c.op == "DATA") {
        if (w[1] > receive_size) {
            reply("bad data length\n");
            return;
        }
        received_.clear();
        receiving_ = w[1];
        reply("ok\n");
        // step() enters its data state only for a count above 0, so an empty load starts the wait
        // for the line feed here.
        if (receiving_ == 0)
            expect_lf_ = true;
    } else if (c.op == "INFL") {
        // The length must match the last DATA. w[2] is the place in the image, and keeping it
        // below image_size leaves at least one byte of room.
        if (w[1] != received_.size() || w[2] >= image_size) {
            reply("bad inflate\n");
            return;
        }
        uint8_t* img = image();
        uLongf n = uLongf(image_size - w[2]);
        // n goes in as the room left, which uncompress does not write beyond. A failure can still
        // leave part of the image changed.
        int z = uncompress(img + w[2], &n, received_.data(), uLong(received_.size()));
        reply(z == Z_OK ? "okin\n" : "bad inflate\n");
    } else if (c.op == "FILL") {
        if (!fits(w[0], w[1], image_size)) {
            reply("bad fill\n");
            return;
        }
        uint8_t* img = image();
        std::fill(img + w[0], img + w[0] + w[1], 0);
        reply("okfi\n");
    } else if (c.op == "WRIT") {
        const uint32_t start = w[0], len = w[1];
        // The top two bits pick the bank, so 0x40000000 is bank 1 and b is a valid index.
        const int b = int(w[2] >> 30);
        // start is an offset in the image and in the bank alike, so the range must fit both.
        if (geometry_.codes[size_t(b)] == 0 || !fits(start, len, geometry_.bank_size) ||
            !fits(start, len, image_size)) {
            reply("bad write\n");
            return;
        }
        const uint64_t base = uint64_t(b) * mode_bank_size(w[3] != 0);
        // A length of 0x18000 from 0 in bank 0 reports 00010000, then 00018000; a length of 0
        // reports nothing.
        for (uint32_t done = 0; done < len; done += stat_step) {  // where it has got to
            char s[32];
            std::snprintf(s, sizeof s, "stat %08X\n",
                          uint32_t(base + start + std::min(done + stat_step, len)));
            reply(s);
        }
        const uint8_t* img = image();
        std::copy(img + start, img + start + len, bank(b).begin() + start);
        reply("okwr\n");
    }
}

void Flash_agent_program::on_message(qnvdrv::Chip_channel& ch, const std::vector<uint8_t>& m)
{
    // Messages are joined into one stream, so a command may span several. feed() does not keep the
    // lambda, so holding ch by reference is enough.
    agent_->feed(m.data(), m.size(), [&ch](const std::string& s) { ch.send(s); });
}

}  // namespace qnvboard
