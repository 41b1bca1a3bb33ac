/* A sample port plug-in. Its receive side offers an endless series of
 * packets: packet n of a port side is 16 + n % 8 bytes long, byte i of it
 * holds (n + i) & 0xFF, and each is followed by a 500 ns gap. Its transmit
 * side counts the bytes and packets it is given and keeps the last packet's
 * bytes. A few extra exports let a host ask what it saw.
 *
 * Built without GetInterpacketTime (SAMPLE_PORT_NO_GAP) it can serve only
 * as a transmit sink.
 */
#include "qzbus_port_plugin.h"

#include <string.h>

#define MAX_SIDES 16
#define MAX_PACKET 2048

struct Rx_side {
    uint32_t packet;
    uint32_t offset;
};

struct Tx_side {
    uint32_t bytes;
    uint32_t packets;
    uint32_t length;
    uint8_t current[MAX_PACKET];
    uint32_t last_length;
    uint8_t last[MAX_PACKET];
};

static int initialized;
static uint32_t rx_sides, tx_sides;
static struct Rx_side rx[MAX_SIDES];
static struct Tx_side tx[MAX_SIDES];

int Initialize(void)
{
    ++initialized;
    rx_sides = tx_sides = 0;
    memset(rx, 0, sizeof rx);
    memset(tx, 0, sizeof tx);
    return 1;
}

int Close(void)
{
    --initialized;
    return 1;
}

int InitializeRxPort(uint32_t device, uint32_t port, const QZBUS_PORT_PARAMS* params, uint32_t* handle)
{
    (void)device;
    (void)port;
    (void)params;
    if (rx_sides >= MAX_SIDES)
        return 0;
    *handle = rx_sides++;
    return 1;
}

int CloseRxPort(uint32_t handle)
{
    (void)handle;
    return 1;
}

int GetNextByte(uint32_t handle, uint32_t cycle, uint32_t* byte, uint8_t* end)
{
    (void)cycle;
    if (handle >= rx_sides)
        return 0;
    struct Rx_side* s = &rx[handle];
    const uint32_t length = 16 + s->packet % 8;
    *byte = (s->packet + s->offset) & 0xFF;
    *end = ++s->offset == length;
    if (*end) {
        s->offset = 0;
        ++s->packet;
    }
    return 1;
}

#ifndef SAMPLE_PORT_NO_GAP
uint32_t GetInterpacketTime(uint32_t handle)
{
    (void)handle;
    return 500;
}
#endif

int InitializeTxPort(uint32_t device, uint32_t port, const QZBUS_PORT_PARAMS* params, uint32_t* handle)
{
    (void)device;
    (void)port;
    (void)params;
    if (tx_sides >= MAX_SIDES)
        return 0;
    *handle = 100 + tx_sides++;
    return 1;
}

int CloseTxPort(uint32_t handle)
{
    (void)handle;
    return 1;
}

int SendNextByte(uint32_t handle, uint32_t cycle, uint32_t byte, uint32_t last)
{
    (void)cycle;
    if (handle < 100 || handle - 100 >= tx_sides)
        return 0;
    struct Tx_side* s = &tx[handle - 100];
    ++s->bytes;
    if (s->length < MAX_PACKET)
        s->current[s->length++] = (uint8_t)byte;
    if (last & 0xFF) {
        ++s->packets;
        memcpy(s->last, s->current, s->length);
        s->last_length = s->length;
        s->length = 0;
    }
    return 1;
}

/* ---- for hosts that check what the library saw ---- */

int SamplePortInitialized(void)
{
    return initialized;
}

uint32_t SamplePortRxSides(void)
{
    return rx_sides;
}

/* The counts of a transmit handle and its last packet's bytes (up to
 * size); the last packet's length, or 0 for an unknown handle. */
uint32_t SamplePortTxSeen(uint32_t handle, uint32_t* bytes, uint32_t* packets, uint8_t* last, uint32_t size)
{
    if (handle < 100 || handle - 100 >= tx_sides)
        return 0;
    const struct Tx_side* s = &tx[handle - 100];
    *bytes = s->bytes;
    *packets = s->packets;
    memcpy(last, s->last, s->last_length < size ? s->last_length : size);
    return s->last_length;
}
