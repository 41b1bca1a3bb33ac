/*
 * Models the contents of one memory of the chip and hands out the regions that generated
 * references may address. The constructor places the regions at once, shared ones before the
 * per-thread ones, and gives each stream a base register for them; a failure is reported through
 * sim_error and clears placed_all. gen_address then turns a region into a register and an offset,
 * while read and write go through find_region and cell_at to the word's cell. Values are invented
 * on first use and remembered as initial contents, so the dump methods have to run after the
 * references have been applied.
 */
#include "testgen/model/cg_memory.h"

#include "kernel/messages.h"
#include "testgen/cg_chip.h"
#include "testgen/distribution.h"
#include "testgen/keywords.h"
#include "testgen/model/registers.h"
#include "testgen/rand.h"
#include "testgen/uword/op.h"

namespace {

// Placement draws at random instead of searching, so it can give up in a crowded memory that still
// has a gap.
constexpr int PLACEMENT_TRIES = 100;
constexpr int REGISTER_TRIES = 100;

}  // namespace

Cg_memory::Cg_memory(Cg_chip* owner, int mem_type, bool random_placement, const char* mem_name, uint32_t size,
                     int per_thread, int commons, int region_size)
    : name(mem_name), type(mem_type), regions_per_thread(per_thread), common_regions(commons),
      exclusive_size(region_size), common_size(region_size), size_bytes(size), chip(owner)
{
    // Regions are kept in longwords for each memory type; unit is the number of longwords in one
    // addressable word, 2 for the quadword memories.
    unit = (type == SDRAM || type == R_FIFO || type == T_FIFO) ? 2 : 1;
    // With a max_address of 0, range_free would refuse nearly any PCI region, which is why those
    // are laid end to end further down without asking it.
    max_address = type == PCI_SLAVES ? 0 : size / 4 - 1;
    if (type == SRAM_UNIT)
        min_address = 1;
    else if (type == SDRAM)
        min_address = chip && chip->os_layout ? 0x81 : 0;
    // The name, not the type, selects the reserved block. For "sram" it is 0x1000 to 0x1FFF; for
    // "sdram" it is 0x600000 to 0x7FFFFF under the OS layout and 0 to 0x1FFF otherwise.
    if (name == "sram") {
        reserved_start = 0x1000;
        reserved_length = 0x1000;
    } else if (name == "sdram") {
        reserved_start = chip && chip->os_layout ? 0x600000 : 0;
        reserved_length = chip && chip->os_layout ? 0x200000 : 0x2000;
    }

    // The flash, the MAC and the SRAM share the type SRAM_UNIT, so the first letter of the name
    // tells them apart.
    if (chip) {
        int slot = -1;
        switch (type) {
        case SRAM_UNIT:
            slot = name[0] == 'f' ? Cg_chip::FLASH : name[0] == 'm' ? Cg_chip::MAC : Cg_chip::SRAM;
            break;
        case SCRATCH: slot = Cg_chip::SCRATCH; break;
        case SDRAM: slot = Cg_chip::SDRAM; break;
        case R_FIFO: slot = Cg_chip::R_FIFO; break;
        case T_FIFO: slot = Cg_chip::T_FIFO; break;
        case PCI_SLAVES: slot = Cg_chip::PCI_SLAVES; break;
        default: sim_error("Unexpected mem type in Cg_memory constructor.\n"); break;
        }
        if (slot >= 0)
            chip->memories[slot] = this;
    }

    const int streams = chip ? chip->num_streams : 0;
    const int threads = chip ? chip->threads_per_fbox : 0;
    // One slot per thread, at index stream * threads + thread. A slot stays an empty vector until
    // regions are placed for it, and gen_address takes an empty slot as "no region".
    exclusive.assign(static_cast<size_t>(streams * threads), {});
    common.assign(static_cast<size_t>(common_regions), nullptr);

    if (type == PCI_SLAVES) {
        for (int j = 0; j < common_regions; ++j) {
            common[static_cast<size_t>(j)] = new_region(static_cast<uint32_t>(j * common_size), common_size);
            for (int g = 0; g < streams; ++g)
                if (!give_base_register(common[static_cast<size_t>(j)], g, 0, true, j))
                    return;
        }
    }
    // The shared regions take their addresses and registers first. If that fails, the constructor
    // stops here, leaving the per-thread slots empty.
    if (name == "sram") {
        place_sram_common();
        if (!placed_all)
            return;
    }
    if (regions_per_thread > 0) {
        if (random_placement)
            place_exclusive_random();
        else
            place_exclusive_sequential();
    }
}

