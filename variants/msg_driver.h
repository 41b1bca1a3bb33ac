// The message driver of the harness: messages between host threads and the
// 24 microengine threads of the target chip (6 microengines, 4 contexts)
// through two 4-word SRAM mailboxes per thread. The host writes mailbox A
// (SRAM words 100 + 4u ...) and signals the thread through INTER_THD_SIG;
// the thread writes mailbox B (SRAM words 1 + 4u ...) and raises its IREG
// bit, which the link's interrupt hands to the driver's dispatcher and from
// there to the thread's receive thread.
#pragma once

#include <cstdint>

namespace msg_driver {

constexpr int THREADS = 24;
constexpr uint32_t MAILBOX_A = 100;
constexpr uint32_t MAILBOX_B = 1;
constexpr uint32_t INTER_THD_SIG = 0xB00401C0;
constexpr int TX_ENTRIES = 20;  // at most 19 waiting

// SRAM word k (0-3) of thread u's mailbox.
inline uint32_t mailbox_word(uint32_t base, int thread, int k)
{
    return base + 4u * static_cast<uint32_t>(thread) + static_cast<uint32_t>(k);
}

// Creates the driver (a driver made before is ended first); console
// function FDriver_Init. 1.
int FDriver_Init();
bool exists();
// A message for a microengine thread, into the transmit queue: 0, or -1
// without a driver or when the queue stayed full.
int queue_message(const uint32_t* message);
// The exchange with one thread: the message into its mailbox A, the signal,
// and the wait for its acknowledgement (or, for a two-way request, its
// reply, read back into the message's four words, and routed when told).
// 0, or -1 without a driver or when the thread did not answer in time.
int deliver(int thread, uint32_t* message, int route_reply);
// Deliveries to the engine's threads wait from now on.
void close_engine(int engine);
// Ends the driver's threads (shut-down).
void stop();

// Tests: whether the transmit thread takes messages (false holds them in
// the queue), and how many wait there.
void hold_transmit(bool hold);
int queued();

}  // namespace msg_driver
