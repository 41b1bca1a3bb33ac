/*
 * Copies the microwords of a parsed object into the microengines' control stores, and reads them
 * back to compare. Writing and verifying both patch the page's words in place for one engine just
 * before using them, so a page carries the fix-ups of the engine handled last and must be patched
 * again for another one. Writing the whole object first checks that every image can be written,
 * while writing by name goes straight to the store. Both directions end in the single-word
 * routines at the bottom, which bound the address and turn the engine number into the one-bit mask
 * the chip access takes.
 */
#include "chip/ustore_load.h"

#include <cctype>
#include <string>

#include "chip/fast_access.h"

namespace {

// Page words may lie inside the chunk, so an object without one is answered like a null object.
bool usable(const Uof_object* o)
{
    return o && o->chunk;
}

// Writes count words of one microengine from address on; words null means
// the fill word.
int write_run(int engine, uint32_t address, uint32_t count, const Uof_page* page, uint32_t first_index,
              uint32_t fill)
{
    // The store address and the page index advance together but start apart: with 100 low words,
    // the high run starts at address 1024 and index 100. A count of 0 succeeds without a write.
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t value = page ? page->word(first_index + k) : fill;
        if (uof_write_ustore_word(1u << engine, address + k, value) != UOF_OK)
            return UOF_FAILED;
    }
    return UOF_OK;
}

int write_page(const Uof_string_table& strings, Uof_image& image, Uof_page& page)
{
    const bool fill = image.engine_word & UOF_FILL_FLAG;
    for (int e = 0; e < UOF_ENGINES; ++e) {
        if (!(image.engine_mask() >> e & 1))
            continue;
        // Fix-ups can differ between engines, so the page is patched and written for one engine
        // before the next engine's values replace them.
        if (uof_fix_for_engine(strings, page, e) != UOF_OK)
            return UOF_FAILED;
        const uint32_t low = page.low_count, high = page.high_count;
        if (write_run(e, 0, low, &page, 0, 0) != UOF_OK ||
            write_run(e, UOF_USTORE_HALF, high, &page, low, 0) != UOF_OK)
            return UOF_FAILED;
        if (!fill)
            continue;
        // With 100 low and 20 high words, the page fills 0..99 and 1024..1043, and the fill word
        // goes to 100..1023 and 1044..2047. A full half leaves nothing to fill.
        if (low < UOF_USTORE_HALF &&
            write_run(e, low, UOF_USTORE_HALF - low, nullptr, 0, image.fill_word) != UOF_OK)
            return UOF_FAILED;
        // Without high words the upper half keeps what it holds.
        if (high != 0 && write_run(e, UOF_USTORE_HALF + high, UOF_USTORE_HALF - high, nullptr, 0,
                                   image.fill_word) != UOF_OK)
            return UOF_FAILED;
    }
    return UOF_OK;
}

// Whether every word write_page would write can be: the fix-ups find their
// words, and each engine's store holds the highest address written.
bool page_writable(const Uof_string_table& strings, const Uof_image& image, Uof_page& page)
{
    const bool fill = image.engine_word & UOF_FILL_FLAG;
    const uint32_t low = page.low_count, high = page.high_count;
    // One past the highest address written. For 100 low and 20 high words this is 1044, or 2048
    // with fill; with no high words it is 100, or 1024 with fill.
    uint32_t end = fill ? UOF_USTORE_HALF : low;
    if (high != 0)
        end = fill ? UOF_USTORE_WORDS : UOF_USTORE_HALF + high;
    for (int e = 0; e < UOF_ENGINES; ++e) {
        if (!(image.engine_mask() >> e & 1))
            continue;
        if (uof_fixes_resolve(strings, page, e) != UOF_OK)
            return false;
        // With nothing to write, end - 1 would wrap, so the store is not probed.
        if (end != 0 &&
            !xactio_state_handle(get_target_chip_name(), XACT_USTORE, 1 << e, static_cast<int32_t>(end - 1))
                 .valid())
            return false;
    }
    return true;
}

// Returns the first match in table order, so a later image of the same name cannot be reached this
// way.
Uof_image* image_named(Uof_object* o, const char* name)
{
    const Uof_image* found = nullptr;
    // Names compare in lower case, as the loader has always taken them.
    std::string wanted(name);
    for (const Uof_image& image : o->images) {
        const char* stored = uof_string(o->strings, image.name);
        if (!stored)
            continue;
        // Folding works on copies, which leaves the object's string table unchanged.
        std::string a(stored), b(wanted);
        for (char& c : a)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : b)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (a == b) {
            found = &image;
            break;
        }
    }
    // The search holds a const pointer; its distance from the start of the vector gives the index
    // of the mutable image.
    return found ? &o->images[static_cast<size_t>(found - o->images.data())] : nullptr;
}

