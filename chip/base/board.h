// The board: the ZE Rav and PCI pins that every chip shares and the PCI
// bus transactor's pin state. This is the units' view of the board; it
// names no chip (the chip's own settings and core bus interface are the
// top level's, chip/chip_controls.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/base/unit.h"
#include "kernel/state/array.h"
#include "kernel/state/bus.h"
#include "kernel/state/data.h"
#include "kernel/state/delay.h"
#include "kernel/state/state.h"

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
// PCI bus transactor; null while there is no chip. The chip's top level,
// which knows the chips, provides the source at start-up.
extern const uint32_t* (*board_pci_cfn_source)();
inline const uint32_t* board_pci_cfn()
{
    return board_pci_cfn_source ? board_pci_cfn_source() : nullptr;
}

// Creates the board with its buses and signals, takes the kernel's bus
// lists over and registers the transactor's pin state. Returns 1.
int create_board_buses();
// The undriven values of the PCI buses, then the transactor state.
void board_reset();
// Drops the board (tests; the simulator keeps it to the end).
void destroy_board();