// owned_ keeps the region alive and stays in order of creation; region_list holds plain pointers
// to the same regions in search order, which find_region changes. Both must list the same regions,
// as range_free checks one and lookups use the other.
Mem_region* Cg_memory::new_region(uint32_t base, int length)
{
    auto r = std::make_unique<Mem_region>();
    r->base = base;
    r->length = length;
    r->cells.resize(static_cast<size_t>(length));
    r->memory = this;
    region_list.push_front(r.get());
    owned_.push_back(std::move(r));
    return owned_.back().get();
}

// Address bits that select the device. give_base_register sets them in the register value and read
// and write strip them again, so region bases and cells never contain them.
uint32_t Cg_memory::device_bits() const
{
    if (name == "flash")
        return 0x200000;
    if (name == "mac")
        return 0x700000;
    return 0;
}

// True when the n longwords from s lie within the address limits, have neither end in the reserved
// block and overlap no region. For s = 10 and n = 4 the last word is 13: a region at 14 does not
// collide, one at 12 does.
bool Cg_memory::range_free(uint32_t s, uint32_t n) const
{
    if (n == 0)
        n = 1;  // an empty region still takes its place
    // The sum is taken in 64 bits so that a range near the top of the 32-bit space cannot wrap
    // round and pass as a low one.
    uint64_t last = static_cast<uint64_t>(s) + n - 1;
    if (s < min_address || last > max_address)
        return false;
    if (reserved_start >= 0) {
        auto inside = [&](uint64_t a) {
            return static_cast<int64_t>(a) >= reserved_start &&
                   static_cast<int64_t>(a) < reserved_start + reserved_length;
        };
        if (inside(s) || inside(last))
            return false;
    }
    for (const auto& r : owned_) {
        uint64_t rl = static_cast<uint64_t>(r->base) + static_cast<uint64_t>(r->length) - 1;
        if (!(last < r->base || s > rl))
            return false;
    }
    return true;
}

// Only finds an address and reserves nothing, so a later draw may return the same one. Unlike
// draw_free_base it does not round to a quadword. Returns 0, with *address untouched, when the
// tries run out.
int Cg_memory::random_free_address(uint32_t length, uint32_t* address)
{
    for (int i = 0; i < PLACEMENT_TRIES; ++i) {
        uint32_t a = cg_rand().rand_range(min_address, max_address);
        if (range_free(a, length)) {
            *address = a;
            return 1;
        }
    }
    return 0;
}

// Draws a base for span longwords. The range is not taken until new_region is called for it, so
// callers create the region before drawing again.
bool Cg_memory::draw_free_base(uint32_t span, uint32_t* base)
{
    for (int i = 0; i < PLACEMENT_TRIES; ++i) {
        uint32_t b = cg_rand().rand_range(min_address, max_address);
        if (unit == 2)
            b &= ~1u;  // quadword memories place on quadwords
        // Rounding down can leave the limits: with min_address 0x81 a draw of 0x81 becomes 0x80,
        // which range_free then rejects.
        if (static_cast<uint64_t>(b) + span <= max_address && range_free(b, span)) {
            *base = b;
            return true;
        }
    }
    return false;
}

void Cg_memory::placement_failed()
{
    sim_error("Mem region allocation failure occurred in Cg_memory, \"%s\".\n", name.c_str());
    placed_all = false;
}

