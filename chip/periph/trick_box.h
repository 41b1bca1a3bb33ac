// The two devices on the chip's internal ASB next to the core (or the AMBA
// bus-master transactor in its place): the trick box "trick", a test device
// whose writes print the core's text lines, arm countdown interrupts and
// write the chip's reset register; and the peripheral unit "z", the
// interrupt controller with a UART (8-entry FIFOs each way) and four GPIO
// pins. Both see the bus through the core's signals and the chip's data
// bus, one access taking two core cycles: sampled while dc.odd_cycle is 1,
// decoded while it is 0.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "chip/base/delay_drive.h"
#include "kernel/sim/shortcuts.h"
#include "kernel/state/data.h"
#include "kernel/state/state.h"

struct Core_signals;
struct Core_bus_watch;

// What the peripherals and the trick box read and drive of their
// neighbours, bound once when the chip is built, grouped by the unit that
// drives each; in brackets when they read it.
struct Periph_wires {
    // Driven by the core: its bus [each cycle, the trick box's and the
    // peripherals' inputs], with the chip's count of its changes, which
    // tells the peripherals' rest that the bus stood still.
    const Core_signals* core_bus = nullptr;
    const Core_bus_watch* bus_watch = nullptr;
    // The chip's data bus between the core and the slaves and its drive
    // flag: read [each cycle] and driven while a peripheral answers a read.
    uint32_t* b_d = nullptr;
    uint32_t* b_d_drive = nullptr;
    // Driven by the clock generator: the core's reset [each cycle].
    const uint32_t* c_reset = nullptr;
    // Driven by the SDRAM controller: its bus phase, which the trick box
    // follows [each cycle] (a named read of the controller's face).
    const uint32_t* odd_cycle = nullptr;
    // The chip's own: its GPIO inputs [each cycle], and its reset register,
    // which the trick box writes [when the core writes the trick box].
    const uint32_t* gpio = nullptr;
    uint32_t* reset_reg = nullptr;
};

// name, width (kind register)
// clang-format off
#define TRICK_BOX_LIST(X)   \
    X(dsel1, 1)             \
    X(dsel4, 1)             \
    X(b_add, 30)            \
    X(b_datain, 32)         \
    X(b_dsel1, 1)           \
    X(b_dsel4, 1)           \
    X(b_write, 1)           \
    X(b_bs, 3)              \
    X(b_size, 2)            \
    X(do_write, 1)          \
    X(do_op, 1)             \
    X(trick_addr, 16)       \
    X(received_byte, 8)     \
    X(cmd_state, 2)         \
    X(fiq_cnt, 32)          \
    X(irq_cnt, 32)          \
    X(cint_to_core_fiq, 1)  \
    X(cint_to_core_nfiq, 1)
// clang-format on

struct Trick_box {
#define TRICK_BOX_FIELD(name, width) uint32_t name = 0;
    TRICK_BOX_LIST(TRICK_BOX_FIELD)
#undef TRICK_BOX_FIELD
    // The message line being collected: at most 1022 characters and the
    // end; cmd_state 0 says the position is not set yet.
    static constexpr int MSG_BYTES = 1024;
    static constexpr int MSG_LAST = 1022;
    char msg[MSG_BYTES] = {};
    int msg_pos = 0;
    std::vector<std::unique_ptr<State>> states;
    Periph_wires wires;
};

// Trick box registers (the low 16 bits of the address).
enum Trick_box_offset : uint32_t {
    TRICK_MSG_CHAR = 0,
    TRICK_FIQ_ARM = 8,
    TRICK_IRQ_ARM = 12,
    TRICK_FIQ_CANCEL = 16,
    TRICK_IRQ_CANCEL = 20,
    TRICK_RESET_REG = 124,
};

// name, kind (R register, S signal), width; the two FIFOs are 64-bit
// vectors registered between _R_UART_art_rdelay and _R_TFifoCnt.
// clang-format off
#define PERIPH_LIST_1(X)         \
    X(B_WAIT, S, 1)              \
    X(_R_asb_wait_pre, R, 1)     \
    X(_R_dsel3, R, 1)            \
    X(_R_asb_data_en_h, R, 1)    \
    X(_R_asb_data_data_h, R, 32) \
    X(_R_asb_b_add, R, 30)       \
    X(_R_asb_b_datain, R, 32)    \
    X(_R_asb_b_dsel3, R, 1)      \
    X(_R_asb_b_write, R, 1)      \
    X(_R_asb_b_bs, R, 3)         \
    X(_R_asb_b_size, R, 2)       \
    X(_R_dout, R, 32)            \
    X(_R_asbrd, R, 1)            \
    X(_R_wo_b, R, 1)             \
    X(_R_iflag, R, 6)            \
    X(_R_fflag, R, 6)            \
    X(_R_bwait, R, 1)            \
    X(_R_bwait1, R, 1)           \
    X(_W_wout, S, 1)             \
    X(_W_speculative_go, S, 1)   \
    X(_W_asb_waitout, S, 1)      \
    X(_W_tfiq, S, 1)             \
    X(_W_tirq, S, 1)             \
    X(_W_mfiq, S, 1)             \
    X(_W_mirq, S, 1)             \
    X(_W_pfiq, S, 1)             \
    X(_W_pirq, S, 1)             \
    X(_W_asb_b_dataout, S, 32)   \
    X(_W_fiq_to_core, S, 1)      \
    X(_W_irq_to_core, S, 1)      \
    X(UART_out_data, R, 8)       \
    X(UART_out_valid, R, 1)      \
    X(UART_in_data, R, 8)        \
    X(UART_in_valid, R, 1)       \
    X(UART_in_PE, R, 1)          \
    X(UART_in_FE, R, 1)          \
    X(UART_RXD, R, 1)            \
    X(_R_UART_art_tcnt, R, 32)   \
    X(_R_UART_art_rcnt, R, 32)   \
    X(_R_UART_art_tdelay, R, 32) \
    X(_R_UART_art_rdelay, R, 32)
