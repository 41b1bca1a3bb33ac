// The driver's records: one per board, one per channel device.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "driver/driver.h"
#include "driver/hal.h"

namespace qnvdrv {

constexpr uint32_t status_block_words = 55;  // 220 bytes
// Status block word indexes.
constexpr int sb_bus = 0, sb_slot = 1, sb_interrupts = 2, sb_doorbells = 3, sb_dispatched = 4, sb_reads = 5,
              sb_writes = 6;
constexpr int sb_queue(int q, int word)
{
    return 7 + 6 * q + word;
}
// Queue record words.
constexpr int qr_waiting = 0, qr_received = 1, qr_partial = 2, qr_zero_length = 3, qr_oversize = 4,
              qr_read_mode = 5;

// Reads report the part of a message that does not end in them as partial
// unless a caller asks otherwise.
constexpr uint32_t default_read_mode = status_buffer_overflow;

struct Slot_holder {
    bool held = false;
    Client process;
    uint64_t file = 0;  // the handle that took the slot
};

class Channel_device {
public:
    uint32_t channel = 0;
    uint32_t board_number = 0;
    std::string device_name;  // \Device\QNVCARDbc
    std::string link_name;    // \DosDevices\QNVCARDbc
    Board* board = nullptr;
    Slot_holder reader, writer;
};

struct Queue_list {
    std::mutex lock;
    std::deque<std::shared_ptr<Request>> list;
    uint32_t count = 0;
};

struct Transfer_state {
    uint32_t state_copy = 0;
    uint32_t buffer_offset = 0;
    uint32_t request_offset = 0;
    bool piece_sent = false;
};

struct Board {
    uint32_t number = 0;
    uint32_t bus = 0, slot = 0;
    std::string registry_path;
    bool windows_mapped = false;
    uint32_t address_space = 0;
    std::atomic<bool> interrupt_connected{false};
    std::atomic<int> irq_fd{-1};
    uint32_t vector = 0, level = 0, affinity = 0;
    std::mutex dispatch_mutex;
    uint32_t shared_window_length = 0;
    uint8_t config[256] = {};
    std::atomic<uint32_t> status_block[status_block_words];
    uint32_t control_block = 0;  // offset in the shared window
    uint32_t test_word = 0;
    uint32_t host_waiting_copy = 0;
    std::mutex board_lock;
    std::mutex shared_area_lock;
    uint32_t buffers[8] = {};  // offsets in the shared window
    Queue_list lists[8];
    Transfer_state xfer[8];
    uint32_t data_mask = 0;
    uint32_t bit_bucket_mask = 0;
    uint32_t discard_mask = 0;
    bool new_request[8] = {};
    uint32_t open_count = 0;
    std::unique_ptr<Window> shared, regs;
    uint32_t doorbell = 0x60;
    std::atomic<uint32_t> state{board_online};
    // Chip resets so far. A reset ends the requests that wait, but a
    // program between two requests has none waiting and would never learn
    // that the board restarted; a handle whose count is behind is told on
    // its next read or write instead.
    std::atomic<uint64_t> chip_resets{0};
    Channel_device* devices[4] = {};
    std::mutex interrupt_lock;  // the interrupt object's synchronisation

    // The completion thread: interrupts, queued service passes, the pulse timer.
    int wake_fd = -1;
    int timer_fd = -1;
    std::atomic<bool> dpc_queued{false};
    std::atomic<bool> stop{false};
    std::thread worker;

    Board()
    {
        for (auto& w : status_block)
            w.store(0, std::memory_order_relaxed);
    }
    uint32_t sb(int i) const { return status_block[i].load(std::memory_order_relaxed); }
    void sb_add(int i) { status_block[i].fetch_add(1, std::memory_order_relaxed); }
    void sb_set(int i, uint32_t v) { status_block[i].store(v, std::memory_order_relaxed); }
};

}  // namespace qnvdrv