// For regions wanted outside the constructor's layout. The region gets no base register and is
// entered in neither exclusive nor common, so gen_address does not choose it; a failure returns
// null and leaves placed_all alone.
Mem_region* Cg_memory::alloc_free_region(uint32_t length)
{
    uint32_t b = 0;
    if (draw_free_base(length, &b))
        return new_region(b, static_cast<int>(length));
    sim_error("Mem region allocation failure occurred in Cg_memory, \"%s\".\n", name.c_str());
    return nullptr;
}

// Gives region r a register in stream g that holds its base. Thread 0 allocates the register for
// its region j, and the other threads reuse that register with a base of their own, so thread 0
// has to be served first. A stream without an fbox counts as success.
bool Cg_memory::give_base_register(Mem_region* r, int g, int t, bool common_region, int j)
{
    Cg_fbox* fb = chip ? chip->fboxes[g] : nullptr;
    if (!fb)
        return true;
    // The register holds the address as the instructions count it: longword base 0x100 becomes
    // 0x80 in a quadword memory, and 0x200100 in the flash.
    const uint32_t v = (unit == 2 ? r->base / 2 : r->base) | device_bits();
    Reg* reg = nullptr;
    if (t == 0 || common_region) {
        // A relative general register, read by the references.
        Distribution banks(4, reg_bank_names.data());
        banks.limit_to({GPR_A, GPR_B});
        Distribution types(2, reg_type_names.data());
        types.limit_to({RELATIVE});
        for (int i = 0; i < REGISTER_TRIES && !reg; ++i)
            reg = fb->regs.alloc_reg(0, &banks, 0, &types);
        if (!reg) {
            sim_error(
                "A relative GPR reg could not be allocated as a base address register for a memory region.\n");
            placed_all = false;
            return false;
        }
        if (common_region) {
            // A common region has the same base for each thread, so the register is taken for the
            // remaining threads as well and gets one value for all of them.
            for (int th = 1; th < chip->threads_per_fbox; ++th)
                reg->allocate(1, th);
            reg->set_initial_value(v, ALL_THREADS);
        } else {
            reg->set_initial_value(v, 0);
        }
    } else {
        // The other threads use the register of the first thread's region j.
        Mem_region* first =
            exclusive[static_cast<size_t>(g * chip->threads_per_fbox)][static_cast<size_t>(j)];
        reg = first ? first->base_regs[g] : nullptr;
        if (!reg)
            return false;
        reg->allocate(1, t);
        reg->set_initial_value(v, t);
    }
    // gen_address looks the register up here by stream. A common region therefore has one entry
    // per stream, an exclusive one only that of its owner.
    r->base_regs[g] = reg;
    return true;
}

// Places the shared SRAM regions in adjacent pairs, then their base registers, then the journal.
// With 3 regions of 16 words, the first block of 32 holds regions 0 and 1, and the second block of
// 32 holds only region 2.
void Cg_memory::place_sram_common()
{
    for (int j = 0; j < common_regions; j += 2) {
        uint32_t b = 0;
        if (!draw_free_base(2u * static_cast<uint32_t>(common_size), &b)) {
            placement_failed();
            return;
        }
        for (int k = j; k < j + 2 && k < common_regions; ++k) {
            Mem_region* r = new_region(b + static_cast<uint32_t>((k - j) * common_size), common_size);
            // Marking the words as known keeps read and write from drawing random contents for
            // them, and makes meta_data_initialize list each one. cells_used is set to match,
            // since cell_at will not count cells that already exist.
            for (auto& c : r->cells)
                c.exists = c.known = true;  // shared words start at 0
            r->cells_used = r->length;
            common[static_cast<size_t>(k)] = r;
        }
    }
    for (int j = 0; j < common_regions; ++j)
        for (int g = 0; chip && g < chip->num_streams; ++g)
            if (!give_base_register(common[static_cast<size_t>(j)], g, 0, true, j))
                return;

    // The journal: entries the threads write as they finish their work.
    uint32_t len = cg_rand().rand_range(20, 200);
    uint32_t b = 0;
    if (!draw_free_base(len, &b)) {
        placement_failed();
        return;
    }
    journal = new_region(b, static_cast<int>(len));
    if (chip) {
        chip->journal_base = b;
        // journal_end is the last word of the journal, not the one after it.
        chip->journal_end = b + len - 1;
        chip->journal_next = b;
        chip->journal_length = len;
        chip->journaled_writes = 0;
        // The bus-master stream counts as one thread instead of four: 6 streams with it give 24 -
        // 3 = 21.
        chip->journal_threads = 4 * chip->num_streams - (chip->amba_fbox ? 3 : 0);
    }
}

