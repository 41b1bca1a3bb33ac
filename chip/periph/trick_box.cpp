#include "chip/periph/trick_box.h"

#include <cstring>
#include <string>

#include "core/core_signals.h"
#include "kernel/messages.h"
#include "kernel/sim/save_restore.h"
#include "kernel/state/kinds_io.h"

using kinds_io::get_word;
using kinds_io::put_word;

void create_trick_box(Trick_box& t, const char* chip_prefix, const Periph_wires& wires)
{
    t.wires = wires;
    const std::string p = std::string(chip_prefix ? chip_prefix : "") + "trick.";
#define TRICK_BOX_REGISTER(name, width)                                                                      \
    t.states.emplace_back(new State((p + #name).c_str(), REGISTER, width, &t.name));
    TRICK_BOX_LIST(TRICK_BOX_REGISTER)
#undef TRICK_BOX_REGISTER
}

namespace {

// One byte of the core's text line: a line end prints it, 4 and 13 are
// ignored, and past index 1022 the last character is overwritten.
void message_byte(Trick_box& t, uint32_t byte)
{
    t.received_byte = byte;
    if (byte == 4 || byte == 13)
        return;
    if (byte == 10) {
        t.msg[t.msg_pos] = '\0';
        sim_print("==> Core Msg: \"%s\"\n", t.msg);
        t.msg_pos = 0;
        return;
    }
    t.msg[t.msg_pos] = static_cast<char>(byte);
    if (t.msg_pos < Trick_box::MSG_LAST)
        ++t.msg_pos;
}

// A decoded write, with the data sampled now.
void trick_box_write(Trick_box& t)
{
    const uint32_t data = t.b_datain;
    switch (t.trick_addr) {
    case TRICK_MSG_CHAR: message_byte(t, data & 0xFFu); break;
    case TRICK_FIQ_ARM: t.fiq_cnt = data + 25; break;
    case TRICK_IRQ_ARM: t.irq_cnt = data + 25; break;
    case TRICK_FIQ_CANCEL:
        t.fiq_cnt = 0;
        t.cint_to_core_fiq = 0;
        break;
    case TRICK_IRQ_CANCEL:
        t.irq_cnt = 0;
        t.cint_to_core_nfiq = 0;
        break;
    case TRICK_RESET_REG: *t.wires.reset_reg = data; break;
    default: sim_error("Invalid trickbox address: 0x%x\n", t.trick_addr); break;
    }
}

}  // namespace

void trick_box_cycle(Trick_box& t)
{
    const Core_signals& c = *t.wires.core_bus;
    // 1.
    t.dsel4 = (c.D_SEL >> 4) & 1u;
    t.dsel1 = (c.D_SEL >> 1) & 1u;
    // 2. The line's start, or a partial line asked for by a deposit.
    if (t.cmd_state == 0) {
        t.msg_pos = 0;
        t.cmd_state = 1;
    } else if (t.cmd_state == 2) {
        t.msg[t.msg_pos] = '\0';
        sim_print("Core Partial Msg: \"%s\"\n", t.msg);
        t.cmd_state = 1;
    }
    if (*t.wires.odd_cycle) {
        // 3. Sampling phase: latch the bus, act on the write decoded last
        // cycle with the data now on the bus.
        t.b_add = c.B_A & 0x3FFFFFFFu;
        t.b_datain = *t.wires.b_d;
        t.b_dsel4 = t.dsel4;
        t.b_dsel1 = t.dsel1;
        t.b_write = c.B_WRITE & 1u;
        t.b_bs = c.B_BS & 7u;
        t.b_size = c.B_SIZE & 3u;
        if (t.do_op)
            trick_box_write(t);
    } else {
        // 4. Decode phase: 0xA0000000-0xA000FFFF, and 0x4200007C alone on
        // select bit 1 (the reset register's offset).
        t.do_op =
            (((t.b_add >> 16) == 0x2000u && t.b_dsel4) || (t.b_add == 0x0200007Cu && t.b_dsel1)) && t.b_write
                ? 1
                : 0;
        t.trick_addr = t.b_add & 0xFFFFu;
    }
    // 5. Countdowns.
    if (t.fiq_cnt && --t.fiq_cnt == 0)
        t.cint_to_core_fiq = 1;
    if (t.irq_cnt && --t.irq_cnt == 0)
        t.cint_to_core_nfiq = 1;
}

int save_trick_box_line(const Trick_box& t, FILE* f)
{
    int ok = put_word(f, t.msg_pos);
    ok &= std::fwrite(t.msg, 1, static_cast<size_t>(t.msg_pos), f) == static_cast<size_t>(t.msg_pos);
    return ok;
}

int rest_trick_box_line(Trick_box& t, FILE* f)
{
    int32_t pos = 0;
    if (!get_word(f, &pos) || pos < 0 || pos > Trick_box::MSG_LAST || !save_file_count_fits(f, pos, 1))
        return save_file_damaged("trick box message line");
    char text[Trick_box::MSG_BYTES] = {};
    if (std::fread(text, 1, static_cast<size_t>(pos), f) != static_cast<size_t>(pos))
        return save_file_damaged("trick box message line truncated");
    std::memcpy(t.msg, text, sizeof text);
    t.msg_pos = pos;
    return 1;
}
