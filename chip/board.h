// What the chip's top level leans on: the board with the ZE Rav and PCI
// pins that every chip shares and the PCI bus transactor's pin state; the
// chip control settings "art"; the core bus interface "p" with the chip's
// reset register; the reset wiring used while a chip has no PCI unit model;
// and the hooks through which the environment devices built elsewhere (the
// AMBA bus-master transactor, the PCI bus transactor) join the chip.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/unit.h"
#include "kernel/state/array.h"
#include "kernel/state/bus.h"
#include "kernel/state/data.h"
#include "kernel/state/delay.h"
#include "kernel/state/state.h"

class Chip;
struct Amba_xactor;

// ---- the board ----

// ZE Rav buses in registration order.
enum Board_zerav_bus : int {
    ZR_FDAT_LO,
    ZR_FDAT_HI,
    ZR_FBE_LO_L,
    ZR_FBE_HI_L,
    ZR_SOP,
    ZR_EOP,
    ZR_RXFAIL,
    ZR_RDYBUS,
    ZR_TOKEN,
    ZR_FPS,
    ZR_PORTCTL_L,
    ZR_TXASIS,
    ZR_RDYCTL_L,
    ZR_RDYCTL_4_L,
    ZR_BUS_COUNT
};

// PCI buses in registration order.
enum Board_pci_bus : int {
    PCI_AD,
    PCI_CBE,
    PCI_PAR,
    PCI_FRAME,
    PCI_TRDY,
    PCI_IRDY,
    PCI_STOP,
    PCI_DEVSEL,
    PCI_PERR,
    PCI_SERR,
    PCI_REQ0,
    PCI_REQ1,
    PCI_GNT0,
    PCI_GNT1,
    PCI_RST,
    PCI_IRQ,
    PCI_BUS_COUNT
};

// The PCI bus transactor's pins on the board ("pcit."). Clients and
// output enables follow the transactor's pin order, which puts PCI__IRQ
// before PCI__RST.
struct Pcit_state {
    uint32_t enable = 0;
    uint32_t PCI_CLK = 0;
    uint32_t PCI_CFN = 0;
    uint32_t error_count = 0;
    uint32_t PcitDone = 0;
    Bus_client clients[PCI_BUS_COUNT];
    uint32_t oe[PCI_BUS_COUNT] = {};
    uint32_t saved_master_debug = 0;
    uint32_t saved_slave_debug = 0;
};

// Board bus of the transactor's pin n (its client and output enable).
Board_pci_bus pcit_pin_bus(int n);

class Board {
public:
    Board() = default;
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    Bus zerav[ZR_BUS_COUNT];
    uint32_t rdybus_cp = 0;
    uint32_t fbe_cp = 0;
    std::unique_ptr<Data> fdat_cp;
    uint32_t eop_cp = 0;
    uint32_t sop_cp = 0;
    uint32_t rxfail_cp = 0;
    uint32_t rdyctl_l_cp = 0;
    Bus pci[PCI_BUS_COUNT];
    // Buses of the core, fbus and pci domains, in the order evaluated.
    Bus* bus_lists[3] = {nullptr, nullptr, nullptr};
    // After the buses: its clients leave them before they go.
    Pcit_state pcit;

    std::vector<std::unique_ptr<State>> states;
};

// The board, null before "init". Read in every step of every domain:
// inline, through a pointer the board's creation and destruction keep.
extern Board* board_now __attribute__((visibility("hidden")));
inline Board* board()
{
    return board_now;
}

// The configuration-cycle enable that the board's first chip drives to the
// PCI bus transactor; null while there is no chip.
const uint32_t* board_pci_cfn();

// Creates the board with its buses and signals, takes the kernel's bus
// lists over and registers the transactor's pin state. Returns 1.
int create_board_buses();
// The undriven values of the PCI buses, then the transactor state.
void board_reset();
// Drops the board (tests; the simulator keeps it to the end).
void destroy_board();

// ---- chip control settings "art" ----

// name, width, kind (P setting, S signal) in registration order; the
// amba_xactor_rd_data view is bound between num_pci_amba_rd_compares and
// sdram_pin_chk_sts.
#define CHIP_CONTROL_LIST(X)                                                                                 \
    X(enable, 1, P)                                                                                          \
    X(pci_enable, 1, P)                                                                                      \
    X(fbox_mask, 6, P)                                                                                       \
    X(ctx_mask, 4, P)                                                                                        \
    X(disable_codegen_checks, 1, P)                                                                          \
    X(sram_journal_threads, 32, P)                                                                           \
    X(journal_base, 32, P)                                                                                   \
    X(journal_end, 32, P)                                                                                    \
    X(num_journal_writes, 32, P)                                                                             \
    X(num_sram_journal_compares, 32, P)                                                                      \
    X(fbox_odd_cycle, 32, P)                                                                                 \
    X(thread_start_cycle, 32, P)                                                                             \
    X(zeros, 32, P)                                                                                          \
    X(ones, 32, P)                                                                                           \
    X(fake_reset, 32, P)                                                                                     \
    X(temp, 32, P)                                                                                           \
    X(B_D, 32, S)                                                                                            \
    X(B_D_drive, 1, P)                                                                                       \
    X(amba_dira_enable, 1, P)                                                                                \
    X(zbox_enable, 1, P)                                                                                     \
    X(trickbox_enable, 1, P)                                                                                 \
    X(kbox_enable, 1, P)                                                                                     \
    X(enable_amba_vectors, 1, P)                                                                             \
    X(enable_pcit_vectors, 1, P)                                                                             \
    X(outstanding_amba_compares, 32, P)                                                                      \
    X(completed_amba_compares, 32, P)                                                                        \
    X(amba_compare_uword_num, 32, P)                                                                         \
    X(amba_meta_valid, 1, P)                                                                                 \
    X(amba_return_cnt, 32, P)                                                                                \
    X(meta_index, 32, P)                                                                                     \
    X(num_sram_compares, 32, P)                                                                              \
    X(num_flash_compares, 32, P)                                                                             \
    X(num_mac_compares, 32, P)                                                                               \
    X(num_sdram_compares, 32, P)                                                                             \
    X(num_scratch_compares, 32, P)                                                                           \
    X(num_tfifo_compares, 32, P)                                                                             \
    X(num_sram_amba_rd_compares, 32, P)                                                                      \
    X(num_sdram_amba_rd_compares, 32, P)                                                                     \
    X(num_pci_amba_rd_compares, 32, P)                                                                       \
    X(sdram_pin_chk_sts, 32, P)                                                                              \
    X(resets_connected_to_reset_csr, 1, P)                                                                   \
    X(sdram_timing_initialized, 1, P)