// Places the regions in adjacent pairs, one pair for each thread before any thread gets its
// second. Within a stream, thread 0 comes first, as give_base_register needs.
void Cg_memory::place_exclusive_random()
{
    const int threads = chip ? chip->threads_per_fbox : 0;
    // All slots get their full size beforehand, because give_base_register indexes thread 0's slot
    // by region number.
    for (auto& slot : exclusive)
        slot.assign(static_cast<size_t>(regions_per_thread), nullptr);
    const uint32_t span = 2u * static_cast<uint32_t>(exclusive_size);
    for (int j = 0; j < regions_per_thread; j += 2) {
        for (size_t s = 0; s < exclusive.size(); ++s) {
            uint32_t b = 0;
            if (!draw_free_base(span, &b)) {
                placement_failed();
                return;
            }
            for (int k = j; k < j + 2 && k < regions_per_thread; ++k)
                exclusive[s][static_cast<size_t>(k)] =
                    new_region(b + static_cast<uint32_t>((k - j) * exclusive_size), exclusive_size);
            // Without a chip threads is 0, but exclusive is then empty and this division is not
            // reached.
            const int g = static_cast<int>(s) / threads, t = static_cast<int>(s) % threads;
            for (int k = j; k < j + 2 && k < regions_per_thread; ++k)
                if (!give_base_register(exclusive[s][static_cast<size_t>(k)], g, t, false, k))
                    return;
        }
    }
}

// Packs the regions upwards from address 0, thread by thread. It does not step over obstacles: the
// first range that is below min_address, reserved or already taken ends the placement with an
// error.
void Cg_memory::place_exclusive_sequential()
{
    const int threads = chip ? chip->threads_per_fbox : 0;
    uint32_t next = 0;
    for (size_t s = 0; s < exclusive.size(); ++s) {
        const int g = static_cast<int>(s) / threads, t = static_cast<int>(s) % threads;
        // The bus-master stream reads and writes no FIFO.
        if ((type == R_FIFO || type == T_FIFO) && chip && chip->fboxes[g] == chip->amba_fbox)
            continue;
        exclusive[s].assign(static_cast<size_t>(regions_per_thread), nullptr);
        for (int j = 0; j < regions_per_thread; ++j) {
            // Rounds up to a quadword: 5 becomes 6, and 6 stays.
            if (unit == 2)
                next = (next + 1) & ~1u;
            uint64_t end = static_cast<uint64_t>(next) + static_cast<uint64_t>(exclusive_size);
            if (end > max_address || !range_free(next, static_cast<uint32_t>(exclusive_size))) {
                sim_error("Memory allocation error when allocating for \"%s\"\n", name.c_str());
                placed_all = false;
                return;
            }
            exclusive[s][static_cast<size_t>(j)] = new_region(next, exclusive_size);
            next += static_cast<uint32_t>(exclusive_size);
            if (!give_base_register(exclusive[s][static_cast<size_t>(j)], g, t, false, j))
                return;
        }
    }
}

namespace {

// A uniform index 0..n-1; a single choice needs no draw (rand_range(0, 0)
// would give a 32-bit word).
uint32_t pick(uint32_t n)
{
    return n > 1 ? cg_rand().rand_range(0, n - 1) : 0;
}

}  // namespace

