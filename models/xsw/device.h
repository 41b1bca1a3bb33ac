// The switch device at register-transfer level: a CSR block, eight input
// segments with sixteen virtual queues each, eight output ports with
// sixteen descriptor FIFOs each, a ready-status poller and two ring
// channels. Every unit computes next values from current ones; the device
// clocks them all at the start of the next cycle.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "models/xsw/regs.h"

namespace xsw {

class Device;
class System;

// Where the device's messages go. cycle_prefix asks for the "fbus:N> "
// prefix, which only the host knows. The default sink discards them.
using Message_sink = void (*)(const char* text, bool cycle_prefix);
void set_message_sink(Message_sink sink);
void message(bool cycle_prefix, const char* format, ...) __attribute__((format(printf, 2, 3)));

class Csr {
public:
    explicit Csr(Device& dev);
    void evaluate();
    // The byte a ring channel's read command returns for channel 1 or 0.
    uint32_t read(int channel) const;

    uint32_t poll_mode() const { return mode() & 3; }
    bool enable() const { return (mode() >> 6) & 1; }
    uint32_t poll_block() const { return poll_control() & 3; }
    bool poll_master() const { return (poll_control() >> 7) & 1; }
    uint32_t low_port() const { return port_select() & 3; }
    uint32_t high_port() const { return 4 + ((port_select() >> 4) & 3); }
    uint32_t share_mode(int port) const { return port_mode[port]() & 3; }
    uint32_t threshold_low_queues() const { return (thresholds() >> 4) & 7; }
    uint32_t threshold_other_queues() const { return thresholds() & 3; }

    Clocked_reg read_pointer[2];  // [1] for ring channel 1, [0] for ring channel 0
    Clocked_reg port_mode[8];
    Clocked_reg segment_gate, mode, poll_control, port_select, status, thresholds;
    Clocked_reg write_strobe, conflict, address_latch;
    // The slave flag of the chip link that carries each port's lane.
    bool slave_flag[8] = {};

private:
    void perform_write(uint32_t a, uint32_t d);
    Device& dev_;
};

struct Vq_status {
    Clocked_reg state, cell_count, dest_port;
    Byte_fifo descriptors{8};
};

struct Vq_store {
    uint32_t slots = 0;  // 8 for queues 0 and 1, else 4
    uint16_t words[8][8] = {};
    uint8_t length[8] = {};
    Clocked_reg write_enable, alignment, write_state, write_slot, write_word;
    Clocked_reg read_state, read_slot, read_word, low_byte_out;
    uint32_t output_byte(uint32_t phase) const
    {
        const uint16_t w = words[read_slot()][read_word()];
        return phase ? (w >> 8) & 0xFF : low_byte_out();
    }
};

struct Port_grant {
    Clocked_reg granted, queue, reading, descriptor;
};

class Input_segment {
public:
    Input_segment(Device& dev, int number);
    void evaluate();
    // This segment's entry in the device's rotating poll word.
    uint32_t poll_contribution() const { return poll_status() | (poll_state() == 2 ? 0x1000u : 0u); }
    // Bit q set while virtual queue q is empty (state 0), for q in 0..15.
    uint32_t idle_mask() const;
    bool any_overflow() const;

    Clocked_reg csr_state, write_request, write_byte;
    Clocked_reg data, data_d1, data_d2, idle, start, end;
    Clocked_reg cell_state, body_count, end_seen, flag6, flag5, flag4, queue_number, route_byte;
    Clocked_reg announce, poll_counter, poll_state, busy, poll_status;
    Vq_status vq[16];
    Vq_store store[16];
    Port_grant grant[8];

private:
    void evaluate_vq_status(int q);
    void evaluate_store(int q);
    void evaluate_grant(int j);
    Device& dev_;
    int number_;
    int8_t serving_grant_[16] = {};
};

class Output_port {
public:
    Output_port(Device& dev, int number);
    void evaluate();
    void reset_fifos();
    // The offer that an input segment's port grant asks for.
    bool offer(int segment, uint32_t* entry);

