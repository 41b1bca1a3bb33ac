// The PCI bus transactor: behavioural masters, targets and an arbiter on up
// to four PCI buses, coupled to the board's PCI pins through bus 0.
//
// Everything the simulator and a host program call is a multi-bus
// operation Pcit_M*: it takes the bus number first, checks it, works on
// that bus and leaves it current. Messages go through one installed
// callback with their text already formatted.
#pragma once

#include <cstdint>

// Message callback: level 0 error, 1 warning, 2 information; the source
// module ("pcit/pcit2" ...) and line; the formatted text. Returns 1.
using Pcit_msg_callback = int (*)(int level, const char* file, int line, const char* text);
// Called after the message of an error that stops the transactor (a bad
// state, a hung master, a script error that was once fatal): the host
// stops its run. code is the exit code such an error once ended the
// process with.
using Pcit_halt_callback = void (*)(int bus, int code);

void Pcit_SetMsgCallback(Pcit_msg_callback callback);
void Pcit_SetHaltCallback(Pcit_halt_callback callback);

constexpr int PCIT_BUS_COUNT = 4;

// PCI command name ("MEMRD-6" ...), "Bad PCI Command!!!" outside 0..15.
const char* Pcit_CommandName(int code);
// Even parity of 32 data bits and 4 byte enables: 1 for an odd number of
// ones.
uint32_t Pcit_Parity(uint32_t data, uint32_t byte_enables);

// Commands still to run on the bus's masters; 0 for a bus never
// initialised.
int Pcit_PendingCount(int bus);
// Commands a master's queue still takes (it takes 149 in a bus's life, up
// to the bus's next initialisation); 0 for a device that is no master.
int Pcit_MQueueRoom(int bus, int device);
void Pcit_UpdateDone(int bus);
// 1 while every master's queue has run out.
int Pcit_Done(int bus);
// The exit code of the error that stopped the bus (0: running).
int Pcit_Stopped(int bus);
// Debug dump of the bus's pins on standard output.
void Pcit_PrintBus(int bus, const char* title);

// ---- multi-bus operations ----
void Pcit_MInitBus(int bus);
void Pcit_MInitQuiet();
void Pcit_MCommand(int bus, int device, uint32_t address_hi, uint32_t address_lo, int command,
                   int access_mode, int lock_continue, int burst, int delay);
void Pcit_MSetData(int bus, int device, int phase, uint32_t value);
void Pcit_MSetByteEnables(int bus, int device, int phase, uint32_t value);
void Pcit_MSetIrdyDelay(int bus, int device, int phase, int32_t value);
void Pcit_MValidate(int bus, int device);
void Pcit_MSetCmdDelay(int bus, int device, int cycles);
void Pcit_MSetMaxRetry(int bus, int device, int count);
void Pcit_MSetSlipCount(int bus, int device, int phase, int slip);
void Pcit_MSetSpecialBehavior(int bus, int device, int phase, int kind, int count);
void Pcit_MSetDevSelDelay(int bus, int device, int delay);
void Pcit_MSetIntAckFilter(int bus, int ignored, uint32_t value);
void Pcit_MAdrsParityError(int bus, int device, int flag);
void Pcit_MDacParityError(int bus, int device, int flag);
void Pcit_MMasterDataParityError(int bus, int device, int phase);
void Pcit_MSlaveDataParityError(int bus, int device, int phase);
void Pcit_MSlaveData64ParityError(int bus, int device, int phase);
void Pcit_MSetMasterAbortOk(int bus, int device);
void Pcit_MExpectMasterAbort(int bus, int device);
void Pcit_MSetSlaveAddress(int bus, int slave, uint32_t bottom_hi, uint32_t bottom_lo, uint32_t top_hi,
                           uint32_t top_lo);
void Pcit_MSetTargetAbortWindow(int bus, int slave, uint32_t bottom_hi, uint32_t bottom_lo, uint32_t top_hi,
                                uint32_t top_lo);