// Picks a region and an offset for a reference of n longwords and returns them as two operands, a
// base register and an immediate. Returns 0, with the outputs untouched, when there is no such
// region or it is too short. A common_index of 0 or more names the shared region; a negative one
// draws it.
int Cg_memory::gen_address(bool exclusive_region, int g, int t, int n, Op* first, Op* second, bool indexed,
                           uint32_t* address, bool* window, int common_index)
{
    Mem_region* r = nullptr;
    bool random_common = false;
    if (exclusive_region) {
        size_t slot = static_cast<size_t>(g * (chip ? chip->threads_per_fbox : 4) + t);
        if (slot >= exclusive.size() || exclusive[slot].empty())
            return 0;
        r = exclusive[slot][pick(static_cast<uint32_t>(exclusive[slot].size()))];
    } else if (common_index >= 0) {
        if (common_index >= static_cast<int>(common.size()))
            return 0;
        r = common[static_cast<size_t>(common_index)];
    } else {
        if (common.empty())
            return 0;
        r = common[pick(static_cast<uint32_t>(common.size()))];
        random_common = true;
    }
    // An indexed reference needs at least one longword to spare beyond its n.
    if (!r || n < 0 || r->length < n || (indexed && r->length == n))
        return 0;
    // For 16 longwords and n = 4, the offsets 0 to 12 fit, which is 13 choices; indexed, there are
    // 12, ending at 11. A shared region drawn at random is used from its start.
    const uint32_t choices = static_cast<uint32_t>(r->length - n + (indexed ? 0 : 1));
    uint32_t o = random_common ? 0 : pick(choices);
    // probe is the last of the 16 longwords that follow the reference, two further when indexed;
    // window tells whether it is still in the region. In 32 longwords with n = 4, offset 8 gives
    // 27 and fits, while offset 13 gives 32 and does not.
    uint64_t probe = static_cast<uint64_t>(r->base) + o + static_cast<uint32_t>(n) + 15 + (indexed ? 2 : 0);
    if (window)
        *window = probe < static_cast<uint64_t>(r->base) + static_cast<uint64_t>(r->length);
    uint32_t base = r->base, off = o;
    // From here on the values count quadwords. An odd offset rounds down, 5 to quadword 2, which
    // starts at longword 4 and so stays in the region.
    if (unit == 2) {
        base /= 2;
        off /= 2;
    }
    Reg* reg = g >= 0 && g < 7 ? r->base_regs[g] : nullptr;
    Op reg_op = Op::reg_op(reg);
    Op imm = Op::immed_op(off);
    if (cg_rand().rand_range(1, 0)) {
        *first = reg_op;
        *second = imm;
    } else {
        *first = imm;
        *second = reg_op;
    }
    // This address counts in the memory's own words and lacks the device bits, whereas read and
    // write expect longwords: for a quadword memory it has to be doubled first.
    if (address)
        *address = base + off;
    return 1;
}

// Searches the list from the front. A region found more than 16 places down moves to the front, so
// regions in use stay quick to find; the splice moves only the list node, and pointers to regions
// remain valid. The dumps walk the same list, so their order depends on past lookups.
Mem_region* Cg_memory::find_region(uint32_t address)
{
    int depth = 0;
    for (auto it = region_list.begin(); it != region_list.end(); ++it, ++depth) {
        Mem_region* r = *it;
        if (address >= r->base && address - r->base < static_cast<uint32_t>(r->length)) {
            if (depth > 16)
                region_list.splice(region_list.begin(), region_list, it);
            return r;
        }
    }
    sim_error("No memory region associated with %s memory at address:  %08X\n", name.c_str(), address);
    return nullptr;
}

// The cell of a longword address without device bits, set up on its first use; null when no region
// holds the address.
Mem_cell* Cg_memory::cell_at(uint32_t address)
{
    Mem_region* r = find_region(address);
    if (!r)
        return nullptr;
    Mem_cell& c = r->cells[address - r->base];
    if (!c.exists) {
        c = Mem_cell{};
        c.exists = true;
        ++r->cells_used;
    }
    return &c;
}

