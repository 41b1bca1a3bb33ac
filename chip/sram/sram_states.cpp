// SRAM controller registration, reset, CSRs and the configuration print.
#include <cstdio>

#include "chip/base/sim_params.h"
#include "chip/sram/sram_ctl.h"
#include "kernel/messages.h"
#include "kernel/state/memory.h"

namespace {

// Binds the controller's record to named, inspectable objects and keeps its registers in step with
// the values decoded from them. The creation step hands field addresses to states, arrays, queues
// and statistics, so it has to run before the reset, which writes through those objects. The reset
// then sends its register values through the same write path as a bus access. That path stores the
// word, splits it into delays and address bits in u.art, and passes these to the pin checkers when
// a chip is attached. The configuration print reads only the decoded fields.
constexpr STATE_TYPE sram_kind_R = REGISTER;
// The last letter is what the state lists give as a word's kind: REG_WORD pastes it onto
// sram_kind_, so a letter with no constant here does not compile.
constexpr STATE_TYPE sram_kind_S = SIGNAL;
constexpr STATE_TYPE sram_kind_M = MODEL_ARTIFACT;

// Registration under one prefix.
class Registrar {
public:
    // The controller pointer may be null, as it is for the model variables; only words() follows
    // it. The states vector is held by reference and has to outlive the registrar.
    Registrar(Sram_ctl* u, std::vector<std::unique_ptr<State>>& states, std::string prefix)
        : u_(u), states_(states), prefix_(std::move(prefix))
    {
    }
    std::string name(const char* n) const { return prefix_ + n; }
    void word(const char* n, STATE_TYPE kind, int width, uint32_t* field)
    {
        // The state gets the field's own address, so the record must stay where it is once
        // registered. sram_keep_lazily later compares these addresses with the bounds of u.amba to
        // find the slave's words.
        states_.emplace_back(new State(name(n).c_str(), kind, width, field));
    }
    void data(const char* n, int width, Data& field) { field.init(name(n).c_str(), width, 0, nullptr); }
    void words(const char* n, int count, uint32_t* field)
    {
        // The array is owned by the controller's word_arrays and laid over the caller's field, not
        // over storage of its own. This needs a non-null controller.
        u_->word_arrays.emplace_back(new Lw_array);
        u_->word_arrays.back()->import(name(n).c_str(), 32, count, field);
    }

private:
    Sram_ctl* u_;
    std::vector<std::unique_ptr<State>>& states_;
    std::string prefix_;
};

}  // namespace

void register_sram_asb_states(Sram_ctl& u, const char* prefix)
{
    // The dot is added here, so the caller passes the prefix without one; register_sram_statistics
    // takes its prefix with the dot already on.
    Registrar r(&u, u.states, std::string(prefix) + ".");
    Sram_asb_if& g = u.amba;
// The field's name serves twice, as text for the registered name and as the member whose address
// is taken, so renaming a field renames its state.
#define REG_WORD(n, k, w, ...) r.word(#n, sram_kind_##k, w, &g.n);
#define REG_LW(n, c) r.words(#n, c, g.n);
#define REG_DATA(n, w) r.data(#n, w, g.n);
    SRAM_AMBA_STATES(REG_WORD, REG_LW, REG_DATA)
#undef REG_WORD
#undef REG_LW
#undef REG_DATA
}

void register_sram_art_states(Sram_art& g, const char* prefix)
{
    // The member prefix also marks the end of the stretch of model words that sram_rest.cpp
    // images. A word placed after it in Sram_art would be left out of the images and so of the
    // replay.
    g.prefix = std::string(prefix) + ".";
    // The states go to the model variables' own vector, not to u.states, so sram_keep_lazily does
    // not visit them. With no controller given, the list can hold single words and named data but
    // no word arrays.
    Registrar r(nullptr, g.states, g.prefix);
#define REG_WORD(n, k, w, ...) r.word(#n, sram_kind_##k, w, &g.n);
#define REG_DATA(n, w) r.data(#n, w, g.n);
    SRAM_ART_STATES(REG_WORD, REG_DATA)
#undef REG_WORD
#undef REG_DATA
}

