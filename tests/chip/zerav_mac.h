// A small MAC on the board's ZE Rav buses for the tests (64-bit mode, one
// MAC, port 0): it answers the chip's receive address cycles with the
// quadwords of queued frames and samples the chip's transmit cycles into
// frames. It is stepped once per ZE Rav cycle, after the cycle.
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

#include "kernel/bus.h"

namespace zerav_test {

using Frame = std::vector<uint8_t>;

class Test_mac {
public:
    // Attaches to the buses named with the prefix ("" for the board's).
    explicit Test_mac(const std::string& bus_prefix = "", const std::string& name = "mac0")
    {
        const char* names[] = {"fdat_lo", "fdat_hi", "fbe_lo_l", "fbe_hi_l", "sop",
                               "eop",     "rxfail",  "portctl_l", "fps"};
        for (int i = 0; i < COUNT; ++i) {
            clients_[i] = std::make_unique<Bus_client>();
            clients_[i]->init((name + "." + names[i] + "_client").c_str(),
                              (bus_prefix + names[i]).c_str(), 0);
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

    // Frames to receive, in order. A frame is delivered in the receive
    // requests the chip makes for it; a status quadword follows its last
    // quadword (bit 8 set: good), in the same request or in the chip's
    // status cycle; the next frame starts with the next request.
    void queue_frame(const Frame& f) { incoming_.push_back(f); }
    // Frames the chip transmitted, each from its sop to its eop.
    const std::vector<Frame>& sent() const { return sent_; }
    // The status quadword sent after each frame.
    void set_status_word(uint64_t w) { status_word_ = w; }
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
        rx_seen_ = portctl == 1;  // MAC0 RxSEL
        tx_seen_ = portctl == 0;  // MAC0 TxSEL
    }

private:
    enum { FDAT_LO, FDAT_HI, FBE_LO, FBE_HI, SOP, EOP, RXFAIL, PORTCTL, FPS, COUNT };

    void drive(int c, uint32_t v) { clients_[c]->drive(v); }

    void drive_receive_quadword()
    {
        uint64_t q = 0;
        uint32_t be = 0xFF, sop = 0, eop = 0;
        if (status_due_) {
            q = status_word_;
            status_due_ = false;
            ended_in_run_ = true;
            be = 0;
        } else if (!ended_in_run_ && !incoming_.empty()) {
            const Frame& f = incoming_.front();
            const size_t n = std::min<size_t>(8, f.size() - offset_);
            for (size_t i = 0; i < n; ++i) {
                q |= uint64_t{f[offset_ + i]} << (8 * lane(i));
                be &= ~(1u << lane(i));  // active low
            }
            sop = offset_ == 0;
            offset_ += n;
            if (offset_ == f.size()) {
                eop = 1;
                offset_ = 0;
                incoming_.pop_front();
                status_due_ = true;
            }
        } else if (!ended_in_run_) {
            ++idle_answers_;
        }
        drive(FDAT_LO, static_cast<uint32_t>(q));
        drive(FDAT_HI, static_cast<uint32_t>(q >> 32));
        drive(FBE_LO, be & 0xF);
        drive(FBE_HI, be >> 4);
        drive(SOP, sop);
        drive(EOP, eop);
        drive(RXFAIL, 0);
    }

    void sample_transmit_quadword()
    {
        const uint64_t q = uint64_t{clients_[FDAT_HI]->bus_data()} << 32 |
                           clients_[FDAT_LO]->bus_data();
        const uint32_t be =
            (clients_[FBE_HI]->bus_data() & 0xF) << 4 | (clients_[FBE_LO]->bus_data() & 0xF);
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
    bool status_due_ = false;
    bool in_run_ = false, ended_in_run_ = false;
    uint64_t status_word_ = 0x100;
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