// Reads one longword and passes the bytes enabled by e through lanes. Returns 0, leaving *out
// alone, when no region holds the address.
int Cg_memory::read(uint32_t address, int e, uint32_t* out)
{
    Mem_cell* c = cell_at(address & ~device_bits());
    if (!c)
        return 0;
    // Reading a word with no known value settles its contents: a random word becomes both its
    // value and its initial value, which meta_data_initialize later lists.
    if (!c->known) {
        c->known = true;
        c->initial = c->value = cg_rand().rand_range(0, 0);
    }
    *out = lanes(c->value, e);
    return 1;
}

// Keeps the bytes enabled in e and moves the lowest of them down to bit 0. For 0x11223344 and e =
// 6 the mask leaves 0x00223300 and the result is 0x2233. Disabled bytes between enabled ones stay
// as zeros, and no enabled byte gives 0.
uint32_t Cg_memory::lanes(uint32_t v, int e)
{
    if ((e & 15) == 15)
        return v;
    uint32_t mask = 0;
    int low = -1;
    for (int b = 0; b < 4; ++b)
        if (e & (1 << b)) {
            mask |= 0xFFu << (8 * b);
            if (low < 0)
                low = b;
        }
    return low < 0 ? 0 : (v & mask) >> (8 * low);
}

// Writes the bytes of data that m selects, in place, without the shift that lanes makes. delta is
// added to the word's write count; a negative one takes a write back, and at 0 the dumps treat the
// word as unwritten.
int Cg_memory::write(int delta, uint32_t address, uint32_t data, int m)
{
    const uint32_t a = address & ~device_bits();
    Mem_cell* c = cell_at(a);
    if (!c)
        return 0;
    // The old contents are settled even before a full write, so the word has an initial value to
    // list and unselected bytes have something to keep.
    if (!c->known) {
        c->known = true;
        c->initial = c->value = cg_rand().rand_range(0, 0);
    }
    if (m == 255) {
        c->value = data;
    } else {
        // Two byte masks: the low nibble for an even longword, the high for an odd one.
        int bytes = (a & 1) ? (m >> 4) & 15 : m & 15;
        for (int b = 0; b < 4; ++b)
            if (bytes & (1 << b)) {
                uint32_t mask = 0xFFu << (8 * b);
                c->value = (c->value & ~mask) | (data & mask);
            }
    }
    c->writes += delta;
    return 1;
}

// Produces the next quadword of a byte-shifted transfer: 8 - k bytes from carry, then the first k
// bytes of the quadword at a. carry is then replaced by the new quadword, already rotated, so
// successive calls must keep the same k and byte order, and a chain needs one quadword read just
// to fill it.
void Cg_memory::sdram_data_align(bool little_endian, int k, uint32_t a, uint32_t data[2], uint32_t carry[2])
{
    read(a, 15, &data[0]);
    read(a + 1, 15, &data[1]);
    if (k == 0) {
        carry[0] = data[0];
        carry[1] = data[1];
        return;
    }
    uint64_t v = static_cast<uint64_t>(data[1]) << 32 | data[0];
    int r = little_endian ? (8 - k) % 8 : k;
    // Brings the rotation into 0 to 7; the test for 0 in the next line avoids a shift by 64 bits,
    // which C++ leaves undefined.
    r = ((r % 8) + 8) % 8;
    // Example for k = 1, big-endian, with data 0x03020100 and 0x07060504: the rotated halves are
    // d0 = 0x02010007 and d1 = 0x06050403. The result is carry[0], then the upper three bytes of
    // carry[1] followed by 0x03, the first byte of the new quadword.
    uint64_t d = r ? (v << (8 * r)) | (v >> (64 - 8 * r)) : v;
    uint32_t d0 = static_cast<uint32_t>(d), d1 = static_cast<uint32_t>(d >> 32);
    uint32_t c;
    // c marks the bytes that come from carry in the one longword where old and new bytes meet.
    switch (k) {
    case 1:
    case 5: c = little_endian ? 0x00FFFFFF : 0xFFFFFF00; break;
    case 2:
    case 6: c = little_endian ? 0x0000FFFF : 0xFFFF0000; break;
    case 3:
    case 7: c = little_endian ? 0x000000FF : 0xFF000000; break;
    case 4: c = 0xFFFFFFFF; break;
    default:
        sim_error("unexpected byte alignment in Cg_memory::sdram_data_align()\n");
        c = 0;
        break;
    }
    // Above 3 new bytes the seam lies in the first longword and the second is all new; up to 3 the
    // first is all carry and the seam lies in the second.
    if (k > 3) {
        data[0] = (d0 & ~c) | (carry[0] & c);
        data[1] = d1;
    } else {
        data[0] = carry[0];
        data[1] = (d1 & ~c) | (carry[1] & c);
    }
    carry[0] = d0;
    carry[1] = d1;
}

