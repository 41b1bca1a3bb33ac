// A small MAC on the board's ZE Rav buses for the tests (one MAC, port 0):
// it answers the chip's receive address cycles with the quadwords of queued
// frames and samples the chip's transmit cycles into frames. It is stepped
// once per ZE Rav cycle, after the cycle.
//
// In 32-bit mode it receives only: the chip marks a receive address cycle
// with rdyctl_4_l low, and each cycle carries four bytes on the low half.
//
// Timing: the chip presents a cycle to this MAC with portctl_l, which the
// MAC sees latched two cycles later; the data of a receive cycle must be
// latched at the pins three cycles after that, so the MAC drives it one
// step after it saw the select. A transmit cycle's data is latched one
// step after its select is seen, so the MAC samples it then.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "kernel/state/bus.h"

namespace zerav_test {

using Frame = std::vector<uint8_t>;

class Test_mac {
public:
    // Attaches to the buses named with the prefix ("" for the board's).
    explicit Test_mac(const std::string& bus_prefix = "", const std::string& name = "mac0")
    {
        const char* names[] = {"fdat_lo", "fdat_hi", "fbe_lo_l",  "fbe_hi_l", "sop",
                               "eop",     "rxfail",  "portctl_l", "fps",      "rdyctl_4_l"};
        for (int i = 0; i < COUNT; ++i) {
            clients_[i] = std::make_unique<Bus_client>();
            clients_[i]->init((name + "." + names[i] + "_client").c_str(), (bus_prefix + names[i]).c_str(),
                              0);
        }
    }

    // Byte order within a quadword, as the template's bit 5 says: set,
    // byte k is lane k; clear, bytes run from the top of each half
    // downwards (byte 0 in bits 31:24 of the low half).
    void set_lanes_low_first(bool on) { low_first_ = on; }
    int lane(size_t byte) const
    {
        const int k = static_cast<int>(byte);
        return low_first_ ? k : (k < 4 ? 3 - k : 11 - k);
    }

    // 32-bit mode: four bytes a cycle on fdat_lo and fbe_lo_l.
    void set_32bit(bool on) { m32_ = on; }
    // 32-bit mode with the chip's coded enables: fbe_lo_l carries the
    // number of bytes missing from the word (0-3) instead of a mask.
    void set_coded_enables(bool on) { coded_enables_ = on; }
    int bytes_per_cycle() const { return m32_ ? 4 : 8; }

    // Frames to receive, in order. A frame is delivered in the receive
    // requests the chip makes for it; a status quadword follows its last
    // quadword (bit 8 set: good), in the same request or in the chip's
    // status cycle; the next frame starts with the next request.
    void queue_frame(const Frame& f) { incoming_.push_back(f); }
    // Frames the chip transmitted, each from its sop to its eop.
    const std::vector<Frame>& sent() const { return sent_; }
    // The status quadword sent after each frame.
    void set_status_word(uint64_t w) { status_word_ = w; }
    // ATM cells in 32-bit mode end with two status words, this one second.
    void set_second_status_word(uint64_t w)
    {
        second_status_ = w;
        two_status_ = true;
    }
    // Transmit cycles outside a frame, or frames without sop.
    int protocol_errors() const { return protocol_errors_; }
    // Receive cycles answered while no frame was queued.
    int idle_answers() const { return idle_answers_; }

    // One ZE Rav cycle.
    void step()
    {
        const uint32_t portctl = clients_[PORTCTL]->bus_data() & 0xF;
        if (rx_seen_) {
            // A run of receive cycles is one request of the chip; a frame
            // that ended in it leaves the rest of the run empty.
            if (!in_run_)
                ended_in_run_ = false;
            in_run_ = true;
            drive_receive_quadword();
        } else {
            in_run_ = false;
        }
        if (tx_seen_)
            sample_transmit_quadword();
        if (m32_) {
            rx_seen_ = (clients_[RDYCTL_4]->bus_data() & 1) == 0;
            tx_seen_ = false;
        } else {
            rx_seen_ = portctl == 1;  // MAC0 RxSEL
            tx_seen_ = portctl == 0;  // MAC0 TxSEL
        }
    }

private:
    enum { FDAT_LO, FDAT_HI, FBE_LO, FBE_HI, SOP, EOP, RXFAIL, PORTCTL, FPS, RDYCTL_4, COUNT };

