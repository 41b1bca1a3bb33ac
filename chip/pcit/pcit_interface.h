// The interface layer on one bus: building master commands, device
// configuration and error injection. Operations that take a variable
// number of values get them as an array with their count, so a missing
// value is reported as the count shows it.
#pragma once

#include <cstdint>

#include "chip/pcit/pcit_bus.h"

// device, address high, address low, command, then access mode,
// lock-continue (only with access-mode bit 1), burst count, delay timer;
// command 16 (semaphore) takes four values, the fourth the delay timer.
void PcitI_Command(Pcit_bus& b, int count, const int64_t* values);
void PcitI_Validate(Pcit_bus& b, int count, int device);
// device, then pairs (phase, value); phase 0 sets every phase and ends.
void PcitI_SetData(Pcit_bus& b, int count, const int64_t* values);
void PcitI_SetByteEnables(Pcit_bus& b, int count, const int64_t* values);
void PcitI_SetIrdyDelay(Pcit_bus& b, int count, const int64_t* values);
void PcitI_SetCmdDelay(Pcit_bus& b, int device, int cycles);
void PcitI_SetMaxRetry(Pcit_bus& b, int device, int count);
// device, then pairs (phase, slip); phase 0 ends the list.
void PcitI_SetSlipCount(Pcit_bus& b, int count, const int64_t* values);
// device, phase, kind, count.
void PcitI_SetSpecialBehavior(Pcit_bus& b, int count, const int64_t* values);
void PcitI_SetDevSelDelay(Pcit_bus& b, int device, int delay);
void PcitI_SetIntAckFilter(Pcit_bus& b, uint32_t value);
void PcitI_AdrsParityError(Pcit_bus& b, int device, int high);
void PcitI_DacParityError(Pcit_bus& b, int device, int high);
// device, then phases (0: all).
void PcitI_MasterDataParityError(Pcit_bus& b, int count, const int64_t* values);
// slave, then phases; phase 0 ends the list.
void PcitI_SlaveDataParityError(Pcit_bus& b, int count, const int64_t* values);
void PcitI_SlaveData64ParityError(Pcit_bus& b, int count, const int64_t* values);
void PcitI_SetMasterAbortOk(Pcit_bus& b, int device);
void PcitI_ExpectMasterAbort(Pcit_bus& b, int device);
void PcitI_SetSlaveAddress(Pcit_bus& b, int slave, uint32_t bottom_hi, uint32_t bottom_lo, uint32_t top_hi,
                           uint32_t top_lo);
void PcitI_SetTargetAbortWindow(Pcit_bus& b, int slave, uint32_t bottom_hi, uint32_t bottom_lo,
                                uint32_t top_hi, uint32_t top_lo);
// high bit, low bit.
void PcitI_SetIdSelRange(Pcit_bus& b, int count, const int64_t* values);
void PcitI_SetBit64Device(Pcit_bus& b, int device, bool on);
void PcitI_SetSlv64Device(Pcit_bus& b, int device, bool on);
void PcitI_SetMasterParity(Pcit_bus& b, int device, bool on);
void PcitI_SetSlaveParity(Pcit_bus& b, int device, bool on);
void PcitI_SetDebugLevel(Pcit_bus& b, int level);
void PcitI_SetMasterDebugLevel(Pcit_bus& b, int level);
void PcitI_SetSlaveDebugLevel(Pcit_bus& b, int level);
void PcitI_DumpConfig(Pcit_bus& b, int count, int device);

// Slave data and behaviours (the project functions).
void Pcit_FSlaveRead(Pcit_bus& b, int slave, int command, uint32_t address_hi, uint32_t address_lo,
                     uint32_t* value);
void Pcit_FSlaveWrite(Pcit_bus& b, int slave, int command, uint32_t address_hi, uint32_t address_lo,
                      uint32_t value, uint32_t mask);
void Pcit_FCompareSlaveData(Pcit_bus& b, int slave, int command, uint32_t address_hi, uint32_t address_lo,
                            uint32_t expected, uint32_t mask);
void Pcit_FCheckSlaveDataCompared(Pcit_bus& b, int slave, int command);
void Pcit_FLoadSlaveBehavior(Pcit_bus& b, int slave, uint32_t address_hi, uint32_t address_lo, int kind,
                             int count);
void Pcit_FClearSlaveBehaviors(Pcit_bus& b, int slave);
int Pcit_FSave(Pcit_bus& b);
int Pcit_FRestore(Pcit_bus& b);
