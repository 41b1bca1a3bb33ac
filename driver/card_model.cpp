/*
 * Models a PCI card with four message channels and the machine through which a host reaches it.
 * Host calls change the configuration space, doorbell and shared area; a thread in run() plays the
 * chip, and its pass() moves messages through shared memory in pieces and hands whole ones to the
 * channel programs. mem_ guards configuration, shared area and boot state; eng_ guards queues,
 * programs and wake-up flags. Where both are held, eng_ is taken first. Host actions wake the
 * thread through rung_, and the chip answers through the doorbell and an eventfd.
 */
#include "driver/card_model.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

namespace qnvdrv {

namespace {

constexpr uint32_t register_range = 0x1000;
constexpr uint8_t chip_waits_for_host = 0xAA;  // odd queues: always ready for data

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

// ---------------------------------------------------------------- channel

void Chip_channel::send(const std::vector<uint8_t>& message)
{
    if (message.empty())
        return;  // an empty message has no piece to carry it
    {
        std::lock_guard<std::mutex> lk(card_->eng_);
        // The message is only queued here; pass() cuts it into pieces on the chip's thread. A
        // program may call this from on_message(), which runs without eng_.
        card_->out_[number_].push_back({message, 0});
        card_->rung_ = true;
    }
    card_->wake_.notify_one();
}

void Chip_channel::send(const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    send(std::vector<uint8_t>(p, p + n));
}

size_t Chip_channel::outgoing() const
{
    std::lock_guard<std::mutex> lk(card_->eng_);
    // A message counts until its last piece is in shared memory, so one partly sent is included.
    return card_->out_[number_].size();
}

// ---------------------------------------------------------------- card

Card_model::Card_model(uint32_t mapped, uint32_t vector)
    : mapped_(mapped), vector_(vector), config_(256, 0), shared_(mapped, 0), pieces_(8)
{
    put_le32(&config_[0x00], uint32_t(card_vendor_id) | uint32_t(card_device_id) << 16);
    put_le32(&config_[0x04], 0x00000006);  // memory space and bus master on
    put_le32(&config_[0x08], 0x02800001);  // network controller, revision 1
    put_le32(&config_[0x2C], uint32_t(card_vendor_id) | 0x0001u << 16);
    config_[0x3C] = uint8_t(vector);
    config_[0x3D] = 1;  // INTA
    for (int c = 0; c < 4; ++c) {
        channels_[c].card_ = this;
        channels_[c].number_ = c;
    }
    {
        std::lock_guard<std::mutex> lk(mem_);
        boot_locked();
    }
    irq_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The thread starts last because run() uses the channels, the shared area and the eventfd at
    // once.
    thread_ = std::thread([this] { run(); });
}

Card_model::~Card_model()
{
    {
        // Setting stop_ under eng_ keeps run() from missing it between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> lk(eng_);
        stop_ = true;
    }
    wake_.notify_all();
    // Once the thread is joined, no pass() can call a program that is being destroyed below.
    if (thread_.joinable())
        thread_.join();
    // The programs go while the card is whole: one may still send as it ends.
    for (auto& p : programs_)
        p.reset();
    if (irq_fd_ >= 0)
        ::close(irq_fd_);
}

void Card_model::set_program(int channel, std::shared_ptr<Channel_program> program)
{
    std::lock_guard<std::mutex> lk(eng_);
    // run() and pass() hold their own shared_ptr during a call, so replacing a program does not
    // destroy it halfway through one.
    programs_[channel & 3] = std::move(program);
}

void Card_model::assign(uint64_t registers, uint64_t shared)
{
    std::lock_guard<std::mutex> lk(mem_);
    // Kept apart from the configuration header, which a reset zeroes; config_write() checks a
    // restored header against these.
    reg_address_ = registers;
    shared_address_ = shared;
    put_le32(&config_[0x10], uint32_t(registers));
    put_le32(&config_[0x18], uint32_t(shared));
}

uint32_t Card_model::get32_locked(uint32_t off) const
{
    return le32(&shared_[off]);
}
void Card_model::put32_locked(uint32_t off, uint32_t v)
{
    put_le32(&shared_[off], v);
}

bool Card_model::decoding_locked() const
{
    return decoding_;
}

// The caller holds mem_. Zeroing the eight state words marks each buffer free, which drops any
// piece left from before a reset.
void Card_model::boot_locked()
{
    // The program on the chip sets up its side of the area, then the cookie.
    for (int q = 0; q < 8; ++q)
        put32_locked(area(area_control) + 4 * q, 0);
    for (int i = 0; i < 4; ++i)
        shared_[area(area_chip_waiting) + i] = 0;
    shared_[area(area_chip_waiting)] = chip_waits_for_host;
    put32_locked(area(area_cookie), cookie_ready);
    booted_ = true;
}

void Card_model::raise_interrupt_locked()
{
    // The bit stays set until the host writes it back, while the eventfd adds up the raises since
    // it was last read.
    doorbell_ |= doorbell_host;
    uint64_t one = 1;
    // A nonblocking eventfd refuses the write when its counter is full; that can be ignored, as it
    // is readable already.
    ssize_t n = ::write(irq_fd_, &one, sizeof one);
    (void)n;
}

uint32_t Card_model::config_read(uint8_t* buf, uint32_t len)
{
    std::lock_guard<std::mutex> lk(mem_);
    uint32_t n = len < 256 ? len : 256;
    std::memcpy(buf, config_.data(), n);
    return n;
}

uint32_t Card_model::config_write(uint32_t offset, const uint8_t* buf, uint32_t len)
{
    // The first test keeps 256 - offset from wrapping. A return of 0 means that nothing was
    // written.
    if (offset >= 256 || len > 256 - offset)
        return 0;
    bool reset = false, restored = false;
    {
        std::lock_guard<std::mutex> lk(mem_);
        // A word to the reset register resets the chip, and 64 bytes or more from offset 0 restore
        // the header. Other writes just store their bytes and leave decoding_ as it was.
        if (offset == reset_register && len == 4) {
            if (fail_reset_)
                return 0;
            // The chip resets: its program stops, the cookie goes, and the
            // configuration header is lost until the host writes it back.
            reset_value_ = le32(buf);
            ++resets_;
            put32_locked(area(area_cookie), 0);
            put_le32(&config_[0x04], 0);
            put_le32(&config_[0x10], 0);
            put_le32(&config_[0x18], 0);
            // From here the host reads all ones, until a restore brings back both addresses and
            // the memory space bit.
            decoding_ = false;
            booted_ = false;
            // The earliest time to boot; the chip also needs its header restored by then.
            boot_at_ = std::chrono::steady_clock::now() + boot_delay_;
            doorbell_ = 0;
            reset = true;
        } else if (offset == 0 && len >= 64) {
            // The count runs down with each refusal, so after fail_config_restores(2) the third
            // restore succeeds.
            if (fail_restores_ > 0) {
                --fail_restores_;
                return 0;
            }
            std::memcpy(&config_[4], buf + 4, len - 4);  // the ids are read-only
            // The low four bits of a memory base address register are flags, so they are masked
            // off before comparing.
            bool bars = (le32(&config_[0x10]) & ~0xFu) == uint32_t(reg_address_) &&
                        (le32(&config_[0x18]) & ~0xFu) == uint32_t(shared_address_);
            // Bit 0x02 of the command register enables memory space. A restore without it, or with
            // another address, turns decoding off.
            decoding_ = bars && (config_[0x04] & 0x02);
            // If the delay is already over, the cookie is back before this call returns; otherwise
            // the chip's thread boots later in pass().
            if (decoding_ && !booted_ && std::chrono::steady_clock::now() >= boot_at_)
                boot_locked();
            restored = true;
        } else {
            std::memcpy(&config_[offset], buf, len);
        }
    }
    if (reset) {
        // mem_ has been released by now. Taking eng_ inside it would reverse the order used in
        // pass() and could deadlock.
        std::lock_guard<std::mutex> lk(eng_);
        for (int c = 0; c < 4; ++c) {
            out_[c].clear();
            partial_[c].clear();
        }
        // pass() drops undelivered messages when this changes, and run() calls on_reset(). Several
        // resets before the thread looks give one on_reset().
        ++epoch_;
    }
    if (reset || restored) {
        {
            // A restore must wake the thread too: with decoding off it sleeps without a time
            // limit, even if a boot is due.
            std::lock_guard<std::mutex> lk(eng_);
            rung_ = true;
        }
        wake_.notify_one();
    }
    return len;
}

uint32_t Card_model::read32(int which, uint32_t offset)
{
    std::lock_guard<std::mutex> lk(mem_);
    // A card that does not decode its addresses reads as all ones, as on a PCI bus where no device
    // answers.
    if (!decoding_)
        return 0xFFFFFFFFu;
    if (which == 0)
        return offset == doorbell_offset ? doorbell_ : 0;
    if (offset > mapped_ - 4)
        return 0xFFFFFFFFu;
    return get32_locked(offset);
}

void Card_model::write32(int which, uint32_t offset, uint32_t value)
{
    bool ring = false;
    {
        std::lock_guard<std::mutex> lk(mem_);
        if (!decoding_)
            return;
        if (which == 0) {
            if (offset != doorbell_offset)
                return;
            // The two bits act differently on a write: the host's bit is cleared, which
            // acknowledges the interrupt, while the chip's bit is set and rings the chip.
            if (value & doorbell_host)
                doorbell_ &= ~doorbell_host;
            if (value & doorbell_chip) {
                doorbell_ |= doorbell_chip;
                ++rings_;
                ring = true;
            }
        } else if (offset <= mapped_ - 4) {
            put32_locked(offset, value);
        }
    }
    // Done outside the block above so that mem_ is free before eng_ is taken.
    if (ring) {
        {
            std::lock_guard<std::mutex> lk(eng_);
            rung_ = true;
        }
        wake_.notify_one();
    }
}

uint8_t Card_model::read8(int which, uint32_t offset)
{
    std::lock_guard<std::mutex> lk(mem_);
    if (!decoding_ || which == 0 || offset >= mapped_)
        return 0xFF;
    return shared_[offset];
}

void Card_model::write8(int which, uint32_t offset, uint8_t value)
{
    std::lock_guard<std::mutex> lk(mem_);
    if (!decoding_ || which == 0 || offset >= mapped_)
        return;
    shared_[offset] = value;
}

void Card_model::read_bytes(int which, uint32_t offset, uint8_t* to, uint32_t n)
{
    std::lock_guard<std::mutex> lk(mem_);
    // A range that sticks out of the area is refused whole; no part of it is copied.
    if (!decoding_ || which == 0 || offset > mapped_ || n > mapped_ - offset) {
        std::memset(to, 0xFF, n);
        return;
    }
    std::memcpy(to, &shared_[offset], n);
}

void Card_model::write_bytes(int which, uint32_t offset, const uint8_t* from, uint32_t n)
{
    std::lock_guard<std::mutex> lk(mem_);
    if (!decoding_ || which == 0 || offset > mapped_ || n > mapped_ - offset)
        return;
    std::memcpy(&shared_[offset], from, n);
}

void Card_model::lose_cookie()
{
    std::lock_guard<std::mutex> lk(mem_);
    // booted_ and the queues are untouched, so the chip goes on moving messages without its
    // cookie.
    put32_locked(area(area_cookie), 0);
}

void Card_model::write_cookie()
{
    std::lock_guard<std::mutex> lk(mem_);
    put32_locked(area(area_cookie), cookie_ready);
}

void Card_model::lose_configuration()
{
    std::lock_guard<std::mutex> lk(mem_);
    // Unlike a reset, this keeps the cookie, booted_ and the queued messages. Restoring the header
    // turns decoding on again and the traffic carries on.
    put_le32(&config_[0x04], 0);
    put_le32(&config_[0x10], 0);
    put_le32(&config_[0x18], 0);
    decoding_ = false;
}

void Card_model::hold(bool on)
{
    {
        std::lock_guard<std::mutex> lk(eng_);
        // While held, pass() returns at once and messages pile up in the queues. The wake-up lets
        // a release take effect without a ring from the host.
        held_ = on;
        rung_ = true;
    }
    wake_.notify_one();
}

void Card_model::limit_pieces(int n)
{
    {
        std::lock_guard<std::mutex> lk(eng_);
        // A positive budget counts down with each chip-to-host piece, 0 stops them and a negative
        // one sets no limit. Pieces from the host are not counted.
        piece_budget_ = n;
        rung_ = true;
    }
    wake_.notify_one();
}

void Card_model::set_boot_delay(std::chrono::milliseconds d)
{
    std::lock_guard<std::mutex> lk(mem_);
    // Takes effect at the next reset, which works out boot_at_ from it.
    boot_delay_ = d;
}

void Card_model::fail_reset_writes(bool on)
{
    std::lock_guard<std::mutex> lk(mem_);
    fail_reset_ = on;
}

void Card_model::fail_config_restores(int count)
{
    std::lock_guard<std::mutex> lk(mem_);
    fail_restores_ = count;
}

uint32_t Card_model::last_reset_value() const
{
    std::lock_guard<std::mutex> lk(mem_);
    return reset_value_;
}

int Card_model::resets() const
{
    std::lock_guard<std::mutex> lk(mem_);
    return resets_;
}

std::vector<uint32_t> Card_model::pieces_taken(int queue) const
{
    std::lock_guard<std::mutex> lk(mem_);
    // These are the raw state words, with the length and the bit for more pieces. pass() records
    // only the odd, host-to-chip queues, so even ones give an empty list.
    return pieces_[queue & 7];
}

uint32_t Card_model::shared_word(uint32_t offset_from_top)
{
    std::lock_guard<std::mutex> lk(mem_);
    return get32_locked(area(offset_from_top));
}

// ---------------------------------------------------------------- chip side

bool Card_model::pass()
{
    struct Delivery {
        int channel;
        std::vector<uint8_t> message;
    };
    // Whole messages are gathered here and delivered after both locks are released, since
    // on_message() may call send(), which takes eng_.
    std::vector<Delivery> deliveries;
    // A pass moves at most one piece per queue; a true result makes run() go round again at once.
    bool did = false;
    uint64_t epoch;
    {
        std::lock_guard<std::mutex> el(eng_);
        std::lock_guard<std::mutex> ml(mem_);
        epoch = epoch_;
        if (held_)
            return false;
        if (!booted_) {
            if (!decoding_ || std::chrono::steady_clock::now() < boot_at_)
                return false;
            boot_locked();
        }
        if (!decoding_)
            return false;
        // Cleared before the queues are read. mem_ is held throughout, so a later ring sets the
        // bit anew and rung_ brings another pass.
        doorbell_ &= ~doorbell_chip;
        bool raise = false;
        uint8_t waiting = chip_waits_for_host;
        for (int c = 0; c < 4; ++c) {
            // Host to chip: take the piece and free the buffer.
            int q = 2 * c + 1;
            // A state word of 0 means the buffer is free. Otherwise the low 31 bits give the
            // piece's length and bit 31 says that more of the message follows.
            uint32_t state_off = area(area_control) + 4 * q;
            uint32_t s = get32_locked(state_off);
            if (s != 0) {
                uint32_t n = s & 0x7FFFFFFFu;
                // Each buffer has 128 bytes, so a larger count from the host is cut before it
                // reaches the next queue's buffer.
                if (n > 128)
                    n = 128;
                const uint8_t* buf = &shared_[area(area_buffers) + 128 * q];
                partial_[c].insert(partial_[c].end(), buf, buf + n);
                pieces_[q].push_back(s);
                put32_locked(state_off, 0);
                if (!(s & 0x80000000u)) {
                    deliveries.push_back({c, std::move(partial_[c])});
                    // A moved-from vector has unspecified contents, so it is emptied before the
                    // next message gathers in it.
                    partial_[c].clear();
                }
                raise = did = true;
            }
            // Chip to host: fill the buffer when the host has emptied it.
            q = 2 * c;
            state_off = area(area_control) + 4 * q;
            if (out_[c].empty() || piece_budget_ == 0)
                continue;
            if (get32_locked(state_off) != 0) {
                // For channel 1, q is 2 and the byte goes from 0xAA to 0xAE.
                waiting |= uint8_t(1u << q);  // tell the host to ring when it is empty
                continue;
            }
            Outgoing& o = out_[c].front();
            size_t left = o.data.size() - o.sent;
            uint32_t n = left > 128 ? 128 : uint32_t(left);
            std::memcpy(&shared_[area(area_buffers) + 128 * q], o.data.data() + o.sent, n);
            o.sent += n;
            if (piece_budget_ > 0)
                --piece_budget_;
            // A 300-byte message goes out as 0x80000080, 0x80000080 and 0x0000002C, that is 128,
            // 128 and 44 bytes.
            put32_locked(state_off, n | (o.sent < o.data.size() ? 0x80000000u : 0));
            if (o.sent == o.data.size())
                out_[c].pop_front();
            // Set together with the piece, so a host that empties the buffer right away already
            // sees that it must ring.
            if (!out_[c].empty())
                waiting |= uint8_t(1u << q);
            raise = did = true;
        }
        shared_[area(area_chip_waiting)] = waiting;
        // One interrupt covers the whole pass, for new pieces and for buffers freed for the host.
        if (raise)
            raise_interrupt_locked();
    }
    for (Delivery& d : deliveries) {
        std::shared_ptr<Channel_program> p;
        {
            // Tested before each delivery, because the program called before it ran without locks
            // and a reset may have come in that time.
            std::lock_guard<std::mutex> el(eng_);
            if (epoch_ != epoch)
                break;  // reset meanwhile: the message died with it
            p = programs_[d.channel];
        }
        if (p)
            p->on_message(channels_[d.channel], d.message);
    }
    return did;
}

void Card_model::run()
{
    uint64_t seen_epoch = 0;
    std::unique_lock<std::mutex> lk(eng_);
    while (!stop_) {
        if (epoch_ != seen_epoch) {
            seen_epoch = epoch_;
            // The programs are copied so that on_reset() runs without eng_ and may itself send.
            std::shared_ptr<Channel_program> progs[4];
            for (int c = 0; c < 4; ++c)
                progs[c] = programs_[c];
            lk.unlock();
            for (int c = 0; c < 4; ++c)
                if (progs[c])
                    progs[c]->on_reset(channels_[c]);
            lk.lock();
            continue;
        }
        // Cleared before pass(), not after it, so a ring during the pass is seen by the test below
        // instead of being slept through.
        rung_ = false;
        lk.unlock();
        bool did = pass();
        bool waiting_boot;
        std::chrono::steady_clock::time_point boot_at;
        {
            std::lock_guard<std::mutex> ml(mem_);
            waiting_boot = !booted_ && decoding_;
            boot_at = boot_at_;
        }
        lk.lock();
        if (did || rung_ || stop_)
            continue;
        // While a boot is pending no ring need come, so the sleep ends at boot_at and the next
        // pass() boots the chip.
        if (waiting_boot)
            wake_.wait_until(lk, boot_at, [this] { return rung_ || stop_; });
        else
            wake_.wait(lk, [this] { return rung_ || stop_; });
    }
}

// ---------------------------------------------------------------- machine

namespace {

// A mapping of part of one card area: which_ 0 is the registers, 1 the shared area, and base_ the
// mapping's offset in it. Outside length_, reads give ones and writes are dropped, even where the
// card has memory. The card is not owned and must outlive the window.
class Card_window : public Window {
public:
    Card_window(Card_model* card, int which, uint32_t base, uint32_t length)
        : card_(card), which_(which), base_(base), length_(length)
    {
    }
    uint32_t length() const override { return length_; }
    uint8_t read8(uint32_t o) override { return in(o, 1) ? card_->read8(which_, base_ + o) : 0xFF; }
    void write8(uint32_t o, uint8_t v) override
    {
        if (in(o, 1))
            card_->write8(which_, base_ + o, v);
    }
    uint32_t read32(uint32_t o) override { return in(o, 4) ? card_->read32(which_, base_ + o) : 0xFFFFFFFFu; }
    void write32(uint32_t o, uint32_t v) override
    {
        if (in(o, 4))
            card_->write32(which_, base_ + o, v);
    }
    void read_bytes(uint32_t o, uint8_t* to, uint32_t n) override
    {
        if (in(o, n))
            card_->read_bytes(which_, base_ + o, to, n);
        else
            std::memset(to, 0xFF, n);
    }
    void write_bytes(uint32_t o, const uint8_t* from, uint32_t n) override
    {
        if (in(o, n))
            card_->write_bytes(which_, base_ + o, from, n);
    }

private:
    // Compares without adding, so a large o cannot wrap round into the window.
    bool in(uint32_t o, uint32_t n) const { return o <= length_ && n <= length_ - o; }
    Card_model* card_;
    int which_;
    uint32_t base_, length_;
};

}  // namespace

Card_model& Model_machine::add_card(uint32_t bus, uint32_t slot, uint32_t mapped)
{
    uint32_t index = uint32_t(slots_.size());
    auto card = std::make_unique<Card_model>(mapped, 16 + index);
    // The index spaces the cards apart: the second gets vector 17, registers at 0xF0010000 and its
    // shared area at 0x84000000. A shared area over 0x04000000 bytes would run into the next
    // card's.
    card->assign(0xF0000000ull + 0x10000ull * index, 0x80000000ull + 0x04000000ull * index);
    slots_.push_back({bus, slot, std::move(card)});
    // The reference stays good when slots_ grows, since the card itself is on the heap.
    return *slots_.back().card;
}

Card_model* Model_machine::card(uint32_t bus, uint32_t slot)
{
    for (auto& s : slots_)
        if (s.bus == bus && s.slot == slot)
            return s.card.get();
    return nullptr;
}

uint32_t Model_machine::get_bus_data(uint32_t bus, uint32_t slot, uint8_t* buf, uint32_t len)
{
    if (bus >= buses_ || slot > 31 || len == 0)
        return 0;
    if (Card_model* c = card(bus, slot))
        return c->config_read(buf, len);
    // An empty slot reads as ones and reports at most 2 bytes, the size of a vendor id. A bus that
    // does not exist reports 0.
    std::memset(buf, 0xFF, len);
    return len < 2 ? len : 2;
}

uint32_t Model_machine::set_bus_data(uint32_t bus, uint32_t slot, const uint8_t* buf, uint32_t len)
{
    Card_model* c = bus < buses_ ? card(bus, slot) : nullptr;
    // Starts at offset 0, so 64 bytes or more count as a header restore in config_write().
    return c ? c->config_write(0, buf, len) : 0;
}

uint32_t Model_machine::set_bus_data_by_offset(uint32_t bus, uint32_t slot, const uint8_t* buf,
                                               uint32_t offset, uint32_t len)
{
    Card_model* c = bus < buses_ ? card(bus, slot) : nullptr;
    return c ? c->config_write(offset, buf, len) : 0;
}

uint32_t Model_machine::assign_slot_resources(uint32_t bus, uint32_t slot, std::vector<Resource>& out)
{
    constexpr uint32_t status_insufficient_resources = 0xC000009Au;
    constexpr uint32_t status_no_such_device = 0xC000000Eu;
    Card_model* c = bus < buses_ ? card(bus, slot) : nullptr;
    if (!c)
        return status_no_such_device;
    if (fail_assign_)
        return status_insufficient_resources;
    // Cleared only after the checks, so a failed call leaves the caller's list as it was.
    out.clear();
    Resource r;
    r.kind = Resource::memory;
    r.start = c->register_address();
    r.length = register_range;
    out.push_back(r);
    r.start = c->shared_address();
    r.length = c->mapped() + window_reserve;
    out.push_back(r);
    Resource irq;
    irq.kind = Resource::interrupt;
    irq.vector = c->vector();
    irq.level = c->vector();
    irq.affinity = 1;
    out.push_back(irq);
    ++claims_;
    return 0;
}

std::unique_ptr<Window> Model_machine::map(uint64_t address, uint32_t length)
{
    if (fail_mapping_ || length == 0)
        return nullptr;
    for (auto& s : slots_) {
        Card_model* c = s.card.get();
        // The whole range must lie in one area of one card. Address 0x80000100 on the first card
        // gives a window with base_ 0x100.
        if (address >= c->register_address() && address + length <= c->register_address() + register_range)
            return std::make_unique<Card_window>(c, 0, uint32_t(address - c->register_address()), length);
        if (address >= c->shared_address() && address + length <= c->shared_address() + c->mapped())
            return std::make_unique<Card_window>(c, 1, uint32_t(address - c->shared_address()), length);
    }
    return nullptr;
}

int Model_machine::connect_interrupt(uint32_t vector)
{
    if (fail_interrupts_)
        return -1;
    for (auto& s : slots_)
        if (s.card->vector() == vector)
            return s.card->interrupt_fd();
    return -1;
}

// There is nothing to undo: connect_interrupt() hands out the card's descriptor and keeps no
// record of it.
void Model_machine::disconnect_interrupt(uint32_t) {}

}  // namespace qnvdrv