#define PERIPH_LIST_2(X)      \
    X(_R_TFifoCnt, R, 4)      \
    X(_R_RFifoCnt, R, 4)      \
    X(_R_PEFifo, R, 8)        \
    X(_R_FEFifo, R, 8)        \
    X(_R_ORFifo, R, 8)        \
    X(_R_UART_CR, R, 32)      \
    X(_R_uirq, R, 1)          \
    X(_R_write, R, 1)         \
    X(_R_read, R, 1)          \
    X(_R_addr, R, 4)          \
    X(_W_UART_uirq_set, S, 1) \
    X(_W_UART_SR, S, 32)      \
    X(_W_UART_DR, S, 32)      \
    X(_R_GPIO_EN, R, 32)      \
    X(_R_GPIO_DATA, R, 32)    \
    X(GPIO_pins, S, 4)        \
    X(GPIO_driven, S, 4)      \
    X(GPIO_extnl_strap, S, 4)
// clang-format on

struct Periph_unit {
#define PERIPH_FIELD(name, kind, width) uint32_t name = 0;
    PERIPH_LIST_1(PERIPH_FIELD)
    PERIPH_LIST_2(PERIPH_FIELD)
#undef PERIPH_FIELD
    std::unique_ptr<Data> _R_TFifo;
    std::unique_ptr<Data> _R_RFifo;
    // Interrupt sources: the FBI's lines and the PCI unit's.
    Line_in fint_to_core_fiq{0}, fint_to_core_nfiq{0}, cint_to_core_fiq{0}, cint_to_core_nfiq{0}, pci_fiq{0},
        pci_irq{0};
    std::vector<std::unique_ptr<State>> states;
    Periph_wires wires;

    // The idle skip (not states). The words of the record, of the FIFOs and
    // of every input as the last full cycle left them; when two full cycles
    // in a row changed none of them, the unit sits at a fixpoint of both
    // phases and skips its halves until an input moves or a state is
    // written.
    static constexpr int RECORD_WORDS = 59;
    static constexpr int INPUT_A_WORDS = 7;  // read by the first half
    static constexpr int INPUT_B_WORDS = 8;  // read by the second half
    static constexpr int SNAPSHOT_WORDS = RECORD_WORDS + 4 + INPUT_A_WORDS + INPUT_B_WORDS;
    uint32_t snapshot[SNAPSHOT_WORDS] = {};
    uint32_t inputs_a[INPUT_A_WORDS] = {};
    int idle_in_a_row = 0;
    uint64_t snapshot_writes = 0;
    bool settled = false;
    bool skipped_first_half = false;
    // The bus watch's change count when the core's bus was last found as
    // the snapshot's first-half inputs read it (0: not since they were
    // taken).
    uint64_t bus_seen = 0;
    // While settled: the interrupt inputs' common list and its wake count
    // (null: their values are compared).
    const Delay_list* quiet_inputs_list = nullptr;
    uint64_t quiet_inputs_wakes = 0;
};

// What the neighbours read of the peripherals without a line, by name:
// their interrupt lines to the core and their wait output on the core's
// bus.
inline const uint32_t* periph_irq_to_core(const Periph_unit& z)
{
    return &z._W_irq_to_core;
}
inline const uint32_t* periph_fiq_to_core(const Periph_unit& z)
{
    return &z._W_fiq_to_core;
}
inline const uint32_t* periph_bus_wait(const Periph_unit& z)
{
    return &z.B_WAIT;
}

// Peripheral register numbers (address bits 13..10).
enum Periph_register : uint32_t {
    Z_FIQ_FLAGS = 4,
    Z_IRQ_FLAGS = 5,
    Z_GPIO_EN = 6,
    Z_GPIO_DATA = 7,
    Z_UART_SR = 13,
    Z_UART_CR = 14,
    Z_UART_DR = 15,
};

// UART control bits.
constexpr uint32_t UART_CR_RX_IRQ = 1u << 4;
constexpr uint32_t UART_CR_ENABLE = 1u << 7;
constexpr uint32_t UART_CR_TX_IRQ = 1u << 8;
constexpr uint32_t UART_CR_IRQ_CLEAR = 1u << 9;

// Registration under the chip prefix and "trick." / "z." and the wires'
// binding; the resets are the reset of all states.
void create_trick_box(Trick_box& trick, const char* chip_prefix, const Periph_wires& wires);
void create_periph_unit(Periph_unit& z, const char* chip_prefix, const Periph_wires& wires);
// Binds the peripheral unit's interrupt inputs to the chip's FBI and PCI
// lines (once all units exist; Chip::reset).
void connect_periph_unit(Periph_unit& z, const char* chip_prefix);

void trick_box_cycle(Trick_box& trick);
void periph_state_update(Periph_unit& z);
void periph_cycle(Periph_unit& z);

// The GPIO pins: driven pins from the data register or the chip's gpio
// inputs by the mode (enable bits 5..4), the others from the strap.
void gpio_update(uint32_t* pins, uint32_t* driven, uint32_t enable, uint32_t data, uint32_t chip_pins,
                 uint32_t strap);

// The trick box's message line in the chip's save record.
int save_trick_box_line(const Trick_box& t, FILE* f);
int rest_trick_box_line(Trick_box& t, FILE* f);
