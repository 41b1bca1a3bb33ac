/*
 * Drives the microcode loader from scripts, with the loaded objects kept in one function-static
 * table that nearly all the functions share. A script normally starts with UcLo_TestInit, then
 * loads or maps a file; keep() puts the object in a slot, and UcLo_GetObjIndex tells which one.
 * That slot number is what the write, bind, verify and lookup functions take, until UcLo_TestEnd
 * frees the object and empties the slot. Writing a single page also needs the free_ustore hook,
 * which one_time_initialization installs unless another is already set.
 */
#include "variants/loader_tests.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chip/uof_reader.h"
#include "chip/ustore_load.h"
#include "variants/console_fns.h"
#include "variants/eng_access.h"

namespace loader_tests {
namespace {

// The table owns the objects in its slots: an object leaves only by being freed. A null slot is a
// free one, and last is the slot filled most recently, which freeing does not change.
struct Table {
    Uof_object* slots[SLOTS] = {};
    int last = 0;
    int tests = 0, failures = 0;
    Free_ustore_fn free_ustore = nullptr;
    bool initialized = false;
};

Table& lt()
{
    static Table t;
    return t;
}

// A failure line: the text, the C library's description of errno, on
// standard error.
void failure(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 299 characters is cut, since vsnprintf keeps room for the terminator. errno is not
// set here, so the description is that of the latest C library failure, which may have nothing to
// do with the loader status in the text.
void failure(const char* format, ...)
{
    char line[300];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "%s: %s\n", line, std::strerror(errno));
}

// The object in a slot; null for an empty slot or one outside the table.
Uof_object* object_in(int slot)
{
    return slot >= 0 && slot < SLOTS ? lt().slots[slot] : nullptr;
}

// Keeps a loaded object in the first empty slot, or frees it when told to
// or when the table is full.
int keep(Uof_object* object, int free_now, const char* full_line)
{
    Table& t = lt();
    // Only the value 1 frees at once; any other number keeps the object. The result is then the
    // status of the freeing, and last stays as it was.
    if (free_now == 1)
        return uof_free_object(object);
    for (int k = 0; k < SLOTS; ++k)
        if (!t.slots[k]) {
            t.slots[k] = object;
            t.last = k;
            return UOF_OK;
        }
    failure("%s", full_line);
    // Ownership came with the call, so an object that finds no slot is freed here; the caller must
    // not touch it after a failure.
    uof_free_object(object);
    return UOF_FAILED;
}

// Passes the status through unchanged, so a script gets the loader's own code while a failing one
// also leaves a line.
int reported(int status, const char* what)
{
    if (status != UOF_OK)
        failure("%s uclo_status = %d", what, status);
    return status;
}

}  // namespace

void set_free_ustore(Free_ustore_fn fn)
{
    lt().free_ustore = fn;
}

void reset_for_test()
{
    lt().initialized = false;
    lt().free_ustore = nullptr;
}

int uof_write_image_page(Uof_object* object, const char* image_name, int page)
{
    // The checks run from object to image to page, each with its own code, and all come before the
    // first write, so a refused call changes no control store.
    if (!object || !object->chunk)
        return UOF_NO_OBJECT;
    std::string name = image_name ? image_name : "";
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Uof_image* image = nullptr;
    // Both names are compared in upper case, so "Rx" finds an image stored as "RX" or "rx"; of
    // several that match, the first wins. A null name counts as the empty one.
    for (const Uof_image& i : object->images) {
        std::string stored = uof_string(object->strings, i.name) ? uof_string(object->strings, i.name) : "";
        for (char& c : stored)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (stored == name) {
            image = &i;
            break;
        }
    }
    if (!image)
        return UOF_NO_IMAGE;
    if (page < 0 || static_cast<size_t>(page) >= image->pages.size())
        return UOF_BAD_ARGUMENT;
    // The control stores are written before any free range is announced, so a failed write
    // announces nothing.
    if (uof_write_image_ustore(object, name.c_str(), page) != UOF_OK)
        return UOF_FAILED;
    const Uof_page& p = image->pages[static_cast<size_t>(page)];
    for (int e = 0; e < UOF_ENGINES; ++e) {
        // Bit e of the mask stands for microengine e: a mask of 0x5 announces the ranges for
        // engines 0 and 2 and passes over the others.
        if (!(image->engine_mask() >> e & 1))
            continue;
        // Each half is filled from its start, so the rest of it is free. With low_count 100 and
        // high_count 0, the low range starts at 100 and has UOF_USTORE_HALF - 100 words, and the
        // high range is the whole upper half. A missing hook or an answer other than 1 ends the
        // call with the page already written.
        if (!lt().free_ustore ||
            lt().free_ustore(e, p.low_count, UOF_USTORE_HALF - p.low_count, UOF_USTORE_HALF + p.high_count,
                             UOF_USTORE_HALF - p.high_count) != 1)
            return UOF_FAILED;
    }
    return UOF_OK;
}

namespace {

// Turns the access layer's 0 for success into the 1 that uof_write_image_page expects from the
// hook.
int layer_free_ustore(int engine, uint32_t a_start, uint32_t a_size, uint32_t b_start, uint32_t b_size)
{
    return eng_access::uEng_defineFreeUstore(engine, a_start, a_size, b_start, b_size) == 0 ? 1 : 0;
}

}  // namespace

void one_time_initialization()
{
    if (lt().initialized)
        return;
    // Set before uEng_init is tried, so a failed set-up is not repeated by later calls; only
    // reset_for_test opens the way again.
    lt().initialized = true;
    // A hook installed earlier through set_free_ustore is kept; the layer's own goes in only where
    // there is none.
    if (eng_access::uEng_init() && !lt().free_ustore)
        lt().free_ustore = layer_free_ustore;
}

int UcLo_TestInit()
{
    one_time_initialization();
    // Slots 0..4 start empty; their objects go, since no script can reach
    // them by number any more.
    for (int k = 0; k < 5; ++k) {
        if (lt().slots[k])
            uof_free_object(lt().slots[k]);
        lt().slots[k] = nullptr;
    }
    return 0;
}

int UcLo_LoadObjFileTest(const char* file, int free_now)
{
    Uof_object* object = nullptr;
    int status = uof_read_object_file(&object, file);
    if (status != UOF_OK || !object) {
        failure("UcLo_LoadObjFileTest() : Error in loading %s file, uclo_status = %d", file, status);
        // An OK status without an object still counts as a failure, so the script never sees
        // UOF_OK unless there was something to keep.
        return status != UOF_OK ? status : UOF_FAILED;
    }
    return keep(object, free_now, "Uclo_LoadObjFileTest() : ObjHandle array full\n");
}

int UcLo_MapObjFileTest(const char* file, int free_now)
{
    // The object is built from the file's bytes in memory, which it keeps.
    std::FILE* f = std::fopen(file, "rb");
    std::vector<uint8_t> bytes;
    bool read = false;
    if (f) {
        // The size comes from seeking to the end, so the position must go back to the start before
        // reading. A failure at any step leaves read false, and the one exit below reports them
        // all as UOF_BAD_FILE. An empty file passes, and judging it is left to the loader.
        if (std::fseek(f, 0, SEEK_END) == 0) {
            long size = std::ftell(f);
            if (size >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
                bytes.resize(static_cast<size_t>(size));
                read = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
            }
        }
        std::fclose(f);
    }
    if (!read) {
        failure("UcLo_MapObjFileTest() : Error in loading %s file, uclo_status = %d", file, UOF_BAD_FILE);
        return UOF_BAD_FILE;
    }
    Uof_object* object = nullptr;
    int status = uof_load_object_from_image(&object, bytes.data(), bytes.size(), 1);
    if (status != UOF_OK || !object) {
        failure("UcLo_MapObjFileTest() : Error in mapping %s file, uclo_status = %d", file, status);
        return status != UOF_OK ? status : UOF_FAILED;
    }
    return keep(object, free_now, "Uclo_MapObjFileTest() : ObjHandle array full\n");
}

int UcLo_WriteUImageAllTest(int slot)
{
    int status = uof_write_ustores(object_in(slot));
    if (status != UOF_OK) {
        // Every failing status becomes 1, in the line as well as in the result, so a script can
        // tell only success from failure here.
        failure("UcLo_WriteUImageAllTest() uclo_status = %d", 1);
        return 1;
    }
    return 0;
}

int UcLo_BindSymbolTest(const char* image, const char* symbol, int value, int slot)
{
    // The cast keeps the bit pattern, so a script's -1 is bound as 0xFFFFFFFF.
    return reported(uof_bind_import_var(object_in(slot), image, symbol, static_cast<uint32_t>(value)),
                    "UcLo_BindSymbol");
}

int UcLo_WriteUImagePageTest(const char* image, int page, int slot)
{
    return reported(uof_write_image_page(object_in(slot), image, page), "UcLo_WriteUImagePageTest()");
}

int UcLo_WriteUImageTest(const char* image, int slot)
{
    return reported(uof_write_image(object_in(slot), image), "UcLo_WriteUImageTest()");
}

int UcLo_VerifyUImageTest(const char* image, int slot)
{
    return reported(uof_verify_image(object_in(slot), image), "UcLo_VerifyUImageTest()");
}

int UcLo_VerifyUengineTest(int engine, int slot)
{
    return reported(uof_verify_ustore(object_in(slot), engine), "UcLo_VerifyUengineTest()");
}

int UcLo_GetUFuncIdTest(const char* function, int slot)
{
    Uof_object* object = object_in(slot);
    if (!object) {
        failure("UcLo_GetUfuncId uclo_status = %d", UOF_NO_OBJECT);
        return -1;
    }
    const int32_t id = uof_export_func_address(object, function);
    if (id < 0)
        failure("UcLo_GetUfuncId uclo_status = %d", UOF_FAILED);
    // An address from 0 to 255 gives 0, meaning found; a larger one comes back as it is, and a
    // negative one after the failure line. An address of 300 therefore returns 300, not 0.
    return id >= 0 && id <= 255 ? 0 : id;
}

int UcLo_TestEnd(int slot)
{
    Uof_object* object = object_in(slot);
    if (!object)
        return UOF_NO_OBJECT;
    int status = uof_free_object(object);
    // The slot is emptied only when the freeing succeeded; otherwise the object can still be
    // reached by its number. The status is returned without a failure line.
    if (status == UOF_OK)
        lt().slots[slot] = nullptr;
    return status;
}

int UcLo_GetObjIndex()
{
    return lt().last;
}

int FailCntInc(int reset, int n)
{
    // A nonzero reset clears the count and ignores n; otherwise n is added. From 3, a call with
    // (0, 2) gives 5, and n = 0 just reads the count.
    lt().failures = reset ? 0 : lt().failures + n;
    return lt().failures;
}

int TestCntInc(int reset, int n)
{
    lt().tests = reset ? 0 : lt().tests + n;
    return lt().tests;
}

bool UcLo_Test_initialize()
{
    const char* failed = "DIRA_register_console_function() failed\n";
    using variants::register_function;
    // The && chain stops at the first refusal: later functions are not registered, and earlier
    // ones are not taken back.
    return register_function("UcLo_TestInit", UcLo_TestInit, failed) &&
           register_function("UcLo_LoadObjFileTest", UcLo_LoadObjFileTest, failed) &&
           register_function("UcLo_MapObjFileTest", UcLo_MapObjFileTest, failed) &&
           register_function("UcLo_WriteUImageAllTest", UcLo_WriteUImageAllTest, failed) &&
           register_function("UcLo_BindSymbolTest", UcLo_BindSymbolTest, failed) &&
           register_function("UcLo_WriteUImagePageTest", UcLo_WriteUImagePageTest, failed) &&
           register_function("UcLo_WriteUImageTest", UcLo_WriteUImageTest, failed) &&
           register_function("UcLo_VerifyUImageTest", UcLo_VerifyUImageTest, failed) &&
           register_function("UcLo_VerifyUengineTest", UcLo_VerifyUengineTest, failed) &&
           register_function("UcLo_GetUFuncIdTest", UcLo_GetUFuncIdTest, failed) &&
           register_function("UcLo_TestEnd", UcLo_TestEnd, failed) &&
           register_function("UcLo_GetObjIndex", UcLo_GetObjIndex, failed) &&
           register_function("FailCntInc", FailCntInc, failed) &&
           register_function("TestCntInc", TestCntInc, failed);
}

}  // namespace loader_tests
