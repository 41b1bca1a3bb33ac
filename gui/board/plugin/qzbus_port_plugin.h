/* The port plug-in interface of the ZE Rav device simulation: a shared
 * library that exports these functions by their plain names can feed the
 * packets a device port offers to the chip, take the bytes the chip
 * transmits to a port, or both. Name the library as a port's receive or
 * transmit connection; ports that name the same library share one loaded
 * copy, each port side with its own handle.
 *
 * Calls come from the simulation's thread, except CloseRxPort and
 * CloseTxPort, which come when the debug session ends. Return values other
 * than those of GetNextByte and GetInterpacketTime are not looked at.
 */
#ifndef QZBUS_PORT_PLUGIN_H
#define QZBUS_PORT_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Handed to InitializeRxPort and InitializeTxPort. */
typedef struct QZBUS_PORT_PARAMS {
    uint32_t data_rate;        /* Mbit/s */
    uint32_t interpacket_time; /* ns, the port's receive gap */
    uint32_t qzbus_clock;      /* MHz */
} QZBUS_PORT_PARAMS;

/* Once after the library is loaded, and once before it is unloaded. */
int Initialize(void);
int Close(void);

/* Receive side: the chip receives what these deliver. */
int InitializeRxPort(uint32_t device, uint32_t port, const QZBUS_PORT_PARAMS* params, uint32_t* handle);
int CloseRxPort(uint32_t handle);
/* Non-zero when a byte was put into the low 8 bits of *byte; *end is set
 * non-zero on the last byte of a packet. */
int GetNextByte(uint32_t handle, uint32_t cycle, uint32_t* byte, uint8_t* end);
/* The time before the next packet, asked after every packet's last byte. */
uint32_t GetInterpacketTime(uint32_t handle);

/* Transmit side: every byte the chip sent to the port, in order. */
int InitializeTxPort(uint32_t device, uint32_t port, const QZBUS_PORT_PARAMS* params, uint32_t* handle);
int CloseTxPort(uint32_t handle);
int SendNextByte(uint32_t handle, uint32_t cycle, uint32_t byte, uint32_t last);

#ifdef __cplusplus
}
#endif

#endif /* QZBUS_PORT_PLUGIN_H */
