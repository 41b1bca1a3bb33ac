// The data path: read and write dispatch, start-I/O, the service pass that
// moves 128-byte pieces between the requests and the shared buffers, the
// interrupt, the doorbell and cancellation.
#include <algorithm>

#include "driver/board.h"
#include "driver/card_model.h"
#include "driver/driver.h"

namespace qnvdrv {

namespace {

constexpr uint32_t more_bit = 0x80000000u;
constexpr uint32_t count_bits = 0x7FFFFFFFu;
constexpr uint32_t piece_size = 128;

}  // namespace

// ---------------------------------------------------------------- masks

uint32_t Driver::read_nt_waiting_mask(Board& b)
{
    uint32_t m = 0;
    for (int i = 0; i < 4; ++i)
        m |= uint32_t(b.shared->read8(b.control_block + 32 + i)) << (8 * i);
    return m;
}

void Driver::write_nt_waiting_mask(Board& b, uint32_t mask)
{
    std::lock_guard<std::mutex> lk(b.shared_area_lock);
    for (int i = 0; i < 4; ++i)
        b.shared->write8(b.control_block + 32 + i, uint8_t(mask >> (8 * i)));
}

uint32_t Driver::read_chip_waiting_mask(Board& b)
{
    uint32_t m = 0;
    for (int i = 0; i < 4; ++i)
        m |= uint32_t(b.shared->read8(b.control_block + 36 + i)) << (8 * i);
    return m;
}

void Driver::clear_nt_waits(Board& b, int q)
{
    b.host_waiting_copy &= ~(1u << q);
    write_nt_waiting_mask(b, b.host_waiting_copy);
}

void Driver::make_buffer_empty(Board& b, int q)
{
    b.shared->write32(b.control_block + 4 * q, 0);
    b.data_mask &= ~(1u << q);
    // The buffer is the card's again, and what the driver had taken of the
    // piece in it goes with it: the card's next piece is read from its
    // start (a piece left part-read and then thrown away, as nobody read it
    // or its channel discards, was read on at the old offset).
    b.xfer[q].buffer_offset = 0;
}

void Driver::update_bit_buckets(Board& b)
{
    std::lock_guard<std::mutex> bl(b.board_lock);
    for (uint32_t c = 0; c < 4; ++c) {
        if (b.bit_bucket_mask & (1u << c))
            b.host_waiting_copy |= 1u << (2 * c);
        else
            b.host_waiting_copy &= ~(1u << (2 * c));
        write_nt_waiting_mask(b, b.host_waiting_copy);
    }
}

// ---------------------------------------------------------------- lists

void Driver::queue_it_up(Board& b, const std::shared_ptr<Request>& r, int q)
{
    {
        std::lock_guard<std::mutex> ll(b.lists[q].lock);
        b.lists[q].list.push_back(r);
        ++b.lists[q].count;
    }
    b.host_waiting_copy |= 1u << q;
    write_nt_waiting_mask(b, b.host_waiting_copy);
}

bool Driver::list_empty(Board& b, int q)
{
    std::lock_guard<std::mutex> ll(b.lists[q].lock);
    return b.lists[q].list.empty();
}

bool Driver::remove_from_list(Board& b, int q, const std::shared_ptr<Request>& r)
{
    std::lock_guard<std::mutex> ll(b.lists[q].lock);
    auto& l = b.lists[q].list;
    auto it = std::find(l.begin(), l.end(), r);
    if (it == l.end())
        return false;
    l.erase(it);
    --b.lists[q].count;
    return true;
}

// ---------------------------------------------------------------- dispatch

uint32_t Driver::rw_dispatch(Channel_device& d, const std::shared_ptr<Request>& r)
{
    Board& b = *d.board;
    // The chip was reset while nothing of this handle waited: it hears of
    // it now, as a waiting request would have.
    if (r->file->resets_told_ != b.chip_resets.load())
        return status_device_off_line;
    if (!cookie_is_valid(b)) {
        go_offline(b);
        return status_device_off_line;
    }
    if (b.state != board_online)
        return status_invalid_device_request;
    bool is_write = r->major == Major::write;
    int q = int(2 * d.channel) + (is_write ? 1 : 0);
    b.sb_add(is_write ? sb_writes : sb_reads);
    b.sb_add(sb_queue(q, qr_received));
    if (r->length == 0) {
        b.sb_add(sb_queue(q, qr_zero_length));
        r->information = 0;
        return status_invalid_buffer_size;
    }
    {
        std::lock_guard<std::mutex> bl(b.board_lock);
        b.new_request[q] = true;
    }
    start_io(d, r);
    return status_pending;
}

void Driver::start_io(Channel_device& d, const std::shared_ptr<Request>& r)
{
    Board& b = *d.board;
    int q = int(2 * d.channel) + (r->major == Major::write ? 1 : 0);
    uint32_t mask;
    {
        std::lock_guard<std::mutex> bl(b.board_lock);
        mask = read_nt_waiting_mask(b);
        b.host_waiting_copy = mask;
    }
    // Only eight bits are ever set: more means the window reads wrong.
    if (mask > 0xFF)
        defibrilate(b);
    if (b.state == board_online) {
        service_rw_dpc(b, r, q);
        return;
    }
    // Offline: what waits on the channel's lists ends too, not only this one.
    {
        std::lock_guard<std::mutex> bl(b.board_lock);
        b.new_request[q] = false;
    }
    cancel_device_irps(d, nullptr);
    cancel(r);
}

// ---------------------------------------------------------------- service

void Driver::service_rw_dpc(Board& b, const std::shared_ptr<Request>& r, int queue)
{
    std::lock_guard<std::mutex> bl(b.board_lock);
    if (r && b.new_request[queue]) {
        queue_it_up(b, r, queue);
        b.new_request[queue] = false;
    }
    uint32_t mask = read_nt_waiting_mask(b);
    if (mask > 0xFF)
        return;  // the window does not answer: nothing it shows is data
    b.host_waiting_copy = mask;
    b.data_mask = 0;
    for (int q = 0; q < 8; ++q)
        if (b.shared->read32(b.control_block + 4 * q) & count_bits)
            b.data_mask |= 1u << q;
    for (int q = 0; q < 8; ++q) {
        if (b.discard_mask & (1u << (q >> 1)))
            make_buffer_empty(b, q);
        if ((((b.data_mask ^ 0xAAAAAAAAu) & b.host_waiting_copy) >> q) & 1u) {
            if (q & 1)
                dpc_transmit(b, q);
            else
                dpc_receive(b, q);
        }
        if (list_empty(b, q))
            b.host_waiting_copy &= ~(1u << q);
    }
    write_nt_waiting_mask(b, b.host_waiting_copy);
    uint32_t chip = read_chip_waiting_mask(b);
    if (chip & (b.data_mask ^ 0x55555555u))
        interrupt_chip(b);
}

void Driver::dpc_receive(Board& b, int q)
{
    Transfer_state& x = b.xfer[q];
    std::shared_ptr<Request> head;
    {
        std::lock_guard<std::mutex> ll(b.lists[q].lock);
        if (!b.lists[q].list.empty())
            head = b.lists[q].list.front();
    }
    if (!head) {
        make_buffer_empty(b, q);  // nobody reads: the data is thrown away
        x.state_copy = 0;
        b.host_waiting_copy &= ~(1u << q);
        return;
    }
    if (x.buffer_offset == 0) {
        x.state_copy = b.shared->read32(b.control_block + 4 * q);
        // The board's word is outside input: a buffer holds 128 bytes.
        if ((x.state_copy & count_bits) > piece_size)
            x.state_copy = (x.state_copy & more_bit) | piece_size;
    }
    bool cancelled;
    {
        std::lock_guard<std::mutex> cl(cancel_lock_);
        cancelled = head->cancel;
    }
    if (cancelled) {
        remove_from_list(b, q, head);
        // Cleaned up as the cancel routine would have, so the next read
        // does not start at this one's offset.
        b.xfer[q] = {};
        make_buffer_empty(b, q);
        if (list_empty(b, q))
            b.host_waiting_copy &= ~(1u << q);
        return;
    }
    uint32_t n = x.state_copy & count_bits;
    uint32_t space = head->length - x.request_offset;
    if (n > space || (x.state_copy & more_bit)) {
        b.sb_add(sb_queue(q, qr_oversize));
        head->status = b.sb(sb_queue(q, qr_read_mode));
    }
    uint32_t take;
    if (n <= space) {
        head->status = status_success;
        take = n;
    } else {
        take = space;
    }
    b.shared->read_bytes(b.buffers[q] + x.buffer_offset, head->buffer.data() + x.request_offset, take);
    head->information += take;
    x.state_copy = (x.state_copy & more_bit) | ((x.state_copy & count_bits) - take);
    if (x.state_copy & count_bits) {
        b.sb_add(sb_queue(q, qr_partial));
        x.buffer_offset += take;
    } else {
        make_buffer_empty(b, q);
        x.buffer_offset = 0;
    }
    if ((x.state_copy & more_bit) && head->information < head->length) {
        x.request_offset = head->information;
        return;
    }
    remove_from_list(b, q, head);
    if (list_empty(b, q))
        b.host_waiting_copy &= ~(1u << q);
    x.request_offset = 0;
    complete_unless_cancelled(head, head->status);
}

void Driver::dpc_transmit(Board& b, int q)
{
    Transfer_state& x = b.xfer[q];
    auto front = [&b, q] {
        std::lock_guard<std::mutex> ll(b.lists[q].lock);
        return b.lists[q].list.empty() ? nullptr : b.lists[q].list.front();
    };
    std::shared_ptr<Request> head = front();
    if (!head) {
        b.data_mask &= ~(1u << q);
        x.state_copy = 0;
        x.piece_sent = false;
        b.host_waiting_copy &= ~(1u << q);
        return;
    }
    if (x.piece_sent && !(x.state_copy & more_bit)) {
        // The chip has emptied the buffer of the last piece.
        remove_from_list(b, q, head);
        if (list_empty(b, q))
            b.host_waiting_copy &= ~(1u << q);
        x.piece_sent = false;
        complete_unless_cancelled(head, status_success);
        head = front();
    }
    if (!head)
        return;
    bool cancelled;
    {
        std::lock_guard<std::mutex> cl(cancel_lock_);
        cancelled = head->cancel;
    }
    if (cancelled) {
        remove_from_list(b, q, head);
        b.xfer[q] = {};
        make_buffer_empty(b, q);
        if (list_empty(b, q))
            b.host_waiting_copy &= ~(1u << q);
        return;
    }
    x.piece_sent = false;
    uint32_t piece = head->length - x.request_offset;
    uint32_t n;
    if (piece > piece_size) {
        x.state_copy = more_bit | piece_size;
        n = piece_size;
    } else {
        x.state_copy = piece;
        n = piece;
    }
    head->information += n;
    b.shared->write_bytes(b.buffers[q], head->buffer.data() + x.request_offset, n);
    b.shared->write32(b.control_block + 4 * q, x.state_copy);
    b.data_mask |= 1u << q;
    x.piece_sent = true;
    if (head->information < head->length) {
        b.sb_add(sb_queue(q, qr_partial));
        x.request_offset = head->information;
    } else {
        x.request_offset = 0;
    }
}

// ---------------------------------------------------------------- doorbell

bool Driver::service_interrupt(Board& b)
{
    uint32_t v = b.regs->read32(b.doorbell);
    if (!(v & doorbell_host))
        return false;  // not ours: the line is shared
    b.sb_add(sb_interrupts);
    b.regs->write32(b.doorbell, doorbell_host);
    queue_dpc(b);
    return true;
}

void Driver::interrupt_chip(Board& b)
{
    std::lock_guard<std::mutex> lk(b.interrupt_lock);
    (void)b.regs->read32(b.doorbell);
    b.regs->write32(b.doorbell, doorbell_chip);
    (void)b.regs->read32(b.doorbell);
    b.sb_add(sb_doorbells);
}

// ---------------------------------------------------------------- cancel

bool Driver::take_off_list_locked(Board& b, int q, const std::shared_ptr<Request>& r)
{
    bool head;
    {
        std::lock_guard<std::mutex> ll(b.lists[q].lock);
        auto& l = b.lists[q].list;
        auto it = std::find(l.begin(), l.end(), r);
        if (it == l.end())
            return false;
        head = it == l.begin();
        l.erase(it);
        --b.lists[q].count;
    }
    // The service pass moves pieces for the head of the list alone: its
    // transfer state, and a piece of it in the buffer, go with it (they
    // are no business of the request behind it); a request further back
    // has none.
    if (head) {
        b.data_mask &= ~(1u << q);
        b.xfer[q] = {};
        b.shared->write32(b.control_block + 4 * q, 0);
    }
    if (list_empty(b, q))
        clear_nt_waits(b, q);
    return true;
}

void Driver::user_abort_cancel(const std::shared_ptr<Request>& r)
{
    Channel_device& d = *r->file->device_;
    Board& b = *d.board;
    {
        std::lock_guard<std::mutex> bl(b.board_lock);
        for (int q : {int(2 * d.channel), int(2 * d.channel + 1)})
            take_off_list_locked(b, q, r);
    }
    r->information = 0;
    complete(*r, b.state == board_online ? status_cancelled : status_device_off_line);
}

void Driver::cancel_device_irps(Channel_device& d, const File* file)
{
    Board& b = *d.board;
    for (int q : {int(2 * d.channel), int(2 * d.channel + 1)}) {
        for (;;) {
            std::shared_ptr<Request> found;
            {
                // Under the board's lock: a request taken off the list
                // while a service pass works on it would leave its
                // transfer state to the next request, which then read or
                // wrote at the old one's offset, past its own buffer.
                std::lock_guard<std::mutex> bl(b.board_lock);
                {
                    std::lock_guard<std::mutex> ll(b.lists[q].lock);
                    for (const auto& r : b.lists[q].list) {
                        if (!file || r->file.get() == file) {
                            found = r;
                            break;
                        }
                    }
                }
                if (found)
                    take_off_list_locked(b, q, found);
            }
            if (!found)
                break;
            cancel(found);
        }
    }
}

}  // namespace qnvdrv
