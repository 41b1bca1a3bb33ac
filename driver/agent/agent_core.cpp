/*
 * Simulates the debug agent of a board with several microengines, keeping control stores,
 * registers, program counters, breakpoints and sparse memory as plain data. A client opens it with
 * init_lib, which hands out the one current handle and records whose sink receives breakpoint
 * hits. No microcode is executed: starting an engine just compares its contexts' program counters
 * with the breakpoints, and a match stops it and is reported. Most register, program counter and
 * control store calls refuse a running engine, so it has to be paused first. One mutex guards the
 * state, and it is released before hits are reported.
 */
#include "driver/agent/agent_core.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace dbgagent {

namespace {
// One bit per engine, bit e for engine e.
constexpr uint32_t all_engines = (1u << engines) - 1;
// Sparse board memory is bounded so a client cannot make the agent grow
// without limit.
constexpr std::size_t max_mem_words = 1u << 20;

uint32_t le32(const uint8_t* p)
{
    // The top byte is widened to unsigned first, since shifting it as an int could reach the sign
    // bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
bool region_fits(uint32_t start, uint32_t size)
{
    // Compares by subtraction because start + size could wrap around in 32 bits. An empty region
    // at the very end of the control store still fits.
    return start <= ustore_words && size <= ustore_words - start;
}
uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
}  // namespace

// CRC-16 with polynomial 0x1021, high bit first, starting from 0 and with no final inversion.
// Empty data gives 0, and the single byte 0x01 gives 0x1021.
uint16_t image_crc16(const uint8_t* data, std::size_t n)
{
    // Built once on first use; C++ makes the initialisation of a local static safe across threads.
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i << 8);
            // Shifts out eight bits and folds the polynomial in for each 1 that leaves the top.
            // For i = 1 the bit reaches the top after seven shifts, so the eighth yields 0x1021.
            for (int b = 0; b < 8; ++b)
                c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
            t[i] = c;
        }
        return t;
    }();
    uint16_t crc = 0;
    // The high byte of the CRC combined with the data byte picks the entry, so the index stays
    // within 0 to 255.
    for (std::size_t i = 0; i < n; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ table[(crc >> 8) ^ data[i]]);
    return crc;
}

AgentCore::AgentCore()
{
    // Board memories: the sizes reported by get_sys_mem_size.
}

// Keeps one sink per origin; a new one replaces the old, and an empty one removes it.
void AgentCore::set_hit_sink(int origin, HitSink sink)
{
    std::lock_guard<std::mutex> g(m_);
    if (sink)
        sinks_[origin] = std::move(sink);
    else
        sinks_.erase(origin);
}

int32_t AgentCore::init_lib(int origin, const std::string& host, const std::vector<uint16_t>& starts,
                            const std::vector<uint16_t>& sizes)
{
    std::lock_guard<std::mutex> g(m_);
    // Procedure 48 fills these regions later: one that does not fit the
    // control store refuses the open, as define_free_ustore refuses it (an
    // engine the request gives no start or size keeps the one it had).
    auto start_of = [&](int e) { return e < int(starts.size()) ? starts[e] : eng_[e].free_start; };
    auto size_of = [&](int e) { return e < int(sizes.size()) ? sizes[e] : eng_[e].free_size; };
    // All engines are checked before anything is changed, so a refused open leaves the current
    // client and its regions intact. The answer 0 cannot be mistaken for a handle, because
    // handle_ok rejects it.
    for (int e = 0; e < engines; ++e)
        if (!region_fits(start_of(e), size_of(e)))
            return 0;
    host_ = host;
    // report() uses the origin to choose the sink, so hits go to whoever opened last.
    origin_ = origin;
    for (int e = 0; e < engines; ++e) {
        eng_[e].free_start = start_of(e);
        eng_[e].free_size = size_of(e);
    }
    // The new handle replaces the previous one, which stops being accepted from here on. A counter
    // that is no longer positive restarts at 0x4000, keeping clear of 0, the value for "not open".
    handle_ = next_handle_++;
    if (next_handle_ <= 0)
        next_handle_ = 0x4000;
    return handle_;
}

int32_t AgentCore::dele_lib(int32_t handle)
{
    std::lock_guard<std::mutex> g(m_);
    // Zero is refused explicitly because handle_ itself is 0 while nothing is open. Closing leaves
    // engines, breakpoints and memory as they are.
    if (handle == 0 || handle != handle_)
        return st_failed;
    handle_ = 0;
    host_.clear();
    return st_ok;
}