void Pcit_MSetIdSelRange(int bus, int high_bit, int low_bit);
void Pcit_MSetBit64Device(int bus, int device);
void Pcit_MUnSetBit64Device(int bus, int device);
void Pcit_MSetSlv64Device(int bus, int device);
void Pcit_MUnSetSlv64Device(int bus, int device);
void Pcit_MSetMasterParity(int bus, int device);
void Pcit_MUnSetMasterParity(int bus, int device);
void Pcit_MSetSlaveParity(int bus, int device);
void Pcit_MUnSetSlaveParity(int bus, int device);
void Pcit_MEnableReadCompare(int bus);
void Pcit_MDisableReadCompare(int bus);
void Pcit_MEnableType1Config(int bus);
void Pcit_MDisableType1Config(int bus);
void Pcit_MSetDiscardLimit(int bus, int limit);
void Pcit_MSetMarkDiscAsErr(int bus, int flag);
void Pcit_MSetSeed(int bus, int value);
void Pcit_MSetDebugLevel(int bus, int level);
void Pcit_MSetMasterDebugLevel(int bus, int level);
void Pcit_MSetSlaveDebugLevel(int bus, int level);
void Pcit_MSetRandomRequests(int bus, int percentage, int max_hold);
void Pcit_MDumpConfig(int bus, int device);
void Pcit_MSetDefData(int bus);
// A stand-alone clock step of a bus that no board drives.
void Pcit_MUpdate(int bus);

// Slave memories, address behaviours, save and restore.
void Pcit_MSlaveRead(int bus, int slave, int command, uint32_t address_hi, uint32_t address_lo,
                     uint32_t* value);
void Pcit_MSlaveWrite(int bus, int slave, int command, uint32_t address_hi, uint32_t address_lo,
                      uint32_t value, uint32_t mask);
void Pcit_MCompareSlaveData(int bus, int slave, int command, uint32_t address_hi, uint32_t address_lo,
                            uint32_t expected, uint32_t mask);
void Pcit_MCheckSlaveDataCompared(int bus, int slave, int command);
void Pcit_MAddSlaveBehavior(int bus, int slave, uint32_t address_hi, uint32_t address_lo, int kind,
                            int count);
void Pcit_MAddSlaveBehaviorOnce(int bus, int slave, uint32_t address_hi, uint32_t address_lo, int kind);
void Pcit_MClearSlaveBehaviors(int bus, int slave);
// 0 when saved or restored; 1 after the reported failure (the bus is then
// as it was).
int Pcit_MSave(int bus);
int Pcit_MRestore(int bus);

// ---- coupling of bus 0 to pins kept by a host ----

// Signals in the order of the board's transactor clients and enables.
enum Pcit_host_pin : int {
    PCIT_PIN_AD,
    PCIT_PIN_CBE,
    PCIT_PIN_PAR,
    PCIT_PIN_FRAME,
    PCIT_PIN_TRDY,
    PCIT_PIN_IRDY,
    PCIT_PIN_STOP,
    PCIT_PIN_DEVSEL,
    PCIT_PIN_PERR,
    PCIT_PIN_SERR,
    PCIT_PIN_REQ0,
    PCIT_PIN_REQ1,
    PCIT_PIN_GNT0,
    PCIT_PIN_GNT1,
    PCIT_PIN_IRQ,
    PCIT_PIN_RST,
    PCIT_PIN_COUNT
};

struct Pcit_host_pins {
    // In: the pin levels as the board holds them, the clock level and the
    // central-function word (bit 1: a chip is the central function).
    uint32_t in[PCIT_PIN_COUNT] = {};
    uint32_t clk = 0;
    uint32_t cfn = 0;
    // Out: per pin the drivers' hex digits (device 1, 2, or F for device
    // 0; two digits are contention) and the value to drive where non-zero.
    // The IRQ enable is the host's and is kept.
    uint32_t oe[PCIT_PIN_COUNT] = {};
    uint32_t out[PCIT_PIN_COUNT] = {};
    // Errors counted since the last drive (added here), and the done flag.
    uint32_t error_count = 0;
    uint32_t done = 0;
};

// Takes the pins in and runs one update of bus 0 (two more when a double
// step was asked for), then merges the masters' requests.
void Pcit_MUpdateFromRecord(Pcit_host_pins& pins);
// Works out what bus 0 drives this cycle.
void Pcit_MDriveToRecord(Pcit_host_pins& pins);
