// Device controls, the status block, the cookie, the chip reset through the
// configuration space, the re-initialisation of the configuration header
// and the pulse check.
#include <cstring>

#include "driver/board.h"
#include "driver/card_model.h"
#include "driver/driver.h"

namespace qnvdrv {

namespace {

// Carries out device controls on a board and moves the board offline and online around a chip
// reset or a lost configuration. device_control_dispatch handles most codes itself and passes a
// reset to reset_chip. reset_chip and defibrilate both set the board offline, cancel its requests,
// clear the status block and write the saved configuration back, then go online only if
// cookie_is_valid agrees. cookie_is_valid itself starts defibrilate when the cookie word reads all
// ones. pulse_check repeats that check as long as the board has open handles, and a board that
// fails it goes offline.
constexpr uint32_t default_reset_value = 0xFFFFBFFFu;
constexpr uint32_t read_mode_overflow = 4096;
constexpr int restore_tries = 50;
constexpr uint8_t major_device_control = 14;

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool Driver::privileged(const Request& r) const
{
    return r.process.uid == 0 || r.process.uid == o_.owner_uid;
}

// Runs one request and returns its final status, or status_pending when cancellation got there
// first and the request is no longer this routine's to complete. Output overwrites the input in
// r.buffer, so input words are read before anything is stored there.
uint32_t Driver::device_control_dispatch(Channel_device& d, Request& r)
{
    if (!unset_cancel_routine(r))
        return status_pending;  // its cancel routine completes it
    Board& b = *d.board;
    const uint32_t in_len = r.length;
    const uint8_t* in = r.buffer.data();
    r.information = 0;
    switch (r.code) {
    case IOCTL_QNVCARD_GET_STATUS: {
        if (r.out_length < QNVCARD_STATUS_BLOCK_SIZE)
            return status_invalid_buffer_size;
        // The waiting counts are brought into the block only now, each under its own list lock, so
        // the eight values need not belong to the same instant.
        for (int q = 0; q < 8; ++q) {
            std::lock_guard<std::mutex> ll(b.lists[q].lock);
            b.sb_set(sb_queue(q, qr_waiting), b.lists[q].count);
        }
        for (uint32_t i = 0; i < status_block_words; ++i)
            put_le32(r.buffer.data() + 4 * i, b.sb(int(i)));
        r.information = QNVCARD_STATUS_BLOCK_SIZE;
        return status_success;
    }
    case IOCTL_QNVCARD_RESET: {
        if (!privileged(r))
            return status_access_denied;
        // An input of any length other than 4 is not an error; it selects the default value.
        uint32_t value = in_len == 4 ? le32(in) : default_reset_value;
        uint32_t status = reset_chip(b, value);
        r.file->resets_told_ = b.chip_resets.load();  // the handle that asked knows
        return status;
    }
    case IOCTL_QNVCARD_CLEAR_STATUS: init_card_status(b); return status_success;
    case IOCTL_QNVCARD_SET_READ_MODE: {
        if (in_len < 4)
            return status_invalid_buffer_size;
        uint32_t v = le32(in);
        // Queues come in pairs, read at 2 * channel and write right after it, so channel 3 has its
        // read mode in queue 6. The mode is stored as the status a partial read is to end with.
        int q = int(2 * d.channel);
        if (v == 0)
            b.sb_set(sb_queue(q, qr_read_mode), status_success);
        else if (v == read_mode_overflow)
            b.sb_set(sb_queue(q, qr_read_mode), status_buffer_overflow);
        else
            return status_invalid_parameter;
        r.information = 4;
        return status_success;
    }
    case IOCTL_QNVCARD_PCI_TEST: {
        if (in_len < 8)
            return status_invalid_buffer_size;
        uint32_t offset = le32(in), value = le32(in + 4);
        // Only words of the mapped shared window: anything else is not the card's.
        if (offset > b.shared_window_length - 4)
            return status_invalid_parameter;
        b.test_word = b.shared->read32(offset);
        // All ones as the value asks for a read only; with any other value test_word ends up
        // holding what the window returned after the write.
        if (value != 0xFFFFFFFFu) {
            b.shared->write32(offset, value);
            b.test_word = b.shared->read32(offset);
        }
        r.information = 8;  // the input, unchanged, is the output
        return status_success;
    }
    case IOCTL_QNVCARD_SET_DEBUG_LEVEL: {
        if (!privileged(r))
            return status_access_denied;
        if (in_len < 4)
            return status_invalid_buffer_size;
        // Read as signed, so 0xFFFFFFFF becomes -1 and is refused like 4.
        int32_t level = int32_t(le32(in));
        if (level < 0 || level > 3)
            return status_invalid_parameter;
        debug_level_ = level;
        if (level == 0)
            debug_key_ = false;
        r.information = 4;
        return status_success;
    }
    case IOCTL_QNVCARD_NOP: return status_success;
    case IOCTL_QNVCARD_SET_BIT_BUCKET_MASK: {
        if (!privileged(r))
            return status_access_denied;
        if (in_len < 4)
            return status_invalid_buffer_size;
        b.bit_bucket_mask = le32(in);
        // The caller gets the status of this registry update, but the new mask is applied to the
        // bit buckets whatever that status is.
        uint32_t s = update_card_registry_info(b, true);
        update_bit_buckets(b);
        r.information = 4;
        return s;
    }
    case IOCTL_QNVCARD_GET_CHANNEL_STATE: {
        if (r.out_length < 8)
            return status_invalid_buffer_size;
        uint32_t rq = 2 * d.channel;
        // One 4-byte state word per queue from the start of the control block: channel 3 reads
        // offsets 24 and 28.
        put_le32(r.buffer.data(), b.shared->read32(b.control_block + 4 * rq));
        put_le32(r.buffer.data() + 4, b.shared->read32(b.control_block + 4 * (rq + 1)));
        r.information = 8;
        return status_success;
    }
    default: return status_invalid_device_request;
    }
}

// Zeroes the block except for the bus, the slot and the read modes, so a reset does not undo
// IOCTL_QNVCARD_SET_READ_MODE. Queue records start at word 7 and take 6 words each, which is what
// the modulo test relies on.
void Driver::init_card_status(Board& b)
{
    for (int w = 0; w < int(status_block_words); ++w) {
        bool read_mode = w >= 7 && (w - 7) % 6 == qr_read_mode;
        if (w == sb_bus || w == sb_slot || read_mode)
            continue;
        b.sb_set(w, 0);
    }
}

// More than a test: on an all-ones word it may cancel every request of the board and re-initialise
// it. defibrilate passes inside_reinit as true, which stops the two from calling each other
// without end.
bool Driver::cookie_is_valid(Board& b, bool inside_reinit)
{
    uint32_t v = b.shared->read32(b.control_block + 40);
    if (v == 0xFFFFFFFFu) {
        // The memory does not answer: the configuration was lost.
        if (inside_reinit)
            return false;
        return defibrilate(b) == status_success;
    }
    return v == cookie_ready;
}

void Driver::eat_cookie(Board& b)
{
    // Clears the word that cookie_is_valid compares with cookie_ready, so a value from before the
    // reset cannot pass for a new one.
    b.shared->write32(b.control_block + 40, 0);
}

void Driver::cancel_cards_irps(Board& b)
{
    for (Channel_device* d : b.devices)
        if (d)
            cancel_device_irps(*d, nullptr);
}

void Driver::go_offline(Board& b)
{
    b.state = board_offline;
    // Nothing waits for ever on a board that stopped: pending reads and
    // writes end with the offline status.
    cancel_cards_irps(b);
}

// On failure the board stays offline, with its interrupt disconnected if the register write or the
// restore failed. chip_resets has gone up by then, so it counts attempts, not successes.
uint32_t Driver::reset_chip(Board& b, uint32_t value)
{
    const std::vector<uint32_t> who{b.number};
    {
        std::lock_guard<std::mutex> bl(b.board_lock);
        b.state = board_offline;
        ++b.chip_resets;  // before the cancel: the requests it ends tell their handles
        disconnect_interrupt(b);
        eat_cookie(b);
    }
    cancel_cards_irps(b);
    if (debug_level_ == 3)
        put_log(log_code::debug, major_device_control,
                {(b.bus << 8) | b.slot, le32(b.config + 0x10), le32(b.config + 0x18), le32(b.config + 0x3C)},
                "PCI info in reset of qnv7700.", 0, IOCTL_QNVCARD_RESET);
    init_card_status(b);
    uint8_t v[4];
    put_le32(v, value);
    // The HAL calls return 0 for failure, here and in the restore loop.
    if (o_.hal->set_bus_data_by_offset(b.bus, b.slot, v, reset_register, 4) == 0) {
        put_log(log_code::reset_failed, major_device_control, who, " ", QNVCARD_STATUS_RESET_NOT_WRITTEN,
                IOCTL_QNVCARD_RESET);
        return QNVCARD_STATUS_RESET_NOT_WRITTEN;
    }
    bool restored = false;
    // Writes the 64 saved bytes of configuration back, stopping at the first success and giving up
    // after 50 tries.
    for (int i = 0; i < restore_tries && !restored; ++i)
        restored = o_.hal->set_bus_data(b.bus, b.slot, b.config, 64) != 0;
    if (!restored) {
        put_log(log_code::restore_failed, major_device_control, who, " ", QNVCARD_STATUS_RESET_NOT_RESTORED,
                IOCTL_QNVCARD_RESET);
        return QNVCARD_STATUS_RESET_NOT_RESTORED;
    }
    if (cookie_is_valid(b)) {
        b.state = board_online;
        connect_interrupt(b);
        return status_success;
    }
    put_log(log_code::cookie_invalid, major_device_control, who, " ", status_not_supported,
            IOCTL_QNVCARD_RESET);
    return status_not_supported;
}

// Restores the configuration without writing the reset register, eating the cookie or raising
// chip_resets, so the cookie already in the card's memory has to be valid once that memory answers
// again.
uint32_t Driver::defibrilate(Board& b)
{
    const std::vector<uint32_t> who{b.number};
    put_log(log_code::strange_value, 0, who, "Reinitializing PCI config space.");
    b.state = board_offline;
    cancel_cards_irps(b);
    init_card_status(b);
    if (debug_level_ == 3)
        put_log(log_code::debug, major_device_control,
                {(b.bus << 8) | b.slot, le32(b.config + 0x10), le32(b.config + 0x18), le32(b.config + 0x3C)},
                "PCI info in reset of qnv7700.", 0, IOCTL_QNVCARD_RESET);
    bool restored = false;
    for (int i = 0; i < restore_tries && !restored; ++i)
        restored = o_.hal->set_bus_data(b.bus, b.slot, b.config, 64) != 0;
    if (!restored) {
        put_log(log_code::restore_failed, major_device_control, who, " ", QNVCARD_STATUS_RESET_NOT_RESTORED,
                IOCTL_QNVCARD_RESET);
        return QNVCARD_STATUS_RESET_NOT_RESTORED;
    }
    if (cookie_is_valid(b, true)) {
        b.state = board_online;
        // After a reset that failed half-way the interrupt is still
        // disconnected: an online board that hears no interrupt would
        // leave every request waiting.
        connect_interrupt(b);
        return status_success;
    }
    put_log(log_code::cookie_invalid, 0, who, " ", status_not_supported);
    return status_not_supported;
}

void Driver::pulse_check(Board& b)
{
    // Serialised with the dispatch routines: the check may re-initialise.
    std::lock_guard<std::mutex> dm(b.dispatch_mutex);
    if (!cookie_is_valid(b))
        go_offline(b);
    // Starts the timer again only while a handle is open, so the checks stop by themselves after
    // the last close.
    if (b.open_count > 0)
        start_pulse_timer(b);
}

}  // namespace qnvdrv
