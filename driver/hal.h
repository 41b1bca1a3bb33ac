// What the driver needs of the machine it runs on: PCI configuration access,
// resource assignment, mapping of memory windows and interrupts. The card
// model implements it for tests and for the daemon; a real PCI back end
// would implement the same.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qnvdrv {

// A mapped memory window of a board. Accesses outside the mapped length
// are refused by the implementation (reads give all ones).
class Window {
public:
    virtual ~Window() = default;
    virtual uint32_t length() const = 0;
    virtual uint8_t read8(uint32_t offset) = 0;
    virtual void write8(uint32_t offset, uint8_t value) = 0;
    virtual uint32_t read32(uint32_t offset) = 0;
    virtual void write32(uint32_t offset, uint32_t value) = 0;
    virtual void read_bytes(uint32_t offset, uint8_t* to, uint32_t n) = 0;
    virtual void write_bytes(uint32_t offset, const uint8_t* from, uint32_t n) = 0;
};

struct Resource {
    enum Kind { memory, interrupt, other } kind = other;
    uint64_t start = 0;                            // memory: bus address
    uint32_t length = 0;                           // memory: bytes
    uint32_t vector = 0, level = 0, affinity = 0;  // interrupt
};

class Hal {
public:
    virtual ~Hal() = default;
    // Reads configuration space from offset 0. Returns the bytes read: 0
    // when the bus does not exist, 2 for an empty slot (vendor id 0xFFFF).
    virtual uint32_t get_bus_data(uint32_t bus, uint32_t slot, uint8_t* buf, uint32_t len) = 0;
    // Writes configuration space from offset 0 / from an offset; returns
    // the bytes written (0 when nothing was written).
    virtual uint32_t set_bus_data(uint32_t bus, uint32_t slot, const uint8_t* buf, uint32_t len) = 0;
    virtual uint32_t set_bus_data_by_offset(uint32_t bus, uint32_t slot, const uint8_t* buf, uint32_t offset,
                                            uint32_t len) = 0;
    // Claims the slot's resources. Returns an NT status.
    virtual uint32_t assign_slot_resources(uint32_t bus, uint32_t slot, std::vector<Resource>& out) = 0;
    // Maps a bus memory range; null when it cannot be mapped.
    virtual std::unique_ptr<Window> map(uint64_t bus_address, uint32_t length) = 0;
    // An eventfd that becomes readable while the interrupt is asserted
    // (level-sensitive, shared); -1 when the vector cannot be connected.
    virtual int connect_interrupt(uint32_t vector) = 0;
    virtual void disconnect_interrupt(uint32_t vector) = 0;
    // Gives the claims of every slot back (unload).
    virtual void release_resources() = 0;
};

}  // namespace qnvdrv
