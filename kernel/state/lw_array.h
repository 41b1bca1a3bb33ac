// Named arrays of 32-bit words, either owned or laid over words that a
// model owns, registered as LONGWORD_ARRAY (array-of-signals) states.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kernel/state/state.h"

class Lw_array : public State_object {
public:
    Lw_array() = default;
    ~Lw_array() override;
    Lw_array(const Lw_array&) = delete;
    Lw_array& operator=(const Lw_array&) = delete;

    // Allocates count zeroed words. A count or width below 1, or a missing
    // name, is reported and nothing is created: 0. Otherwise 1.
    int create(const char* name, int width, int count);
    // The same over the caller's words, which the array does not own.
    int import(const char* name, int width, int count, uint32_t* words);

    // The word; 0 (reported) outside the array.
    uint32_t read(int index) const;
    // 1, or 0 (reported) outside the array.
    int write(int index, uint32_t value);
    void clear();

    int save_state(FILE* f) const;
    int rest_state(FILE* f);

    const char* name() const { return name_.c_str(); }
    int width() const { return width_; }
    int count() const { return count_; }
    uint32_t* words() const { return words_; }
    bool owns_words() const { return owns_; }
    State* state() const { return state_; }

    // State_object
    int size() const override { return count_; }
    uint32_t* element_words(int index) override;
    int write_element(int index, const uint32_t* words) override { return write(index, words[0]); }
    void reset(bool) override { clear(); }

private:
    int setup(const char* name, int width, int count, uint32_t* words, const char* what);
    void release();

    int width_ = 0;
    int count_ = 0;
    std::string name_;
    uint32_t* words_ = nullptr;
    bool owns_ = false;
    State* state_ = nullptr;
};