struct Chip_controls {
#define CHIP_CONTROL_FIELD(name, width, kind) uint32_t name = 0;
    CHIP_CONTROL_LIST(CHIP_CONTROL_FIELD)
#undef CHIP_CONTROL_FIELD
    std::unique_ptr<Array> amba_meta;
    std::unique_ptr<Array> amba_meta_1;
    std::unique_ptr<Array> amba_xactor_rd_data;
    std::unique_ptr<Array> amba_journal_data;
    State_mux amba_xactor_rd_data_view;
    // The AMBA request entry whose read is in flight; 0 to
    // AMBA_META_ENTRIES (all taken).
    int32_t amba_meta_cursor = 0;
    std::vector<std::unique_ptr<State>> states;
};

// Entries of the AMBA meta array a load gives it.
constexpr int32_t AMBA_META_ENTRIES = 1025;

int create_chip_controls(Chip_controls& art, const char* chip_prefix);
void reset_chip_controls(Chip_controls& art);

// ---- core bus interface "p" ----

struct Core_bus_if {
    uint32_t art_enable = 0;  // p.art.enable
    uint32_t B_WAIT = 0;
    std::unique_ptr<Delay> c__cmd_addr_h;
    std::unique_ptr<Delay> c__rd_wr_l;
    std::unique_ptr<Delay> c__sdr_byte_mask_r;
    std::unique_ptr<Delay> c__sdr_pull_data_r;
    std::unique_ptr<Delay> c__sdr_req_ctx_h;
    std::unique_ptr<Delay> c__sdr_req_h;
    uint32_t tl5400_reset_reg = 0;  // the chip's reset register
    std::unique_ptr<Delay> pci_sdone_fbox;
    std::unique_ptr<Delay> pci_sdone_ctx;
    std::vector<std::unique_ptr<State>> states;
};

// Bits of the reset register.
constexpr uint32_t RESET_REG_FBI = 1u << 16;
constexpr uint32_t RESET_REG_SDRAM = 1u << 18;
constexpr uint32_t RESET_REG_SRAM = 1u << 29;
constexpr uint32_t RESET_REG_CORE = 1u << 31;

int create_core_bus_if(Core_bus_if& p, const char* chip_prefix);
void reset_core_bus_if(Chip& chip);

// Drives the units' reset lines from the reset register (or from the
// core's reset) while the chip runs without its PCI unit model.
void reset_wiring_without_pci(Chip& chip);
// Takes back the kernel defaults through which the wiring holds the reset
// lines (when the PCI unit or the reset register drives them instead, or
// after a reset).
void release_reset_wiring(Chip& chip);

// ---- environment devices built outside these files ----

// Filled by the AMBA bus-master transactor and the PCI bus transactor when
// they are part of the build; a null entry is a device that is absent.
struct Chip_env_hooks {
    // AMBA bus-master transactor "ax" of a chip; each takes the chip's own
    // transactor record (Chip::ax).
    int (*create_amba_xactor)(Amba_xactor& ax, const char* chip_prefix) = nullptr;
    void (*reset_amba_xactor)(Amba_xactor& ax) = nullptr;
    void (*amba_master_cycle)(Amba_xactor& ax) = nullptr;
    // Its request queue, as the interface's AMBA entries reach it.
    int (*amba_add_req)(Amba_xactor& ax, int count, const uint32_t* records, int wait) = nullptr;
    int (*amba_get_read_data)(Amba_xactor& ax, uint32_t* data) = nullptr;
    void (*amba_set_callback_delay)(Amba_xactor& ax, int32_t cycles) = nullptr;
    void (*amba_set_callback)(Amba_xactor& ax, void (*callback)(void* user, uint32_t fiq, uint32_t irq),
                              void* user) = nullptr;
    // PCI bus transactor, bus 0.
    void (*pcit_init_quiet)() = nullptr;
    void (*pcit_set_master_debug_level)(uint32_t level) = nullptr;
    void (*pcit_set_slave_debug_level)(uint32_t level) = nullptr;
    uint32_t (*pcit_outstanding_master_ops)() = nullptr;
    // One step of the transactor around the chips' PCI ticks: phase 1
    // before them (copy the board pins in, update, drive back), phase 2
    // after them (sample the pins again).
    void (*pcit_clock)(int phase) = nullptr;
};

extern Chip_env_hooks chip_env_hooks;