void register_sram_statistics(Sram_ctl& u, const char* state_prefix)
{
    const std::string p = std::string(state_prefix) + "stat.";
    char title[256];
    std::snprintf(title, sizeof title, "SRAM Bandwidth Distribution for %s", u.name.c_str());
    u.bandwidth.reset(new Statistic((p + "bandwidth").c_str(), title, "sram cycles", 8, 0, 1));
    static const char* const bw_names[8] = {
        "sram read cycles",       "flash/mac read cycles", "sram csr read cycles", "write cycles",
        "flash/mac write cycles", "sram csr write cycles", "rd->wr dead cycles",   "idle cycles"};
    for (int i = 0; i < 8; ++i)
        u.bandwidth->define_bucket_name(i, bw_names[i]);
    std::snprintf(title, sizeof title, "SRAM State Machine Distribution for %s", u.name.c_str());
    u.state_machine_dist.reset(
        new Statistic((p + "state_machine_dist").c_str(), title, "sram cycles", 8, 0, 1));
    // The bucket number is the sampled state, and the table's order does not matter. Bucket 0, the
    // idle state, is where the even cycles of a rest are added.
    static const struct {
        int bucket;
        const char* text;
    } sm_names[8] = {{6, "first ref state"},       {1, "mult-ref state"}, {7, "push/pop wait state"},
                     {2, "bit-write state"},       {3, "CAM eval state"}, {4, "pipe wait state"},
                     {5, "read-lock retry state"}, {0, "idle state"}};
    for (const auto& n : sm_names)
        u.state_machine_dist->define_bucket_name(n.bucket, n.text);
    // Holds the address of the owning pointer, because the statistic itself is only made in the
    // loop below.
    struct Queue_stat {
        std::unique_ptr<Statistic>* slot;
        const char* name;
        const char* title;
        uint32_t size;
    };
    const Queue_stat queues[4] = {
        {&u.read_queue_fullness, "read_queue_fullness",
         "SRAM Read Queue Fullness Statistics for %s; queue size = %d", sim_params.sram_read_queue_size},
        {&u.order_queue_fullness, "order_queue_fullness",
         "SRAM Order Queue Fullness Statistics for %s; queue size = %d", sim_params.sram_order_queue_size},
        {&u.priority_queue_fullness, "priority_queue_fullness",
         "SRAM Priority Queue Fullness Statistics for %s; queue size = %d",
         sim_params.sram_priority_queue_size},
        {&u.rd_lk_queue_fullness, "rd_lk_queue_fullness",
         "SRAM Read Lock Fail Queue Fullness Statistics for %s; queue size = %d",
         sim_params.sram_read_lock_queue_size},
    };
    for (const Queue_stat& q : queues) {
        // The title is a format taking the unit's name and then the size. The cast gives %d the
        // int it expects.
        std::snprintf(title, sizeof title, q.title, u.name.c_str(), static_cast<int>(q.size));
        // Fullness runs from 0 for empty up to the queue's size, which takes one bucket more than
        // the size: a queue of 16 entries needs 17.
        q.slot->reset(new Statistic((p + q.name).c_str(), title, "queue entries",
                                    static_cast<int32_t>(q.size) + 1, 0, 1));
    }
    // During a rest the samples are only counted in the rest's runs. The hook hands those counts
    // over before a statistic is read; without it a read in mid-rest would come out short. It
    // keeps the address of u, so the unit must not move.
    for (Statistic* s :
         {u.bandwidth.get(), u.state_machine_dist.get(), u.read_queue_fullness.get(),
          u.order_queue_fullness.get(), u.priority_queue_fullness.get(), u.rd_lk_queue_fullness.get()})
        s->set_read_hook(sram_flush_runs_hook, &u);
}

