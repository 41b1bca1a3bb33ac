// The AMBA I/O links of the software harness: host threads reach a chip
// the way the chip's own control core would, by bus-master reads and
// writes. Each chip has one link with a service thread that queues the
// posted request on the chip's AMBA request queue and waits for it, while
// the posting thread runs the simulation a cycle at a time ("go 1") until
// the request is served; the chip's interrupts towards its core become
// calls of a host handler on the link's interrupt thread.
//
// The service thread never takes the simulator's lock, so a request made
// inside a command that holds it (a line run through the interface) is
// served all the same: the posting thread holds the lock and clocks. A
// requester that cannot take the lock leaves the clocking to its holder.
#pragma once

#include <atomic>
#include <cstdint>

namespace amba_io {

constexpr int LINKS = 10;
// Cycles one request may run the simulation for before it is given up: a
// chip whose core is held in reset, or whose memories never saw a reset,
// serves none.
constexpr int MAX_CYCLES = 20000;
// The FBI unit's IREG, and the one interrupt a link offers.
constexpr uint32_t IREG_ADDRESS = 0xB00401E0;
constexpr int LINK_INTERRUPT = 10;

using Interrupt_handler = void (*)(int32_t argument);

// A new link for the chip, ready to take requests; its set-up thread
// then opens the chip's interrupt path (IREG bits 31 and 30) and sets the
// link-ready flag. 0 when the chip has a link already, there is no such
// chip, or the table is full. Any number of chips up to the table's size
// may have links.
int amba_io_setup(const char* chip, Interrupt_handler handler);

// 1 when served (a read's data arrived), 0 when the chip has no link or the
// request failed; a read that fails leaves *value alone. These advance the
// simulation while they wait.
int amba_io_read(const char* chip, uint32_t address, uint32_t* value);
int amba_io_write(const char* chip, uint32_t address, uint32_t value);
// The same without advancing the simulation: another thread must run it.
int amba_io_read_now(const char* chip, uint32_t address, uint32_t* value);
int amba_io_write_now(const char* chip, uint32_t address, uint32_t value);
int amba_io_read_ireg(const char* chip, uint32_t* value);
int amba_io_write_ireg(const char* chip, uint32_t value);

// Interrupt 10 only: 0, or -1 for another number or a chip without link.
int amba_io_connect_interrupt(const char* chip, int number, Interrupt_handler handler, int32_t argument);
int amba_io_enable_interrupt(const char* chip, int number);

// Ends every link's threads and empties the table (a reset of the
// simulation). 1.
int amba_io_release_all();
// 1 when the chip has a link.
int has_link(const char* chip);

// simTicks: count "go 1" steps, one harness thread at a time. -1.
int sim_ticks(int count);
// One "go 1" for a thread that waits for the chip, unless another thread
// holds the simulator: that one runs the simulation (or will), and this
// one must not wait for a lock whose holder may be waiting for it.
enum Step : int {
    STEPPED,  // the simulation advanced
    WAITED,   // another thread has it: this one slept a little
    STOOD,    // the step ran and the time did not move: a halt (an error) stands
};
Step advance_once();

// Set by a link's set-up thread once its interrupt path is installed;
// cleared by those that start a set-up and wait for it.
std::atomic<int>& link_ready();

// The word and register functions of the scripts: they open the chip's
// link on first use (and wait, clocking, for its set-up), then read or
// write.
int open_read(const char* chip, uint32_t address, uint32_t* value);
// The opening alone: 1 when the chip's link is ready.
int open_link(const char* chip);
int open_write(const char* chip, uint32_t address, uint32_t value);

// In place of the chip's bus (tests): every request goes to fn, which
// answers as the bus would (a read fills *value), and nothing needs the
// simulation to run. Null restores the bus. Links are released.
using Transport = int (*)(const char* chip, int write, uint32_t address, uint32_t* value);
void use_transport(Transport fn);

}  // namespace amba_io
