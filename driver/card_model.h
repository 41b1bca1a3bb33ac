// A model of the board as the driver sees it: PCI configuration space with
// our vendor and device ids, a register window with the doorbell, a shared
// memory window whose top holds the channel buffers and the control block,
// an eventfd as the interrupt line, and the chip's side of the channel
// protocol, whose per-channel programs play what the board runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/hal.h"

namespace qnvdrv {

constexpr uint16_t card_vendor_id = 0x5156;
constexpr uint16_t card_device_id = 0x7700;
constexpr uint32_t cookie_ready = 0x42435830;  // "BCX0"
constexpr uint32_t doorbell_offset = 0x60;
constexpr uint32_t doorbell_host = 0x80000000u;  // chip to host
constexpr uint32_t doorbell_chip = 0x40000000u;  // host to chip
constexpr uint32_t window_reserve = 0x800000;    // unmapped part of the shared range
constexpr uint32_t reset_register = 0x7C;

// Offsets of the shared area from the top E of the mapped window.
constexpr uint32_t area_buffers = 1068;  // E - 1068 + 128q: buffer of queue q
constexpr uint32_t area_control = 44;    // E - 44 + 4q: state word of queue q
constexpr uint32_t area_host_waiting = 12;
constexpr uint32_t area_chip_waiting = 8;
constexpr uint32_t area_cookie = 4;

class Card_model;

// The board's end of one channel, as a program on the chip sees it.
class Chip_channel {
public:
    int number() const { return number_; }
    // Queues a message to the host; it leaves in pieces of at most 128
    // bytes as the host empties the buffer.
    void send(const std::vector<uint8_t>& message);
    void send(const void* data, size_t n);
    void send(const std::string& text) { send(text.data(), text.size()); }
    // Messages queued and not yet wholly taken by the host.
    size_t outgoing() const;

private:
    friend class Card_model;
    Card_model* card_ = nullptr;
    int number_ = 0;
};

// What the board runs on one channel. Called on the chip's thread.
class Channel_program {
public:
    virtual ~Channel_program() = default;
    // A whole message from the host.
    virtual void on_message(Chip_channel& ch, const std::vector<uint8_t>& message) = 0;
    // The chip was reset: everything in flight is gone.
    virtual void on_reset(Chip_channel&) {}
};

// Sends every message back as it came.
class Echo_program : public Channel_program {
public:
    void on_message(Chip_channel& ch, const std::vector<uint8_t>& message) override { ch.send(message); }
};

class Card_model {
public:
    // mapped: the mapped part E of the shared window (the whole range is
    // E + 8 MiB); vector: the interrupt vector the card asserts.
    explicit Card_model(uint32_t mapped = 0x10000, uint32_t vector = 16);
    ~Card_model();
    Card_model(const Card_model&) = delete;
    Card_model& operator=(const Card_model&) = delete;

    void set_program(int channel, std::shared_ptr<Channel_program> program);
    Chip_channel& channel(int c) { return channels_[c]; }

    // Addresses the machine gave the two windows.
    void assign(uint64_t registers, uint64_t shared);
    uint64_t register_address() const { return reg_address_; }
    uint64_t shared_address() const { return shared_address_; }
    uint32_t mapped() const { return mapped_; }
    uint32_t vector() const { return vector_; }

    // Configuration space.
    uint32_t config_read(uint8_t* buf, uint32_t len);
    uint32_t config_write(uint32_t offset, const uint8_t* buf, uint32_t len);

    // Window accesses (which: 0 registers, 1 shared). All ones while the
    // card does not decode its memory.
    uint32_t read32(int which, uint32_t offset);
    void write32(int which, uint32_t offset, uint32_t value);
    uint8_t read8(int which, uint32_t offset);
    void write8(int which, uint32_t offset, uint8_t value);
    void read_bytes(int which, uint32_t offset, uint8_t* to, uint32_t n);
    void write_bytes(int which, uint32_t offset, const uint8_t* from, uint32_t n);

    int interrupt_fd() const { return irq_fd_; }