    void drive(int c, uint32_t v) { clients_[c]->drive(v); }

    void drive_receive_quadword()
    {
        uint64_t q = 0;
        const size_t width = static_cast<size_t>(bytes_per_cycle());
        uint32_t be = 0xFF, sop = 0, eop = 0;
        if (status_due_ > 0) {
            q = status_due_ == 2 || !two_status_ ? status_word_ : second_status_;
            --status_due_;
            ended_in_run_ = status_due_ == 0;
            be = 0;
        } else if (!ended_in_run_ && !incoming_.empty()) {
            const Frame& f = incoming_.front();
            const size_t n = std::min(width, f.size() - offset_);
            // A 32-bit cycle carries the bytes of one half, laid out as in
            // the low half of a quadword.
            for (size_t i = 0; i < n; ++i) {
                q |= uint64_t{f[offset_ + i]} << (8 * lane(i));
                be &= ~(1u << lane(i));  // active low
            }
            if (m32_ && coded_enables_)
                be = 0xF0 | static_cast<uint32_t>(4 - n);
            sop = offset_ == 0;
            offset_ += n;
            if (offset_ == f.size()) {
                eop = 1;
                offset_ = 0;
                incoming_.pop_front();
                status_due_ = m32_ && two_status_ ? 2 : 1;
            }
        } else if (!ended_in_run_) {
            ++idle_answers_;
        }
        drive(FDAT_LO, static_cast<uint32_t>(q));
        drive(FBE_LO, be & 0xF);
        if (!m32_) {  // the chip transmits on the high half in 32-bit mode
            drive(FDAT_HI, static_cast<uint32_t>(q >> 32));
            drive(FBE_HI, be >> 4);
        }
        drive(SOP, sop);
        drive(EOP, eop);
        drive(RXFAIL, 0);
    }

    void sample_transmit_quadword()
    {
        const uint64_t q = uint64_t{clients_[FDAT_HI]->bus_data()} << 32 | clients_[FDAT_LO]->bus_data();
        const uint32_t be = (clients_[FBE_HI]->bus_data() & 0xF) << 4 | (clients_[FBE_LO]->bus_data() & 0xF);
        const bool sop = clients_[SOP]->bus_data() & 1, eop = clients_[EOP]->bus_data() & 1;
        if (sop) {
            if (in_frame_)
                ++protocol_errors_;
            building_.clear();
            in_frame_ = true;
        } else if (!in_frame_) {
            ++protocol_errors_;
            return;
        }
        for (size_t i = 0; i < 8; ++i)
            if (!((be >> lane(i)) & 1))
                building_.push_back(static_cast<uint8_t>(q >> (8 * lane(i))));
        if (eop) {
            sent_.push_back(building_);
            in_frame_ = false;
        }
    }

    std::unique_ptr<Bus_client> clients_[COUNT];
    std::deque<Frame> incoming_;
    size_t offset_ = 0;
    bool in_run_ = false, ended_in_run_ = false;
    int status_due_ = 0;
    uint64_t status_word_ = 0x100, second_status_ = 0;
    bool two_status_ = false;
    bool m32_ = false, coded_enables_ = false;
    bool rx_seen_ = false, tx_seen_ = false;
    std::vector<Frame> sent_;
    Frame building_;
    bool in_frame_ = false;
    bool low_first_ = false;
    int protocol_errors_ = 0;
    int idle_answers_ = 0;
};

// Writes frames as a pcap file (Ethernet link type) for tshark.
inline bool write_pcap(const std::string& path, const std::vector<Frame>& frames)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    u32(0xA1B2C3D4u);
    u16(2);
    u16(4);
    u32(0);
    u32(0);
    u32(65535);
    u32(1);  // Ethernet
    uint32_t t = 0;
    for (const Frame& fr : frames) {
        u32(t++);
        u32(0);
        u32(static_cast<uint32_t>(fr.size()));
        u32(static_cast<uint32_t>(fr.size()));
        std::fwrite(fr.data(), 1, fr.size(), f);
    }
    return std::fclose(f) == 0;
}

}  // namespace zerav_test