    // Values the link adaptors read.
    uint32_t data_byte() const { return data_out(); }
    uint32_t byte_enable() const { return byte_enable_out(); }
    bool start_flag_value() const { return start_flag_; }
    bool end_flag_value() const { return end_flag_; }
    uint32_t port_number() const;
    uint32_t port_select_value() const;

    Clocked_reg pending, pending_entry, started, granted_segment_reg, transmit_state;
    Clocked_reg current_descriptor, descriptor_input, current_fifo, grant_phase;
    Clocked_reg selected_fifo, head_entry, in_flight, last_served_a, last_served_b;
    Clocked_reg group_toggle, selection, byte_counter, gap_counter, gap_flag, active;
    Clocked_reg output_state, data_out, byte_enable_out, slave_drive_enable, slave_ready, hold;
    Clocked_reg data_in, sent_descriptor, sent_fifo;
    Byte_fifo descriptor_fifo[16];
    Byte_fifo transmit_fifo{16};

private:
    bool slave() const;
    bool start_condition() const;
    void evaluate_master_output(bool f);
    void evaluate_slave_output(bool f);
    void push_served_byte();
    uint32_t store_byte(int segment, int queue) const;
    Device& dev_;
    int number_;
    // Plain values of the port's own evaluation; granted_segment_ is also
    // written by the offering segment.
    uint32_t granted_segment_ = 0;
    uint32_t found_a_ = 0, found_b_ = 8;
    uint32_t capture_fifo_ = 0, capture_entry_ = 0;
    int sending_segment_ = 0, sending_queue_ = -1;
    bool start_flag_ = false, end_flag_ = false;
};

class Ready_poller {
public:
    explicit Ready_poller(Device& dev);
    void evaluate();
    uint32_t strobes() const;
    // The 32-bit ready mask of output port p.
    uint32_t ready_mask(int port) const;
    // What this device puts into the shared poll sequence this cycle.
    uint32_t contribution() const;

    Clocked_reg poll_counter, sequence, sample, status_new, new_mask;
    Clocked_reg v[32], w[8];
    // Entry a = 32 * port + bit: a plain entry (2-bit state) or, when
    // a & 7 is 0, a lead entry (4-bit state) that follows shared pairs.
    Clocked_reg entry[256];

private:
    bool start_condition() const;
    bool entry_ready(int a) const;
    void evaluate_entry(int a);
    Device& dev_;
    struct Port_view {
        int sending_fifo = -1;  // the FIFO the port sends from, -1 when none
        bool cell_end = false;
        uint32_t share_mode = 0;
    };
    Port_view port_view_[8];
};

class Ring_channel {
public:
    Ring_channel(Device& dev, int index);
    void evaluate();

    Clocked_reg output_byte, output_valid, data_in, command_in, command_d1, command_d2;
    Clocked_reg state, previous_state;
    Byte_fifo receive{16};
    uint32_t last_forwarded = 0;
    // The byte this channel passes along the ring in this cycle.
    bool ring_valid = false;
    uint32_t ring_byte = 0;

private:
    Device& dev_;
    int index_;
};

class Device {
public:
    // slave_flags: whether the chip link carrying each output port's lane
    // is a slave link.
    Device(System& sys, int number, const bool (&slave_flags)[8]);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    void reset();
    void clock();
    void evaluate();
    int number() const { return number_; }
    System& system() const { return sys_; }

    std::vector<Clocked_reg*> registers;
    Csr csr;
    std::unique_ptr<Input_segment> segment[8];
    std::unique_ptr<Output_port> port[8];
    Ring_channel ring1, ring0;
    Ready_poller poller;
    Clocked_reg phase, slot_counter, poll_word;

private:
    System& sys_;
    int number_;
};

// The devices of one simulated system.
class System {
public:
    explicit System(int devices, const std::vector<bool>& link_slave);
    int size() const { return static_cast<int>(devices_.size()); }
    Device& device(int d) { return *devices_[d]; }
    const Device& device(int d) const { return *devices_[d]; }
    // One fbus cycle's work of the devices before the chips run: clock,
    // evaluate, forward the ring bytes.
    void step();

private:
    std::vector<std::unique_ptr<Device>> devices_;
};

}  // namespace xsw
