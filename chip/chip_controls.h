// The chip's own records beside its units: the chip control settings
// "art", the core bus interface "p" with the chip's reset register, and
// the reset wiring used while a chip has no PCI unit model. The chip's top
// level owns them (they take the whole chip); the units never see them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/state/array.h"
#include "kernel/state/delay.h"
#include "kernel/state/state.h"

class Chip;

// ---- chip control settings "art" ----

// name, width, kind (P setting, S signal) in registration order; the
// amba_xactor_rd_data view is bound between num_pci_amba_rd_compares and
// sdram_pin_chk_sts.
// clang-format off
#define CHIP_CONTROL_LIST(X)               \
    X(enable, 1, P)                        \
    X(pci_enable, 1, P)                    \
    X(fbox_mask, 6, P)                     \
    X(ctx_mask, 4, P)                      \
    X(disable_codegen_checks, 1, P)        \
    X(sram_journal_threads, 32, P)         \
    X(journal_base, 32, P)                 \
    X(journal_end, 32, P)                  \
    X(num_journal_writes, 32, P)           \
    X(num_sram_journal_compares, 32, P)    \
    X(fbox_odd_cycle, 32, P)               \
    X(thread_start_cycle, 32, P)           \
    X(zeros, 32, P)                        \
    X(ones, 32, P)                         \
    X(fake_reset, 32, P)                   \
    X(temp, 32, P)                         \
    X(B_D, 32, S)                          \
    X(B_D_drive, 1, P)                     \
    X(amba_dira_enable, 1, P)              \
    X(zbox_enable, 1, P)                   \
    X(trickbox_enable, 1, P)               \
    X(kbox_enable, 1, P)                   \
    X(enable_amba_vectors, 1, P)           \
    X(enable_pcit_vectors, 1, P)           \
    X(outstanding_amba_compares, 32, P)    \
    X(completed_amba_compares, 32, P)      \
    X(amba_compare_uword_num, 32, P)       \
    X(amba_meta_valid, 1, P)               \
    X(amba_return_cnt, 32, P)              \
    X(meta_index, 32, P)                   \
    X(num_sram_compares, 32, P)            \
    X(num_flash_compares, 32, P)           \
    X(num_mac_compares, 32, P)             \
    X(num_sdram_compares, 32, P)           \
    X(num_scratch_compares, 32, P)         \
    X(num_tfifo_compares, 32, P)           \
    X(num_sram_amba_rd_compares, 32, P)    \
    X(num_sdram_amba_rd_compares, 32, P)   \
    X(num_pci_amba_rd_compares, 32, P)     \
    X(sdram_pin_chk_sts, 32, P)            \
    X(resets_connected_to_reset_csr, 1, P) \
    X(sdram_timing_initialized, 1, P)
// clang-format on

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
