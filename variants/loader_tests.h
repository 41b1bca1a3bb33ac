// The microcode loader exercised from test scripts (chipsim_ext and
// chipsim_lite): its operations as console functions named after them with
// "Test" added, a table of 21 loaded objects, a failure line for every
// failing status, and the test and failure counters of a script.
#pragma once

#include <cstdint>

struct Uof_object;

namespace loader_tests {

constexpr int SLOTS = 21;

// Registers the functions; false after a refused one.
bool UcLo_Test_initialize();

// One page of an image into the control stores of its microengines, the
// fill words too when the image asks for them; then the microengine access
// layer hears which words are free. The image name is taken in upper case.
int uof_write_image_page(Uof_object* object, const char* image_name, int page);

// The microengine access layer's record of a microengine's free control
// store: first address and word count of each of the two halves. 1 when
// taken. Until a layer installs it, a page write ends with 0x8200.
using Free_ustore_fn = int (*)(int engine, uint32_t first_low, uint32_t low_words, uint32_t first_high,
                               uint32_t high_words);
void set_free_ustore(Free_ustore_fn fn);

// The loader's one-time initialisation (UcLo_TestInit, rt_load_ucfile): the
// first call sets up the microengine access layer and has it hear which
// control store the page writer leaves free; later calls do nothing.
void one_time_initialization();
// Forgets the one-time initialisation (tests: a new chip).
void reset_for_test();

int UcLo_TestInit();
int UcLo_LoadObjFileTest(const char* file, int free_now);
int UcLo_MapObjFileTest(const char* file, int free_now);
int UcLo_WriteUImageAllTest(int slot);
int UcLo_BindSymbolTest(const char* image, const char* symbol, int value, int slot);
int UcLo_WriteUImagePageTest(const char* image, int page, int slot);
int UcLo_WriteUImageTest(const char* image, int slot);
int UcLo_VerifyUImageTest(const char* image, int slot);
int UcLo_VerifyUengineTest(int engine, int slot);
int UcLo_GetUFuncIdTest(const char* function, int slot);
int UcLo_TestEnd(int slot);
int UcLo_GetObjIndex();
int FailCntInc(int reset, int n);
int TestCntInc(int reset, int n);

}  // namespace loader_tests