bool AgentCore::handle_ok(int32_t handle) const
{
    // Takes the lock itself, so it must not be called from a method that already holds it.
    std::lock_guard<std::mutex> g(m_);
    return handle != 0 && handle == handle_;
}

std::string AgentCore::host() const
{
    std::lock_guard<std::mutex> g(m_);
    return host_;
}

// Stops the selected engines, holds them in reset and sets all their program counters to 0.
// Control store, registers and breakpoints survive. Mask bits beyond the last engine have no
// effect.
int32_t AgentCore::reset_ueng(uint32_t mask, uint32_t)
{
    std::lock_guard<std::mutex> g(m_);
    for (int e = 0; e < engines; ++e) {
        if (!(mask >> e & 1))
            continue;
        Engine& en = eng_[e];
        en.running = false;
        en.in_reset = true;
        std::fill(std::begin(en.pc), std::end(en.pc), 0);
        // 0xFF stands for no breakpoint hit.
        en.break_id = 0xFF;
    }
    return st_ok;
}

// Releases the reset without starting the engine; run_engines does both.
int32_t AgentCore::clr_reset_ueng(uint32_t mask)
{
    std::lock_guard<std::mutex> g(m_);
    for (int e = 0; e < engines; ++e)
        if (mask >> e & 1)
            eng_[e].in_reset = false;
    return st_ok;
}

// Starts the selected engines and collects the hits. The caller must hold the lock and pass the
// hits to report() after releasing it. Program counters do not move, so an engine stopped at a
// breakpoint hits it again on the next start unless the breakpoint or the counter is changed.
void AgentCore::run_engines(uint32_t mask, std::vector<Hit>* hits)
{
    for (int e = 0; e < engines; ++e) {
        if (!(mask >> e & 1))
            continue;
        Engine& en = eng_[e];
        en.running = true;
        en.in_reset = false;
        // Contexts are tried in order and the loop ends once a hit has cleared running, so an
        // engine yields at most one hit per start. If contexts 1 and 3 both stand on a breakpoint,
        // context 1 is reported.
        for (int c = 0; c < contexts && en.running; ++c) {
            for (int i = 0; i < max_breakpoints; ++i) {
                const Breakpoint& b = bps_[i];
                // A breakpoint matches when its slot is in use, the engine and address agree, and
                // the context's bit is set in onCtxMask.
                if (!bp_used_[i] || b.uEng != e || b.uAddr != en.pc[c] || !(b.onCtxMask >> c & 1))
                    continue;
                en.running = false;
                en.last_ctx = static_cast<uint8_t>(c);
                en.break_id = static_cast<uint8_t>(i);
                hits->push_back({b.id, static_cast<uint8_t>(e), static_cast<uint8_t>(c), b.usrData});
                break;
            }
        }
    }
}

// Delivers hits to the sink of the current origin, or drops them if it has none. The sink is
// copied under the lock but called without it, so it can take locks of its own or call the agent
// again without deadlock.
void AgentCore::report(const std::vector<Hit>& hits)
{
    HitSink sink;
    {
        std::lock_guard<std::mutex> g(m_);
        auto it = sinks_.find(origin_);
        if (it != sinks_.end())
            sink = it->second;
    }
    if (!sink)
        return;
    for (const Hit& h : hits)
        sink(h.id, h.uEng, h.ctx, h.usrData);
}

int32_t AgentCore::start_ueng(uint32_t mask)
{
    std::vector<Hit> hits;
    {
        // This block ends the lock's scope before report(), which locks the same mutex again.
        std::lock_guard<std::mutex> g(m_);
        run_engines(mask & all_engines, &hits);
    }
    report(hits);
    return st_ok;
}

// Clears only the running flag; program counters and the last hit stay readable.
int32_t AgentCore::pause_ueng(uint32_t mask, uint32_t)
{
    std::lock_guard<std::mutex> g(m_);
    for (int e = 0; e < engines; ++e)
        if (mask >> e & 1)
            eng_[e].running = false;
    return st_ok;
}

int32_t AgentCore::resume_ueng(uint32_t mask)
{
    // Resuming is the same as starting, because a paused engine keeps its program counters.
    return start_ueng(mask);
}

int32_t AgentCore::is_ueng_active(uint32_t mask)
{
    std::lock_guard<std::mutex> g(m_);
    // One running engine among those selected is enough for st_running; a mask that selects none
    // gives st_ok.
    for (int e = 0; e < engines; ++e)
        if ((mask >> e & 1) && eng_[e].running)
            return st_running;
    return st_ok;
}