// A failed read and a differing word give the same result.
int verify_range(int engine, uint32_t address, uint32_t count, const Uof_page& page, uint32_t first_index)
{
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t word = 0;
        if (uof_read_ustore_word(engine, address + k, &word) != UOF_OK || word != page.word(first_index + k))
            return UOF_FAILED;
    }
    return UOF_OK;
}

}  // namespace

// Loads page 0 of each image. A word write that fails in the second pass still leaves the earlier
// words in the stores.
int uof_write_ustores(Uof_object* object)
{
    if (!usable(object))
        return UOF_NO_OBJECT;
    // Nothing is written unless all of it can be: a refused image leaves
    // the control stores as they were.
    for (Uof_image& image : object->images)
        if (!image.pages.empty() && !page_writable(object->strings, image, image.pages[0]))
            return UOF_FAILED;
    // Each image record is written itself: looking images up by name would
    // write the first of two images that share a name (or have none) twice.
    for (Uof_image& image : object->images) {
        if (image.pages.empty())
            continue;
        if (write_page(object->strings, image, image.pages[0]) != UOF_OK)
            return UOF_FAILED;
    }
    return UOF_OK;
}

int uof_write_image(Uof_object* object, const char* image_name)
{
    if (!object)
        return UOF_NO_OBJECT;
    return uof_write_image_ustore(object, image_name, 0);
}

// There is no check of the whole page beforehand, so a failure midway can leave a store partly
// written.
int uof_write_image_ustore(Uof_object* object, const char* image_name, int page)
{
    if (!usable(object))
        return UOF_NO_OBJECT;
    if (!image_name)
        return UOF_BAD_ARGUMENT;
    Uof_image* image = image_named(object, image_name);
    if (!image)
        return UOF_NO_IMAGE;
    if (page < 0 || static_cast<size_t>(page) >= image->pages.size())
        return UOF_BAD_ARGUMENT;
    return write_page(object->strings, *image, image->pages[static_cast<size_t>(page)]);
}

int uof_verify_ustore(Uof_object* object, int engine)
{
    if (!usable(object))
        return UOF_NO_OBJECT;
    if (engine < 0 || engine >= UOF_ENGINES)
        return UOF_BAD_ARGUMENT;
    // A negative entry means that no image is assigned to this engine.
    int i = object->engine_image[static_cast<size_t>(engine)];
    if (i < 0)
        return UOF_NO_IMAGE;
    return uof_verify_image_ustore(object->strings, &object->images[static_cast<size_t>(i)], engine);
}

int uof_verify_image(Uof_object* object, const char* image_name)
{
    if (!usable(object))
        return UOF_NO_OBJECT;
    if (!image_name)
        return UOF_BAD_ARGUMENT;
    Uof_image* image = image_named(object, image_name);
    if (!image)
        return UOF_NO_IMAGE;
    // The engines come from the image's own mask, not from the object's engine table.
    for (int e = 0; e < UOF_ENGINES; ++e)
        if ((image->engine_mask() >> e & 1) && uof_verify_image_ustore(object->strings, image, e) != UOF_OK)
            return UOF_FAILED;
    return UOF_OK;
}

// Compares page 0 whichever page was written last, and only its own words: fill words are not read
// back. The page is patched here too, so verifying changes its words in memory.
int uof_verify_image_ustore(const Uof_string_table& strings, Uof_image* image, int engine)
{
    if (!image)
        return UOF_BAD_ARGUMENT;
    if (image->pages.empty())
        return UOF_OK;
    Uof_page& page = image->pages[0];
    // The words hold the fix-ups of the microengine written last.
    if (uof_fix_for_engine(strings, page, engine) != UOF_OK)
        return UOF_FAILED;
    if (verify_range(engine, 0, page.low_count, page, 0) != UOF_OK ||
        verify_range(engine, UOF_USTORE_HALF, page.high_count, page, page.low_count) != UOF_OK)
        return UOF_FAILED;
    return UOF_OK;
}

int uof_write_ustore_word(uint32_t engine_mask, uint32_t address, uint32_t value)
{
    if (address >= UOF_USTORE_WORDS)
        return UOF_BAD_ARGUMENT;
    // Mask bits above 5 are ignored and an empty mask succeeds. If one engine fails, those before
    // it keep the new word.
    for (int e = 0; e < UOF_ENGINES; ++e) {
        if (!(engine_mask >> e & 1))
            continue;
        if (xactio_write_word(XACT_USTORE, 1 << e, value, static_cast<int32_t>(address)) != 1)
            return UOF_FAILED;
    }
    return UOF_OK;
}

int uof_read_ustore_word(int engine, uint32_t address, uint32_t* word)
{
    if (engine < 0 || engine > 5 || address >= UOF_USTORE_WORDS || !word)
        return UOF_BAD_ARGUMENT;
    return xactio_read_word(XACT_USTORE, 1 << engine, static_cast<int32_t>(address), word) == 1 ? UOF_OK
                                                                                                : UOF_FAILED;
}
