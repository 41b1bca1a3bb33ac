/*
 * Holds a named run of 32-bit words, allocated here or lent by a caller, and ties it to a State
 * object that reaches it through the State_object interface. create and import both go through
 * setup, which checks the arguments, finds the words and then replaces whatever was held before.
 * Indexed access is checked against count_, which is 0 until a setup succeeds. save_state writes
 * name, ownership, width, count and words, and rest_state reads them in that order into an array
 * already set up with the same name and shape.
 */
#include "kernel/state/lw_array.h"

#include <cstring>
#include <new>

#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/state/kinds_io.h"

using kinds_io::get_word;
using kinds_io::put_word;

Lw_array::~Lw_array()
{
    release();
}

void Lw_array::release()
{
    delete state_;
    state_ = nullptr;
    // Imported words stay with the caller, so the flag must be read here before it is cleared
    // below.
    if (owns_)
        delete[] words_;
    words_ = nullptr;
    owns_ = false;
}

int Lw_array::setup(const char* name, int width, int count, uint32_t* words, const char* what)
{
    const char* n = name ? name : "";
    if (count < 1) {
        sim_error("\"%s\" lw_array %s attempted with invalid number of words.\n", n, what);
        return 0;
    }
    if (width < 1) {
        sim_error("\"%s\" lw_array %s attempted with invalid word width.\n", n, what);
        return 0;
    }
    if (!name) {
        sim_error("No name specified when %s lw_array name.\n",
                  std::strcmp(what, "creation") == 0 ? "creating" : "importing");
        return 0;
    }
    bool owns = false;
    if (!words) {
        // The trailing parentheses zero the words; nothrow turns a failed allocation into the null
        // tested next.
        words = new (std::nothrow) uint32_t[static_cast<std::size_t>(count)]();
        if (!words) {
            sim_error("\"%s\" lw_array %s attempted with invalid number of words.\n", n, what);
            return 0;
        }
        owns = true;
    }
    // The old words and state go only after every check and the allocation have passed, so a
    // refused call leaves the array as it was.
    release();
    name_ = name;
    width_ = width;
    count_ = count;
    words_ = words;
    owns_ = owns;
    state_ = new State(name, LONGWORD_ARRAY, width, static_cast<State_object*>(this));
    return 1;
}

int Lw_array::create(const char* name, int width, int count)
{
    return setup(name, width, count, nullptr, "creation");
}

int Lw_array::import(const char* name, int width, int count, uint32_t* words)
{
    // setup takes null words as a request to allocate, so a null import has to be stopped here.
    if (!words) {
        sim_error("\"%s\" lw_array import attempted with invalid number of words.\n", name ? name : "");
        return 0;
    }
    return setup(name, width, count, words, "import");
}

uint32_t Lw_array::read(int index) const
{
    if (index < 0 || index >= count_) {
        sim_error("Lw_array index is out-of-bounds.\n");
        return 0;
    }
    return words_[index];
}

int Lw_array::write(int index, uint32_t value)
{
    if (index < 0 || index >= count_) {
        sim_error("Lw_array index is out-of-bounds.\n");
        return 0;
    }
    words_[index] = value;
    return 1;
}

void Lw_array::clear()
{
    for (int i = 0; i < count_; ++i)
        words_[i] = 0;
}

uint32_t* Lw_array::element_words(int index)
{
    if (index < 0 || index >= count_)
        return nullptr;
    return &words_[index];
}

int Lw_array::save_state(FILE* f) const
{
    int ok = fwrite_str(name_.c_str(), f);
    for (int32_t v : {static_cast<int32_t>(owns_ ? 1 : 0), width_, count_})
        ok &= put_word(f, v);
    for (int i = 0; i < count_; ++i)
        ok &= put_word(f, static_cast<int32_t>(words_[i]));
    return ok;
}

int Lw_array::rest_state(FILE* f)
{
    char name[81];
    int32_t owns = 0, width = 0, count = 0;
    if (!fread_str(name, f, sizeof name) || !get_word(f, &owns) || !get_word(f, &width) ||
        !get_word(f, &count))
        return 0;
    // Who owns the words is a property of this build, not of the file: an
    // imported array must never come to free its model's words.
    if (name_ != name || count != count_ || width != width_) {
        sim_error("Restore file incompatible with current build configuration.\n");
        return 0;
    }
    // A short read returns 0 with the words before it already replaced.
    for (int i = 0; i < count_; ++i) {
        int32_t w = 0;
        if (!get_word(f, &w))
            return 0;
        words_[i] = static_cast<uint32_t>(w);
    }
    return 1;
}