// Returns a mask, not a status: with engines 0 and 2 running, a mask of 7 gives 5.
int32_t AgentCore::get_active_uengs(uint32_t mask)
{
    std::lock_guard<std::mutex> g(m_);
    int32_t active = 0;
    for (int e = 0; e < engines; ++e)
        if ((mask >> e & 1) && eng_[e].running)
            active |= 1 << e;
    return active;
}

int32_t AgentCore::get_uthread_pc(uint32_t uEng, uint32_t ctx, uint32_t* upc)
{
    std::lock_guard<std::mutex> g(m_);
    // The range check must come before the running test, which indexes by uEng. On failure *upc is
    // left alone.
    if (uEng >= engines || ctx >= contexts)
        return st_bad_address;
    if (eng_[uEng].running)
        return st_running;
    *upc = eng_[uEng].pc[ctx];
    return st_ok;
}

int32_t AgentCore::set_uthreads_pc(uint32_t mask, uint32_t ctxMask, uint32_t upc)
{
    std::lock_guard<std::mutex> g(m_);
    if (upc >= ustore_words)
        return st_bad_address;
    // A separate pass over the engines first, so that a running one refuses the whole call before
    // any counter has changed.
    for (int e = 0; e < engines; ++e)
        if ((mask >> e & 1) && eng_[e].running)
            return st_running;
    for (int e = 0; e < engines; ++e)
        for (int c = 0; c < contexts; ++c)
            if ((mask >> e & 1) && (ctxMask >> c & 1))
                eng_[e].pc[c] = upc;
    return st_ok;
}

int32_t AgentCore::set_ueng_pcs(uint32_t uEng, const std::vector<uint32_t>& pcs)
{
    std::lock_guard<std::mutex> g(m_);
    // Needs exactly one value per context, which also turns away the empty list that stands for a
    // failed read.
    if (uEng >= engines || pcs.size() != contexts)
        return st_bad_address;
    if (eng_[uEng].running)
        return st_running;
    // All values are checked before the copy, so a bad one leaves the old counters in place.
    for (uint32_t pc : pcs)
        if (pc >= ustore_words)
            return st_bad_address;
    std::copy(pcs.begin(), pcs.end(), eng_[uEng].pc);
    return st_ok;
}

int32_t AgentCore::get_ueng_pcs(uint32_t uEng, uint32_t pcs[4])
{
    std::lock_guard<std::mutex> g(m_);
    if (uEng >= engines)
        return st_bad_address;
    if (eng_[uEng].running)
        return st_running;
    std::copy(eng_[uEng].pc, eng_[uEng].pc + contexts, pcs);
    return st_ok;
}

int32_t AgentCore::get_uwords(uint32_t uEng, uint32_t addr, uint32_t cnt, std::vector<uint32_t>* out)
{
    std::lock_guard<std::mutex> g(m_);
    // The address is checked first so that the subtraction cannot go below zero. Testing addr +
    // cnt instead could wrap: 1 + 0xFFFFFFFF is 0 in 32 bits.
    if (uEng >= engines || addr >= ustore_words || cnt > ustore_words - addr)
        return st_bad_address;
    if (eng_[uEng].running)
        return st_running;
    const auto& s = eng_[uEng].ustore;
    out->assign(s.begin() + addr, s.begin() + addr + cnt);
    return st_ok;
}

// Writes the same words to every selected engine. A mask naming no engine is an error here, and a
// running engine refuses the call before any store is changed.
int32_t AgentCore::set_uwords(uint32_t mask, uint32_t addr, const std::vector<uint32_t>& words)
{
    std::lock_guard<std::mutex> g(m_);
    if ((mask & all_engines) == 0 || addr >= ustore_words || words.size() > ustore_words - addr)
        return st_bad_address;
    for (int e = 0; e < engines; ++e)
        if ((mask >> e & 1) && eng_[e].running)
            return st_running;
    for (int e = 0; e < engines; ++e)
        if (mask >> e & 1)
            std::copy(words.begin(), words.end(), eng_[e].ustore.begin() + addr);
    return st_ok;
}