// The number that heads this memory's sections in the dumps, found from the name. The names with
// "s" need their second letter: "sr" is 0, "sd" 1 and "sc" 2. An unexpected name is reported and
// also gives 0.
int Cg_memory::compare_type() const
{
    if (name.empty())
        return 0;
    switch (name[0]) {
    case 's':
        if (name.size() > 1) {
            if (name[1] == 'r')
                return 0;
            if (name[1] == 'd')
                return 1;
            if (name[1] == 'c')
                return 2;
        }
        break;
    case 'r': return 10;
    case 't': return 11;
    case 'f': return 12;
    case 'm': return 13;
    case 'p': return 14;
    default: break;
    }
    sim_error("Unexpected memory name in Cg_memory::xfer_compare_type.\n");
    return 0;
}

// Lists the starting value of each known word by longword address, closed by a line of all ones.
// Words become known as references use them, so a dump made earlier would miss some.
int Cg_memory::meta_data_initialize(FILE* f) const
{
    if (!f) {
        sim_error("NULL meta file passed to Cg_memory::meta_data_initialize()\n");
        return 0;
    }
    std::fprintf(f, "%d\t(%s initialization)\n", compare_type(), name.c_str());
    for (const Mem_region* r : region_list)
        for (int i = 0; i < r->length; ++i) {
            const Mem_cell& c = r->cells[static_cast<size_t>(i)];
            if (c.exists && c.known)
                std::fprintf(f, "%08X %08X\n", r->base + static_cast<uint32_t>(i), c.initial);
        }
    std::fprintf(f, "FFFFFFFF FFFFFFFF\t(end initialization data for %s)\n", name.c_str());
    std::fflush(f);
    return 1;
}

// Writes the entry count ahead of the entries instead of an end line, and nothing at all when no
// word was written.
int Cg_memory::dump_write_history(FILE* f) const
{
    if (!f) {
        sim_error("NULL meta file passed to Cg_memory::dump_write_history()\n");
        return 0;
    }
    // Longword memories list each written word; quadword memories each
    // quadword with a written half, with the number of halves written.
    std::vector<std::pair<uint32_t, int>> entries;
    for (const Mem_region* r : region_list) {
        for (int i = 0; i < r->length; ++i) {
            const Mem_cell& c = r->cells[static_cast<size_t>(i)];
            uint32_t a = r->base + static_cast<uint32_t>(i);
            bool written = c.exists && c.writes != 0;
            if (unit == 1) {
                if (written)
                    entries.push_back({a, c.writes});
                continue;
            }
            if (!written)
                continue;
            uint32_t q = a / 2;
            // Cells are visited in rising order, so an even half is the latest entry when its odd
            // half arrives. Longwords 6 and 7 give quadword 3 with count 2; longword 7 alone gives
            // count 1.
            if (!entries.empty() && entries.back().first == q && (a & 1))
                ++entries.back().second;
            else
                entries.push_back({q, 1});
        }
    }
    if (entries.empty())
        return 1;
    std::fprintf(f, "%d\t(%s write_history)\n", compare_type(), name.c_str());
    std::fprintf(f, "%d\n", static_cast<int>(entries.size()));
    for (auto& e : entries)
        std::fprintf(f, "%08X %d\n", e.first, e.second);
    return 1;
}