// Builds everything the unit owns, names first, since each later name starts with u.prefix. The
// chip prefix is joined without a separator and may be null: "a." gives the unit "a.sc" and names
// such as "a.sc.reset", null gives "sc".
void create_sram_ctl_unit(Sram_ctl& u, const char* chip_prefix)
{
    // 1.
    u.name = std::string(chip_prefix ? chip_prefix : "") + "sc";
    u.prefix = u.name + ".";
    // 2.
    u.reset = add_idle_line(u.lines, u.prefix + "reset", 1, 0, Delay::DEFAULT_NONE);
    // 3, 4.
    Registrar r(&u, u.states, u.prefix);
#define REG_WORD(n, k, w, ...) r.word(#n, sram_kind_##k, w, &u.n);
#define REG_DATA(n, w) r.data(#n, w, u.n);
    SRAM_WORDS(REG_WORD, REG_DATA)
#undef REG_WORD
#undef REG_DATA
    // 5. Each line is driven idle as the cycle starts; the model drives it
    // only when it has something to say.
#define REG_LINE(n, w, idle) u.n = add_idle_line(u.lines, u.prefix + #n, w, idle, Delay::DEFAULT_FIRST);
    SRAM_LINES(REG_LINE)
#undef REG_LINE
    // 6.
#define REG_QUEUE(n, w, param)                                                                               \
    u.n.reset(new Fifo((u.prefix + #n).c_str(), w, static_cast<int>(sim_params.param)));
    SRAM_QUEUES(REG_QUEUE)
#undef REG_QUEUE
    u.cam.reset(new Cam((u.prefix + "cam").c_str(), 8, 23));
    u.push_pop_regs.reset(new Array((u.prefix + "push_pop_regs").c_str(), 8, 23, ARRAY));
    // 7.
    register_sram_asb_states(u, (u.prefix + "amba").c_str());
    register_sram_art_states(u.art, (u.prefix + "art").c_str());
    register_sram_statistics(u, u.prefix.c_str());
    // Has to follow the registration of the slave's words: it walks u.states and hooks those that
    // lie inside u.amba. A state added later would have no hook, and could be read while its
    // latest replayed write is still pending.
    sram_keep_lazily(u);
}

// Returns the record to its starting values in an order that matters. Pending lazy writes are
// folded in first, since folding them later would put old values over the reset ones. The
// registers are written after the model variables are cleared, because their decoding fills those
// variables.
void reset_sram_ctl_unit(Sram_ctl& u)
{
    sram_fold_rest(u);  // before the record is written
    // 1.
    u.odd_cycle = 1;
    u.even_cycle = 0;
    // All eight entries are free, matching the size the cam is created with.
    u.avail_cam_entries = 8;
    // 2.
    for (int i = 0; i < 8; ++i)
        u.push_pop_regs->write_lw(i, 0);
    // 3.
    for (Idle_line& l : u.lines)
        if (l.line.get() != u.reset)
            delay_reset_fill(l.line.get(), l.idle);
    // 4.
    u.amba.reset();
    // Comes before the register reset values and decoded delays are stored in u.art below, so it
    // cannot disturb them.
    u.art.reset();
    // 5. Address 0 is the empty link of the push/pop lists.
    if (Memory* mem = u.wires.mem ? u.wires.mem->get() : nullptr) {
        mem->allocate(1);
        mem->validate_through(0);
    }
    // 6.
    u.slow_we_l = u.slow_rd_l = u.mce_l = u.adsc_l = u.we_l = 1;
    u.slow_en_l = u.lo_en_l = u.hi_en_l = 1;
    // Four enable bits, all high, where the single pins around it idle at 1.
    u.ce_l = 15;
    u.soe_l = 1;
    // The pin checkers start from their cleared records with the timing
    // the CSR writes below give them.
    if (u.chip)
        sram_pin_devices_reset(*u.chip);
    // 7.
    Sram_art& a = u.art;
    // By decode_sram_csr, 0x14810 has 8 in bits 8 to 11, giving address bit 18 for the sram
    // enables, and 4 in bits 12 to 14, giving address bit 19 for the flash enable. Bit 16 turns
    // flow-through on; bits 15 and 19 are clear, so there is no bank switch delay and the ready
    // pin is not used for MAC references.
    a.sram_csr_reset_val = 0x14810;
    if (sim_params.fast_flash_mac_access) {
        // Bytes 2, 1 and 0 give a ready wait count of 12, a flash cycle of 11 and a MAC cycle of
        // 13. The slower set below gives 10, 35 and 65. The delays in the two words that follow
        // are chosen to fit within these cycles, so the three values have to change together.
        a.sram_slow_config_reset_val = 0x000C0B0D;
        a.sram_boot_config_reset_val = 0x090A0503;
        a.sram_slowport_config_reset_val = 0x0C0D0705;
    } else {
        a.sram_slow_config_reset_val = 0x000A2341;
        a.sram_boot_config_reset_val = 0x1C200904;
        a.sram_slowport_config_reset_val = 0x313F0502;
    }
    a.sram_auto_base_reset_val = a.sram_auto_end_reset_val = 0;
    a.sram_auto_ptr_reset_val = a.sram_test_mod_reset_val = 0;
    // 8.
    sram_csr_amba_access(u, 0x38000000, 1, a.sram_csr_reset_val);
    // Goes before the two timing words, whose decoding compares the ce de-assertion with the cycle
    // times held in this register. Written after them, they would be checked against the old cycle
    // times.
    sram_csr_amba_access(u, 0x38000020, 1, a.sram_slow_config_reset_val);
    sram_csr_amba_access(u, 0x38000024, 1, a.sram_boot_config_reset_val);
    sram_csr_amba_access(u, 0x38000028, 1, a.sram_slowport_config_reset_val);
    // 9.
    u.stick_on_read = 1;
    // Starts the count of idle halves again, so no short replay is taken until REST_HALVES of them
    // have passed.
    u.idle_halves = 0;
    // Images learnt before the reset describe a record that no longer exists, so a replay must not
    // go on from them.
    sram_rest_leave(u);
    sram_follow_enable(u);
}

// ---- CSRs ----

namespace {

// Byte 0 is the lowest: byte 3 of 0x1C200904 is 0x1C. The number has to be 0 to 3, as a larger one
// would shift by the word's full width or more.
uint32_t byte_of(uint32_t v, int n)
{
    return (v >> (8 * n)) & 0xFF;
}

// Hands the checker the whole set of flash delays as now decoded, whichever register changed. A
// unit without a chip has no checker and is left alone; a refusal is reported as an error.
void program_flash_checker(Sram_ctl& u, uint32_t mode)
{
    if (!u.chip)
        return;
    const Sram_art& a = u.art;
    if (!sram_flash_device_timing(*u.chip, a.flash_latency, a.flash_ce_addr_bit, a.flash_ce_assert_delay,
                                  a.flash_ce_deassert_delay, a.flash_rdwr_assert_delay,
                                  a.flash_rdwr_deassert_delay, mode))
        sim_error("Flash timing change failed.\n");
}

void program_mac_checker(Sram_ctl& u, uint32_t mode)
{
    if (!u.chip)
        return;
    const Sram_art& a = u.art;
    // Unlike the flash, the MAC also depends on the ready pin choice, which comes from SRAM_CSR
    // and not from the timing words.
    if (!sram_mac_device_timing(*u.chip, a.mac_latency, a.mac_ce_assert_delay, a.mac_ce_deassert_delay,
                                a.mac_rdwr_assert_delay, a.mac_rdwr_deassert_delay, mode,
                                u.use_rdy_pin_for_mac_refs))
        sim_error("MAC timing change failed.\n");
}

// The slow port's two device timing words decode alike: four delay bytes
// (rd/wr assertion, ce assertion, rd/wr de-assertion, ce de-assertion,
// from the top), the order of the assertions and of the de-assertions, and
// the ce de-assertion against the device's cycle time in SRAM_SLOW_CONFIG.
struct Slow_timing_word {
    const char* reg;     // the register's name
    // Put before RWA, CEA, RWD, CED and CC in the messages, so 'S' yields SRWA and SCEA.
    char field;          // its fields' first letter
    const char* device;  // "Mac", "Flash"
    const char* ce_pin;  // the device's chip enable
    // A byte number for byte_of, not a time. It has to agree with decode_slow_config, which takes
    // the MAC cycle from byte 0 and the flash cycle from byte 1.
    int cycle_byte;      // the device's cycle time in SRAM_SLOW_CONFIG
    // Pointers to members, not to words, so one constant table serves every controller.
    uint32_t Sram_art::*rdwr_assert;
    uint32_t Sram_art::*ce_assert;
    uint32_t Sram_art::*rdwr_deassert;
    uint32_t Sram_art::*ce_deassert;
};

const Slow_timing_word mac_timing_word = {"SRAM_SLOWPORT_CONFIG",
                                          'S',
                                          "Mac",
                                          "mce_l",
                                          0,
                                          &Sram_art::mac_rdwr_assert_delay,
                                          &Sram_art::mac_ce_assert_delay,
                                          &Sram_art::mac_rdwr_deassert_delay,
                                          &Sram_art::mac_ce_deassert_delay};
const Slow_timing_word flash_timing_word = {"SRAM_BOOT_CONFIG",
                                            'B',
                                            "Flash",
                                            "ce_l",
                                            1,
                                            &Sram_art::flash_rdwr_assert_delay,
                                            &Sram_art::flash_ce_assert_delay,
                                            &Sram_art::flash_rdwr_deassert_delay,
                                            &Sram_art::flash_ce_deassert_delay};

// The delays count back from the end of the device's cycle, so a larger one comes earlier.
// 0x1C200904 with a flash cycle of 35 asserts ce at 35 - 32 = 3 clocks and rd/wr at 35 - 28 = 7,
// then releases rd/wr at 35 - 9 = 26 and ce at 35 - 4 = 31. The fields are stored before the
// checks, so a word that is reported has already replaced the old delays.
void decode_slow_timing(Sram_ctl& u, uint32_t v, const Slow_timing_word& w)
{
    Sram_art& a = u.art;
    a.*w.rdwr_assert = byte_of(v, 3);
    a.*w.ce_assert = byte_of(v, 2);
    a.*w.rdwr_deassert = byte_of(v, 1);
    a.*w.ce_deassert = byte_of(v, 0);
    // Greater means earlier here, so this reports rd/wr going active before the chip enable. Equal
    // delays pass.
    if (a.*w.rdwr_assert > a.*w.ce_assert)
        sim_error("%s: %cRWA (%s rd/wr assertion) programmed earlier than %cCEA (%s assertion).\n", w.reg,
                  w.field, w.device, w.field, w.ce_pin);
    if (a.*w.rdwr_deassert < a.*w.ce_deassert)
        sim_error("%s: %cRWD (%s rd/wr de-assertion) programmed later than %cCED (%s de-assertion).\n", w.reg,
                  w.field, w.device, w.field, w.ce_pin);
    // A de-assertion delay longer than the cycle would fall before the address is driven. The
    // cycle time is read from the stored register, not from the decoded latency, so the register
    // has to be current by now.
    if (a.*w.ce_deassert > byte_of(u.sram_slow_config, w.cycle_byte))
        sim_error(
            "%s: %cCED (%s %s de-assertion) inconsistent with specified SRAM_SLOW_CONFIG %cCC (%s cycle "
            "time).\n",
            w.reg, w.field, w.device, w.ce_pin, w.field, w.device);
}

void decode_slowport_config(Sram_ctl& u)
{
    decode_slow_timing(u, u.sram_slowport_config, mac_timing_word);
    program_mac_checker(u, 2);
}

void decode_boot_config(Sram_ctl& u)
{
    decode_slow_timing(u, u.sram_boot_config, flash_timing_word);
    program_flash_checker(u, 2);
}

// Both size fields have one bit set per choice, with 0 taken as the smallest. A pattern with
// several bits set is reported and leaves the address bit as it was, while the remaining fields
// are still decoded.
void decode_sram_csr(Sram_ctl& u)
{
    const uint32_t v = u.sram_csr;
    Sram_art& a = u.art;
    switch ((v >> 8) & 0xF) {
    case 0:
    case 1: a.sram_hi_lo_en_addr_bit = 15; break;
    case 2: a.sram_hi_lo_en_addr_bit = 16; break;
    case 4: a.sram_hi_lo_en_addr_bit = 17; break;
    case 8: a.sram_hi_lo_en_addr_bit = 18; break;
    default: sim_error("Improper programming of sram memory configuration in SRAM_CSR.\n");
    }
    switch ((v >> 12) & 7) {
    case 0:
    case 1: a.flash_ce_addr_bit = 17; break;
    case 2: a.flash_ce_addr_bit = 18; break;
    case 4: a.flash_ce_addr_bit = 19; break;
    default: sim_error("Improper programming of flash memory configuration in SRAM_CSR.\n");
    }
    a.bank_switch_delay = (v >> 15) & 1;
    a.flow_thru = (v >> 16) & 1;
    u.use_rdy_pin_for_mac_refs = (v >> 19) & 1;
    // The pin checkers' set-up reads these.
    note_pin_setup_change();
}

// Takes the word as written, because the stored register may have extra low bits set. Both
// checkers are programmed, since the word carries the cycle time of each device.
void decode_slow_config(Sram_ctl& u, uint32_t written)
{
    u.art.flash_latency = byte_of(written, 1);
    u.art.mac_latency = byte_of(written, 0);
    u.wait_for_rdy_count = byte_of(written, 2);
    program_flash_checker(u, 1);
    program_mac_checker(u, 1);
}

}  // namespace

// A read returns the register and changes nothing. A write returns the word as stored, except for
// the auto pointer, where it returns the pointer from before the step.
unsigned sram_csr_access(Sram_ctl& u, unsigned word, int write, unsigned value)
{
    switch (word) {
    case SRAM_CSR_WORD:
        if (!write)
            return u.sram_csr;
        u.sram_csr = value;
        decode_sram_csr(u);
        return value;
    case SRAM_AUTO_BASE_WORD:
        if (!write)
            return u.sram_auto_base;
        // Writing the base also moves the pointer there, so a new range starts from its first
        // address.
        u.sram_auto_base = u.sram_auto_ptr = value;
        return value;
    case SRAM_AUTO_PTR_WORD: {
        if (!write)
            return u.sram_auto_ptr;
        // The written value is ignored: a write takes the next address. With base 0x100 and end
        // 0x102, successive writes return 0x100, 0x101, 0x102 and 0x100 again, each with bit 21
        // set. The wrap is on equality only, so a pointer already beyond the end keeps counting
        // up.
        const uint32_t old = u.sram_auto_ptr;
        u.sram_auto_ptr = old == u.sram_auto_end ? u.sram_auto_base : old + 1;
        return old | 0x200000;
    }
    case SRAM_AUTO_END_WORD:
        if (!write)
            return u.sram_auto_end;
        u.sram_auto_end = value;
        return value;
    case SRAM_SLOW_CONFIG_WORD:
        if (!write)
            return u.sram_slow_config;
        // The lowest bit of both cycle times reads back as 1, while the latencies follow the value
        // as written: 0x0A0C gives a flash latency of 10 and a MAC latency of 12, but reads back
        // as 0x0B0D.
        u.sram_slow_config = value | 0x101;
        decode_slow_config(u, value);
        return u.sram_slow_config;
    case SRAM_BOOT_CONFIG_WORD:
        if (!write)
            return u.sram_boot_config;
        u.sram_boot_config = value;
        decode_boot_config(u);
        return value;
    case SRAM_SLOWPORT_CONFIG_WORD:
        if (!write)
            return u.sram_slowport_config;
        u.sram_slowport_config = value;
        decode_slowport_config(u);
        return value;
    default:
        sim_error("Invalid SRAM CSR address specified during %s access.\n", write ? "write" : "read");
        return 0;
    }
}

unsigned sram_csr_amba_access(Sram_ctl& u, unsigned amba_address, int write, unsigned value)
{
    if ((amba_address & 0x38000000) != 0x38000000) {
        sim_error("Specified amba address, 0x%08X, in sram_csr_amba_access() is invalid sram csr "
                  "addr.\n",
                  amba_address);
        return 0;
    }
    // Drops the region bits and sets bit 24, then turns the byte address into a word number:
    // 0x38000020 becomes 0x01000020 and then word 0x400008.
    const int32_t a = static_cast<int32_t>((amba_address & ~0x38000000u) | 0x01000000u);
    return sram_csr_access(u, static_cast<unsigned>(a >> 2), write, value);
}

// Puts the reset values straight into the registers and decodes afterwards. All registers are set
// before the first decode, so the timing words are checked against the new cycle times even though
// the slow configuration is decoded last.
void sram_reload_csrs(Sram_ctl& u)
{
    const Sram_art& a = u.art;
    u.sram_boot_config = a.sram_boot_config_reset_val;
    u.sram_csr = a.sram_csr_reset_val;
    u.sram_slow_config = a.sram_slow_config_reset_val;
    u.sram_auto_base = a.sram_auto_base_reset_val;
    u.sram_auto_end = a.sram_auto_end_reset_val;
    u.sram_slowport_config = a.sram_slowport_config_reset_val;
    u.sram_auto_ptr = a.sram_auto_ptr_reset_val;
    u.sram_test_mod = a.sram_test_mod_reset_val;
    decode_slowport_config(u);
    decode_boot_config(u);
    decode_sram_csr(u);
    // Last, because it programs both checkers again, now with the new latencies, flash address bit
    // and ready pin choice; the earlier calls still passed the old latencies.
    decode_slow_config(u, u.sram_slow_config);
}

// The stored delays count back from the end of the cycle, so each is taken from the latency to
// print clocks after the address. The casts to int come first so that a delay longer than the
// cycle prints as a negative number and does not wrap.
void print_sram_config(const Sram_ctl& u)
{
    const Sram_art& a = u.art;
    const int fl = static_cast<int>(a.flash_latency);
    const int ml = static_cast<int>(a.mac_latency);
    sim_print("\nSRAM controller configuration:\n");
    sim_print("SRAM %sin flow-through mode.\n", a.flow_thru ? "" : "not ");
    sim_print("dead cycle for back-to-back sram reads:  %s\n\n",
              a.bank_switch_delay ? "enabled" : "disabled");
    sim_print("FLASH cycle time:             %d core clk cycles\n", fl);
    sim_print("FLASH ce_l assertion          %d core clk cycles after address is driven\n",
              fl - static_cast<int>(a.flash_ce_assert_delay));
    sim_print("FLASH ce_l deassertion        %d core clk cycles after address is driven\n",
              fl - static_cast<int>(a.flash_ce_deassert_delay));
    sim_print("FLASH rd/wr assertion         %d core clk cycles after address is driven\n",
              fl - static_cast<int>(a.flash_rdwr_assert_delay));
    sim_print("FLASH rd/wr deassertion       %d core clk cycles after address is driven\n",
              fl - static_cast<int>(a.flash_rdwr_deassert_delay));
    sim_print("MAC cycle time:               %d core clk cycles\n", ml);
    sim_print("MAC ce_l assertion            %d core clk cycles after address is driven\n",
              ml - static_cast<int>(a.mac_ce_assert_delay));
    sim_print("MAC ce_l deassertion          %d core clk cycles after address is driven\n",
              ml - static_cast<int>(a.mac_ce_deassert_delay));
    sim_print("MAC rd/wr assertion           %d core clk cycles after address is driven\n",
              ml - static_cast<int>(a.mac_rdwr_assert_delay));
    sim_print("MAC rd/wr deassertion         %d core clk cycles after address is driven\n",
              ml - static_cast<int>(a.mac_rdwr_deassert_delay));
}
