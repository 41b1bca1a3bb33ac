// The framed channel link: byte messages between numbered channels over one
// byte-stream device (a serial port or a board driver channel), in frames
// with a CRC-16, escapes and a small flow control.
//
// Frame: 01 02, header (2 bytes LE: kind in bits 0-1, destination channel
// in bits 2-8, source in bits 9-15), payload, CRC-16 (LE) over header and
// payload, 01 03; every 01 between the markers is sent as 01 01.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dbglink {

constexpr int scomm_max_payload = 2048;
constexpr int scomm_status_channel = 122;  // source of status and ready frames

// Results as the link's callers know them.
enum : int {
    scomm_err_port = -1,
    scomm_err_length = -2,
    scomm_err_handle = -3,
    scomm_err_local_used = -5,
    scomm_status_no_channel = -6,
    scomm_err_not_initialised = -7,
    scomm_status_no_room = -8,
    scomm_err_no_port = -9,
};

int SComm_OpenPort(const char* device);
int SComm_OpenChannel(const char* device, int local);
int SComm_CloseChannel(int handle);
int SComm_Send(int handle, int destination, const uint8_t* payload, int length, int timeout_s);
int SComm_Receive(int handle, uint8_t* buffer, int length, int timeout_s);
int SComm_Control(int handle, int op, int value, uint8_t* buffer, int length, int timeout_s);

void SComm_SendControl(int port, int source, int destination, const uint8_t payload[8]);
void SComm_SendStatus(int port, int destination, int value);
void SComm_SendReady(int port, int destination, int value);
void SComm_QuerySpace(int port, int source, int destination, uint32_t n);

// The port index of a channel, or -1.
int SComm_PortOf(int handle);
// Throws away what arrives on a channel until it has been quiet for
// quiet_ms (at most limit_ms in all); returns the bytes thrown away.
int SComm_Drain(int handle, int quiet_ms, int limit_ms);

// Stops every port's threads and closes their devices; the link starts
// afresh at the next SComm_OpenPort. Runs at process exit by itself.
void SComm_Shutdown();

// Prints at most 256 characters on standard output and flushes it.
void link_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dbglink