// Lists the expected contents at the end: the current value of written words and the initial value
// of words that were only read, so that a stray write to those shows up too.
int Cg_memory::meta_data_final_results(FILE* f) const
{
    if (!f) {
        sim_error("NULL meta file passed to Cg_memory::meta_data_initialize()\n");
        return 0;
    }
    std::fprintf(f, "%d\t(%s results)\n", compare_type(), name.c_str());
    for (const Mem_region* r : region_list)
        for (int i = 0; i < r->length; ++i) {
            const Mem_cell& c = r->cells[static_cast<size_t>(i)];
            if (!c.exists)
                continue;
            // A word whose writes were all taken back has a count of 0 and is listed with its
            // initial value.
            if (c.writes != 0)
                std::fprintf(f, "%08X %08X\n", r->base + static_cast<uint32_t>(i), c.value);
            else if (c.known)
                std::fprintf(f, "%08X %08X\n", r->base + static_cast<uint32_t>(i), c.initial);
        }
    std::fprintf(f, "FFFFFFFF FFFFFFFF\t(end results data for %s)\n", name.c_str());
    std::fflush(f);
    return 1;
}

// Writes the layout as comment lines into the source of stream g, with the sizes and, for each
// thread, the registers that hold its region bases.
void Cg_memory::print_configuration(Cg_fbox& g) const
{
    std::string s = sim_format(";\n;\n; Memory Configuration for %s\n;\n", name.c_str());
    std::string size;
    if (size_bytes % (1u << 20) == 0)
        size = sim_format("%d MB", static_cast<int>(size_bytes >> 20));
    else if (size_bytes % 1024 == 0)
        size = sim_format("%d KB", static_cast<int>(size_bytes >> 10));
    else
        size = sim_format("%d bytes", static_cast<int>(size_bytes));
    s += sim_format(";\tsize:  %d %d-bit words  (%s)\n", static_cast<int>(max_address + 1), 32, size.c_str());
    if (reserved_start >= 0)
        s += sim_format(";\trestricted memory allocation range:  0x%X to 0x%X (%d words)\n",
                        static_cast<unsigned>(reserved_start),
                        static_cast<unsigned>(reserved_start + reserved_length - 1),
                        static_cast<int>(reserved_length));
    s += sim_format(";\tnumber of exclusive regions per thread:  %d\n", regions_per_thread);
    s += sim_format(";\texclusive region size:                   %d memory words\n", exclusive_size / unit);
    s += ";\tbase reg per exclusive region for this fbox:\n";
    const int threads = chip ? chip->threads_per_fbox : 0;
    for (int t = 0; t < threads; ++t) {
        s += sim_format(";\t\tthread %d:\n", t);
        size_t slot = static_cast<size_t>(g.index * threads + t);
        if (slot >= exclusive.size())
            continue;
        // The number printed is the region's longword base. The register itself holds half of it
        // in a quadword memory, and the device bits on top in the flash or MAC.
        for (const Mem_region* r : exclusive[slot])
            if (r && r->base_regs[g.index])
                s += sim_format(";\t\t\t%s = %d = %X\n", r->base_regs[g.index]->name.c_str(),
                                static_cast<int>(r->base), r->base);
    }
    if (common_regions > 0) {
        s += sim_format(";\n;\tnumber of common regions per thread:  %d\n", common_regions);
        s += sim_format(";\tcommon region size:                   %d words\n", common_size);
        s += ";\tbase reg per common region for this fbox:\n";
        for (int t = 0; t < threads; ++t) {
            s += sim_format(";\t\tthread %d:\n", t);
            for (const Mem_region* r : common)
                if (r && r->base_regs[g.index])
                    s += sim_format(";\t\t\t%s = %d = %X\n", r->base_regs[g.index]->name.c_str(),
                                    static_cast<int>(r->base), r->base);
        }
    }
    s += ";\n;\n";
    g.out.write(s);
}