int32_t AgentCore::write_mem(uint32_t addr, const std::vector<uint32_t>& words)
{
    std::lock_guard<std::mutex> g(m_);
    if (addr & 3)
        return st_bad_address;
    // Counts every incoming word as a new entry, so the map cannot grow past the limit whatever
    // addresses are written. The first comparison bounds the list by itself.
    if (words.size() > max_mem_words || mem_.size() + words.size() > max_mem_words)
        return st_full;
    for (std::size_t i = 0; i < words.size(); ++i)
        mem_[addr + 4 * static_cast<uint32_t>(i)] = words[i];
    return st_ok;
}

int32_t AgentCore::read_mem(uint32_t addr, uint32_t count, std::vector<uint32_t>* out)
{
    std::lock_guard<std::mutex> g(m_);
    if (addr & 3)
        return st_bad_address;
    // Bounds the result list before it is allocated, since count comes from the client.
    if (count > max_mem_words)
        return st_full;
    out->resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Words never written read as 0. find is used rather than the index operator, which would
        // add an entry for each address read.
        auto it = mem_.find(addr + 4 * i);
        (*out)[i] = it == mem_.end() ? 0 : it->second;
    }
    return st_ok;
}

// CSRs live in the same sparse memory as write_mem and read_mem, so a word written there at the
// same address is read here. The lock is taken by read_mem and must not be held already.
int32_t AgentCore::get_csr(uint32_t addr, uint32_t* value)
{
    std::vector<uint32_t> v;
    int32_t r = read_mem(addr, 1, &v);
    if (r == st_ok)
        *value = v[0];
    return r;
}

int32_t AgentCore::set_csr(uint32_t addr, uint32_t value)
{
    return write_mem(addr, {value});
}

int32_t AgentCore::put_gpr(uint32_t uEng, uint32_t ctx, uint32_t bank, uint32_t reg,
                           const std::vector<uint32_t>& w)
{
    std::lock_guard<std::mutex> g(m_);
    // reg is tested before it is subtracted, so the remaining count cannot go below zero. A write
    // has to stay within one context's registers of one bank.
    if (uEng >= engines || ctx >= contexts || bank > 1 || reg >= gprs_per_bank ||
        w.size() > gprs_per_bank - reg)
        return st_bad_address;
    if (eng_[uEng].running)
        return st_running;
    std::copy(w.begin(), w.end(), eng_[uEng].gpr[bank][ctx] + reg);
    return st_ok;
}

int32_t AgentCore::get_gpr(uint32_t uEng, uint32_t ctx, uint32_t bank, uint32_t reg, uint32_t cnt,
                           std::vector<uint32_t>* out)
{
    std::lock_guard<std::mutex> g(m_);
    if (uEng >= engines || ctx >= contexts || bank > 1 || reg >= gprs_per_bank || cnt > gprs_per_bank - reg)
        return st_bad_address;
    // Registers are readable only while the engine is stopped, as with put_gpr.
    if (eng_[uEng].running)
        return st_running;
    const uint32_t* r = eng_[uEng].gpr[bank][ctx] + reg;
    out->assign(r, r + cnt);
    return st_ok;
}

// Each kind has its own register array, chosen by the enumerator's value. That value is not range
// checked, so the enumerators must match the array's first dimension.
int32_t AgentCore::put_xfer(Xfer kind, uint32_t uEng, uint32_t ctx, uint32_t reg,
                            const std::vector<uint32_t>& w)
{
    std::lock_guard<std::mutex> g(m_);
    if (uEng >= engines || ctx >= contexts || reg >= xfers_per_kind || w.size() > xfers_per_kind - reg)
        return st_bad_address;
    if (eng_[uEng].running)
        return st_running;
    std::copy(w.begin(), w.end(), eng_[uEng].xfer[static_cast<int>(kind)][ctx] + reg);
    return st_ok;
}

int32_t AgentCore::get_xfer(Xfer kind, uint32_t uEng, uint32_t ctx, uint32_t reg, uint32_t cnt,
                            std::vector<uint32_t>* out)
{
    std::lock_guard<std::mutex> g(m_);
    if (uEng >= engines || ctx >= contexts || reg >= xfers_per_kind || cnt > xfers_per_kind - reg)
        return st_bad_address;
    if (eng_[uEng].running)
        return st_running;
    const uint32_t* r = eng_[uEng].xfer[static_cast<int>(kind)][ctx] + reg;
    // A count of 0 is valid and gives an empty list.
    out->assign(r, r + cnt);
    return st_ok;
}

