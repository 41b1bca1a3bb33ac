// The service-library clients of the harness: host-side calls of the
// memory service (test-and-set, block zero, block copy, gather, scatter in
// SRAM) and the hash service (load the 48- and 64-bit multipliers, run a
// hash) that microcode offers at its entry labels, and the svlibTest
// driver that runs numbered test cases on host threads.
//
// A call is made in one of three modes: 1 synchronous, 2 send and wait for
// the reply, 3 send only. Every refusal answers 1032; otherwise the call
// answers its transaction slot (0 for a synchronous call).
#pragma once

#include <cstdint>

#include "variants/msglib.h"

struct Uof_object;

namespace svlib {

constexpr int E_REFUSED = 1032;
enum Mode : int { SYNCHRONOUS = 1, SEND_AND_WAIT = 2, SEND_ONLY = 3 };

struct MemSv {
    int thread = 0;
    int mode = SYNCHRONOUS;
    libd::LibD_Call* testandset = nullptr;
    libd::LibD_Call* bzero = nullptr;
    libd::LibD_Call* bcopy = nullptr;
    libd::LibD_Call* gather = nullptr;
    libd::LibD_Call* scatter = nullptr;
    libd::LibD_Endpoint* endpoint = nullptr;
};

struct HashSv {
    int thread = 0;
    int mode = SYNCHRONOUS;
    libd::LibD_Call* ldmult48 = nullptr;
    libd::LibD_Call* ldmult64 = nullptr;
    libd::LibD_Call* exec48 = nullptr;
    libd::LibD_Call* exec64 = nullptr;
    libd::LibD_Endpoint* endpoint = nullptr;
};

// Null when the id is outside 0-255, the endpoint cannot be made or a label
// is not in the object.
MemSv* MemSv_Init(Uof_object* object, int id);
HashSv* HashSv_Init(Uof_object* object, int id);
void MemSv_Free(MemSv* handle);
void HashSv_Free(HashSv* handle);

// Request words as the service microcode takes them (examples/svlib).
int MemSv_TestAndSet(MemSv* h, const uint32_t request[2], uint32_t* reply);
int MemSv_BZero(MemSv* h, const uint32_t request[2]);
int MemSv_BCopy(MemSv* h, const uint32_t request[3]);
int MemSv_Gather(MemSv* h, const uint32_t request[3]);
int MemSv_Scatter(MemSv* h, const uint32_t request[3]);
int HashSv_LdMult48(HashSv* h, const uint32_t request[2]);
int HashSv_LdMult64(HashSv* h, const uint32_t request[2]);
int HashSv_Exec48(HashSv* h, const uint32_t request[2], uint32_t* reply);
int HashSv_Exec64(HashSv* h, const uint32_t request[2], uint32_t* reply);

// Console function: loads the object file on the first call, starts
// microengine 0 and runs the test number's cases on threads of their own;
// returns after 2 s with the number of cases started.
int svlibTest(const char* file, int number);
// The object the first svlibTest loaded (null before).
Uof_object* loaded_object();

// Forgets the loaded object and the set-up (tests).
void reset_for_test();

}  // namespace svlib
