// What the units' rests share. A unit at rest goes round the same few
// steps: its record is imaged after each step, the images are compared
// with those a round before, and once the round repeats a step is
// replayed by writing the words its imaged step changed instead of being
// evaluated. Here: the imaging of a record's stretches of words, the
// differences of two images and their replay. What decides that a round
// stands (the inputs a unit reads, the counts that run on, the fields that
// must hold still) is the unit's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// One word a replayed step writes: where, and the value.
struct Rest_write {
    uint32_t* at;
    uint32_t to;
};

// Writes a replayed step's words (a handful: four at a time, then the
// rest).
inline void rest_replay(const Rest_write* w, std::size_t n)
{
    const Rest_write* end = w + n;
    for (; end - w >= 4; w += 4) {
        *w[0].at = w[0].to;
        *w[1].at = w[1].to;
        *w[2].at = w[2].to;
        *w[3].at = w[3].to;
    }
    for (; w != end; ++w)
        *w->at = w->to;
}

inline void rest_replay(const std::vector<Rest_write>& w)
{
    rest_replay(w.data(), w.size());
}

// Calls f(i) for each word i (of n) in which images a and b differ; false,
// having stopped, once more than max differ.
template <class F>
bool rest_differences(const uint32_t* a, const uint32_t* b, std::size_t n, std::size_t max, F f)
{
    std::size_t found = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) {
            if (++found > max)
                return false;
            f(i);
        }
    return true;
}

// Stretches of a unit's record, each a whole number of words, imaged one
// after another as one run of words. Made where it is needed (it
// allocates nothing).
class Rest_record {
public:
    static constexpr int MAX_STRETCHES = 32;

    // [from, to): a stretch of the record.
    void add(void* from, void* to)
    {
        add_words(static_cast<uint32_t*>(from), static_cast<std::size_t>(static_cast<unsigned char*>(to) -
                                                                         static_cast<unsigned char*>(from)) /
                                                    sizeof(uint32_t));
    }
    void add_words(uint32_t* words, std::size_t n)
    {
        if (count_ < MAX_STRETCHES) {
            stretch_[count_++] = {words, n};
            words_ += n;
        } else {
            overflow_ = true;
        }
    }
    // False when more stretches were added than it holds (a unit's table
    // grew): the unit must not rest then.
    bool whole() const { return !overflow_; }
    std::size_t words() const { return words_; }

    void image(uint32_t* out) const
    {
        for (int k = 0; k < count_; ++k) {
            std::memcpy(out, stretch_[k].at, stretch_[k].words * sizeof(uint32_t));
            out += stretch_[k].words;
        }
    }
    void image(std::vector<uint32_t>& out) const
    {
        out.resize(words_);
        image(out.data());
    }
    // The live word behind word i of an image; null past the end.
    uint32_t* word(std::size_t i) const
    {
        for (int k = 0; k < count_; ++k) {
            if (i < stretch_[k].words)
                return stretch_[k].at + i;
            i -= stretch_[k].words;
        }
        return nullptr;
    }
    // The writes that take the record from image from to image to: at
    // most max into out (count set); false when more words differ.
    bool changes(const uint32_t* from, const uint32_t* to, Rest_write* out, int max, int& count) const
    {
        count = 0;
        return rest_differences(from, to, words_, static_cast<std::size_t>(max), [&](std::size_t i) {
            out[count++] = Rest_write{word(i), to[i]};
        });
    }

private:
    struct Stretch {
        uint32_t* at;
        std::size_t words;
    };
    Stretch stretch_[MAX_STRETCHES];  // the first count_ (made on every imaging: not cleared)
    int count_ = 0;
    std::size_t words_ = 0;
    bool overflow_ = false;
};