int32_t AgentCore::set_breakpoint(const Breakpoint& bp, uint32_t* id)
{
    std::lock_guard<std::mutex> g(m_);
    if (bp.uEng >= engines || bp.uAddr >= ustore_words)
        return st_bad_address;
    if (eng_[bp.uEng].running)
        return st_running;
    // One breakpoint per engine and address, even if the context masks differ; a second one must
    // replace the first by clearing it.
    for (int i = 0; i < max_breakpoints; ++i)
        if (bp_used_[i] && bps_[i].uEng == bp.uEng && bps_[i].uAddr == bp.uAddr)
            return st_bp_exists;
    // Takes the lowest free slot and uses its index as the id, overriding any id in bp. With slots
    // 0 and 2 taken the new id is 1, and a cleared id is given out again.
    for (int i = 0; i < max_breakpoints; ++i) {
        if (bp_used_[i])
            continue;
        bp_used_[i] = true;
        bps_[i] = bp;
        bps_[i].id = static_cast<uint16_t>(i);
        *id = static_cast<uint32_t>(i);
        return st_ok;
    }
    return st_full;
}

int32_t AgentCore::show_breakpoints(uint32_t mask, std::vector<Breakpoint>* out)
{
    std::lock_guard<std::mutex> g(m_);
    out->clear();
    // Lists in order of id, keeping breakpoints whose engine is in the mask.
    for (int i = 0; i < max_breakpoints; ++i)
        if (bp_used_[i] && (mask >> bps_[i].uEng & 1))
            out->push_back(bps_[i]);
    return st_ok;
}

int32_t AgentCore::clear_all_breakpoints(uint32_t mask)
{
    std::lock_guard<std::mutex> g(m_);
    // If one of the selected engines is running, no breakpoint is cleared at all.
    for (int e = 0; e < engines; ++e)
        if ((mask >> e & 1) && eng_[e].running)
            return st_running;
    for (int i = 0; i < max_breakpoints; ++i)
        if (bp_used_[i] && (mask >> bps_[i].uEng & 1))
            bp_used_[i] = false;
    return st_ok;
}

int32_t AgentCore::clear_breakpoint(int32_t id)
{
    std::lock_guard<std::mutex> g(m_);
    // The range tests come first because bp_used_ is indexed by id. Clearing only resets the used
    // flag, so the contents of an unused slot have no meaning.
    if (id < 0 || id >= max_breakpoints || !bp_used_[id])
        return st_bad_address;
    if (eng_[bps_[id].uEng].running)
        return st_running;
    bp_used_[id] = false;
    return st_ok;
}

// Unlike the program counter calls, this also answers for a running engine.
int32_t AgentCore::get_ueng_status(uint32_t uEng, EngineStatus* st)
{
    std::lock_guard<std::mutex> g(m_);
    if (uEng >= engines)
        return st_bad_address;
    const Engine& en = eng_[uEng];
    // state: bit 0 running, bit 1 held in reset.
    st->state = static_cast<uint8_t>((en.running ? 1 : 0) | (en.in_reset ? 2 : 0));
    st->ctx = en.last_ctx;
    st->enables = 0x0F;
    st->breakId = en.break_id;
    // The program counter shown is that of the context that hit last, not of all contexts.
    st->pc = static_cast<uint16_t>(en.pc[en.last_ctx]);
    return st_ok;
}

int32_t AgentCore::hop_ueng(uint32_t* inout, uint32_t value)
{
    // Steps every context of the paused engines in *inout by value words;
    // answers the mask of the engines stepped.
    std::lock_guard<std::mutex> g(m_);
    uint32_t stepped = 0;
    for (int e = 0; e < engines; ++e) {
        if (!(*inout >> e & 1) || eng_[e].running)
            continue;
        // Wraps at the end of the control store: a counter on its last word stepped by 1 goes to
        // 0.
        for (uint32_t& pc : eng_[e].pc)
            pc = (pc + value) % ustore_words;
        // Collected apart from *inout, which the loop is still reading as the request. Running
        // engines are skipped without an error, and the result mask shows that.
        stepped |= 1u << e;
    }
    *inout = stepped;
    return st_ok;
}

// Only records the region; update_free_ustore does the filling. A region that does not fit is
// refused for all engines alike.
int32_t AgentCore::define_free_ustore(uint32_t mask, uint32_t start, uint32_t size)
{
    std::lock_guard<std::mutex> g(m_);
    if (!region_fits(start, size))
        return st_bad_address;
    for (int e = 0; e < engines; ++e) {
        if (!(mask >> e & 1))
            continue;
        eng_[e].free_start = static_cast<uint16_t>(start);
        eng_[e].free_size = static_cast<uint16_t>(size);
    }
    return st_ok;
}