    // Faults and observations for tests.
    void lose_cookie();         // the program on the chip stops
    void lose_configuration();  // memory stops answering, as after a reset the host did not make
    void write_cookie();        // the program comes back by itself
    void set_boot_delay(std::chrono::milliseconds d);
    void fail_reset_writes(bool on);
    void fail_config_restores(int count);  // the next count header writes write nothing
    void hold(bool on);                    // the chip stops looking at its queues
    void limit_pieces(int n);              // only n more pieces to the host (< 0: no limit)
    uint32_t last_reset_value() const;
    int resets() const;
    // Buffer-state words the chip found in queue q's buffer, in order.
    std::vector<uint32_t> pieces_taken(int queue) const;
    uint32_t doorbell_rings() const { return rings_.load(); }
    // Doorbell value and masks as the card holds them.
    uint32_t shared_word(uint32_t offset_from_top);

private:
    friend class Chip_channel;
    struct Outgoing {
        std::vector<uint8_t> data;
        size_t sent = 0;
    };

    void run();
    bool pass();  // one look at the queues; true when it did something
    void raise_interrupt_locked();
    void boot_locked();
    bool decoding_locked() const;
    uint32_t area(uint32_t from_top) const { return mapped_ - from_top; }
    uint32_t get32_locked(uint32_t off) const;
    void put32_locked(uint32_t off, uint32_t v);

    const uint32_t mapped_;
    const uint32_t vector_;
    uint64_t reg_address_ = 0, shared_address_ = 0;

    // Card memory and registers, guarded by mem_.
    mutable std::mutex mem_;
    std::vector<uint8_t> config_;
    std::vector<uint8_t> shared_;
    uint32_t doorbell_ = 0;
    bool decoding_ = true;
    bool booted_ = true;
    std::chrono::steady_clock::time_point boot_at_{};
    std::chrono::milliseconds boot_delay_{0};
    bool fail_reset_ = false;
    int fail_restores_ = 0;
    uint32_t reset_value_ = 0;
    int resets_ = 0;
    std::vector<std::vector<uint32_t>> pieces_;
    std::atomic<uint32_t> rings_{0};

    // The chip's queues, guarded by eng_.
    mutable std::mutex eng_;
    std::condition_variable wake_;
    bool rung_ = false;
    bool stop_ = false;
    bool held_ = false;
    int piece_budget_ = -1;
    Chip_channel channels_[4];
    std::shared_ptr<Channel_program> programs_[4];
    std::deque<Outgoing> out_[4];
    std::vector<uint8_t> partial_[4];
    uint64_t epoch_ = 0;  // raised by every reset; stale deliveries are dropped

    int irq_fd_ = -1;
    std::thread thread_;
};

// The machine: PCI buses with card models in some slots.
class Model_machine : public Hal {
public:
    explicit Model_machine(uint32_t buses = 1) : buses_(buses) {}
    // Puts a card in a slot; returns it.
    Card_model& add_card(uint32_t bus, uint32_t slot, uint32_t mapped = 0x10000);
    Card_model* card(uint32_t bus, uint32_t slot);
    void fail_assign(bool on) { fail_assign_ = on; }
    void fail_interrupts(bool on) { fail_interrupts_ = on; }
    void fail_mapping(bool on) { fail_mapping_ = on; }
    int claims() const { return claims_; }

    uint32_t get_bus_data(uint32_t bus, uint32_t slot, uint8_t* buf, uint32_t len) override;
    uint32_t set_bus_data(uint32_t bus, uint32_t slot, const uint8_t* buf, uint32_t len) override;
    uint32_t set_bus_data_by_offset(uint32_t bus, uint32_t slot, const uint8_t* buf, uint32_t offset,
                                    uint32_t len) override;
    uint32_t assign_slot_resources(uint32_t bus, uint32_t slot, std::vector<Resource>& out) override;
    std::unique_ptr<Window> map(uint64_t bus_address, uint32_t length) override;
    int connect_interrupt(uint32_t vector) override;
    void disconnect_interrupt(uint32_t vector) override;
    void release_resources() override { claims_ = 0; }

private:
    struct Slot {
        uint32_t bus, slot;
        std::unique_ptr<Card_model> card;
    };
    uint32_t buses_;
    std::vector<Slot> slots_;
    bool fail_assign_ = false, fail_interrupts_ = false, fail_mapping_ = false;
    int claims_ = 0;
};

}  // namespace qnvdrv