int32_t AgentCore::update_free_ustore(uint32_t mask)
{
    // Fills the free region of each engine with the unused-word pattern.
    std::lock_guard<std::mutex> g(m_);
    for (int e = 0; e < engines; ++e) {
        if (!(mask >> e & 1))
            continue;
        if (eng_[e].running)
            return st_running;
        auto& s = eng_[e].ustore;
        // The iterators stay inside the store because init_lib and define_free_ustore accept only
        // regions that fit.
        std::fill(s.begin() + eng_[e].free_start, s.begin() + eng_[e].free_start + eng_[e].free_size,
                  fill_word);
    }
    return st_ok;
}

int32_t AgentCore::write_fifo_tx(uint8_t, uint32_t, const std::vector<uint32_t>& words, uint32_t n, uint32_t)
{
    // Checks the length and stores nothing. An entry is two words, and the 64-bit product keeps a
    // count of 0x80000000 from doubling to 0.
    return words.size() == 2ull * n ? st_ok : st_failed;
}

int32_t AgentCore::read_fifo_rx(uint8_t, uint32_t, uint32_t n, std::vector<uint32_t>* out)
{
    // Limits the allocation below, as n comes from the client.
    if (n > max_mem_words)
        return st_full;
    out->assign(2ull * n, 0);  // the receive FIFO of a board without traffic
    return st_ok;
}

int32_t AgentCore::get_sys_mem_size(uint32_t out[5])
{
    // chips, microengines, SDRAM, SRAM and flash bytes
    const uint32_t sizes[5] = {1, engines, 64u << 20, 8u << 20, 8u << 20};
    std::copy(sizes, sizes + 5, out);
    return st_ok;
}

int32_t AgentCore::cntl_init_uof(const std::vector<uint8_t>& image)
{
    // File header: two magic words, the table size and the entries used;
    // then 20-byte chunk entries (id, checksum, offset, size).
    const std::size_t n = image.size();
    // The length test comes first, so the reads of the 12-byte header stay inside the image.
    if (n < 12 || le32(image.data()) != 0xC6C2 || le32(image.data() + 4) != 0xC3CC)
        return st_bad_image;
    unsigned entries = le16(image.data() + 10);
    for (unsigned i = 0; i < entries; ++i) {
        // Entry i starts at 12 + 20 * i, so entry 2 is at byte 52. The entry count comes from the
        // image, hence the bounds check on each one.
        std::size_t at = 12 + 20 * static_cast<std::size_t>(i);
        if (at + 20 > n)
            return st_bad_image;
        // Other chunks are skipped unchecked. The first "UOF_OBJS" chunk decides the result, and
        // an image without one is rejected.
        if (std::memcmp(image.data() + at, "UOF_OBJS", 8) != 0)
            continue;
        uint32_t sum = le32(image.data() + at + 8), off = le32(image.data() + at + 12),
                 size = le32(image.data() + at + 16);
        // off is compared first so that n - off cannot wrap, and the checksum is computed only
        // once the range is known to lie inside the image. Only the low 16 bits of the stored
        // checksum count.
        if (off > n || size > n - off || image_crc16(image.data() + off, size) != (sum & 0xFFFF))
            return st_bad_image;
        // Parsing touches just the argument, so the lock is needed only from here. Any running
        // engine refuses the image, and the previous one is then kept.
        std::lock_guard<std::mutex> g(m_);
        for (const Engine& en : eng_)
            if (en.running)
                return st_running;
        image_ = image;
        return st_ok;
    }
    return st_bad_image;
}

// The cntl_ calls forward to the engine calls and share their masks and results. They take no
// lock, because the methods they call do.
int32_t AgentCore::cntl_reset(uint32_t a, uint32_t b, uint32_t)
{
    return reset_ueng(a, b);
}

int32_t AgentCore::cntl_pause(uint32_t a, uint32_t b, uint32_t)
{
    return pause_ueng(a, b);
}

int32_t AgentCore::cntl_resume(uint32_t a, uint32_t)
{
    return resume_ueng(a);
}

int32_t AgentCore::cntl_start(uint32_t a, uint32_t)
{
    return start_ueng(a);
}

int32_t AgentCore::cntl_hop(uint32_t* inout, uint32_t b, uint32_t)
{
    return hop_ueng(inout, b);
}

}  // namespace dbgagent
