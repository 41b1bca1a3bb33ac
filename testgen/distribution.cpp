/*
 * Keeps the weights and sample counts of one random choice and checks characteristic-file words
 * against the names of its indices. Limits, exclusions and file entries all end in assign_weight,
 * which moves total_weight_ by the difference, so the total stays the sum of the weights. Samples
 * are counted apart and never alter a weight; print and dump_status show both side by side. The
 * methods that change a weight or count report a bad index through sim_error.
 */
#include "testgen/distribution.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/messages.h"
#include "kernel/parse/token_parser.h"
#include "testgen/cg_out.h"
#include "testgen/rand.h"

// A negative size becomes 0. size_ is declared before the vectors, so it is already set when they
// take their length from it. names is kept as a pointer, not copied: the array needs size entries
// and must outlive this object and its clones.
Distribution::Distribution(int size, const char* const* names, int initial_weight, bool value_holder)
    : size_(size > 0 ? size : 0), weights_(static_cast<size_t>(size_), initial_weight),
      samples_(static_cast<size_t>(size_), 0), value_holder_(value_holder), names_(names)
{
    total_weight_ = size_ * initial_weight;
}

Distribution& Distribution::operator=(const Distribution& other)
{
    if (this == &other)
        return *this;
    size_ = other.size_;
    weights_ = other.weights_;
    samples_.resize(static_cast<size_t>(size_), 0);
    total_weight_ = other.total_weight_;
    names_ = other.names_;
    return *this;
}

std::unique_ptr<Distribution> Distribution::clone() const
{
    auto d = std::make_unique<Distribution>(size_, names_, 0, false);
    d->weights_ = weights_;
    d->total_weight_ = total_weight_;
    return d;
}

// The copy is complete before the slot lets go of its old object, so this may itself be the object
// in the slot. Pointers to the old object dangle afterwards; callers continue with the returned
// one, which the slot owns.
Distribution* Distribution::copy_into(std::unique_ptr<Distribution>& slot) const
{
    if (!slot) {
        slot = clone();
        return slot.get();
    }
    auto d = std::make_unique<Distribution>(size_, nullptr, 0, false);
    *d = *this;
    slot = std::move(d);
    return slot.get();
}

// An index out of range counts as never sampled and is not reported, unlike in weight().
int Distribution::samples(int index) const
{
    return index >= 0 && index < size_ ? samples_[static_cast<size_t>(index)] : 0;
}

int Distribution::weight(int index) const
{
    if (index < 0 || index >= size_) {
        sim_error("index out of bounds in Distribution::weight()\n");
        return 0;
    }
    return weights_[static_cast<size_t>(index)];
}

// Unless this is a value holder, the larger of w and w2 is put in w, so the default w2 of -1
// changes nothing and a negative w means both were negative. A value holder skips that check and
// may store negative numbers.
void Distribution::assign_weight(int index, int w, int w2)
{
    if (!value_holder_) {
        if (w2 > w)
            std::swap(w, w2);
        if (w < 0) {
            sim_error("Negative weight specified in Distribution object.\n");
            return;
        }
    }
    int v = w;
    if (w2 >= 0 && w2 != w)
        v = static_cast<int>(cg_rand().rand_range(static_cast<uint32_t>(w), static_cast<uint32_t>(w2)));
    if (index < 0 || index >= size_) {
        sim_error("index out of bounds in Distribution::assign_weight()\n");
        return;
    }
    int& slot = weights_[static_cast<size_t>(index)];
    // Only the difference is added: a slot going from 4 to 10 raises the total by 6.
    total_weight_ += v - slot;
    slot = v;
}

void Distribution::assign_all_weights(int w)
{
    for (int i = 0; i < size_; ++i)
        assign_weight(i, w);
}

void Distribution::record_sample(int index)
{
    if (index < 0 || index >= size_) {
        sim_error("sample value out of bounds in Distribution::record_sample()\n");
        return;
    }
    ++samples_[static_cast<size_t>(index)];
    ++total_samples_;
}

void Distribution::remove_sample(int index)
{
    if (index < 0 || index >= size_) {
        sim_error("sample value out of bounds in Distribution::remove_sample()\n");
        return;
    }
    int& s = samples_[static_cast<size_t>(index)];
    if (s == 0) {
        // Nothing was counted here, so the total keeps its value too.
        sim_error("Distribution::remove_sample called when no sample existed:  weight = %d\n", index);
        dump_status();
        return;
    }
    --s;
    --total_samples_;
}

int Distribution::limit_to(std::initializer_list<int> indices)
{
    return limit_to(std::vector<int>(indices));
}

int Distribution::limit_to(const std::vector<int>& indices)
{
    // An empty list means no limit, not zeroing everything.
    if (indices.empty())
        return 1;
    for (int i : indices)
        if (i < 0 || i >= size_) {
            sim_error("Illegal input to Distribution::limit_to()\n");
            return 0;
        }
    for (int i = 0; i < size_; ++i) {
        // A listed index that is already 0 stays 0: limiting never brings a choice back.
        if (weights_[static_cast<size_t>(i)] == 0)
            continue;
        bool listed = false;
        for (int k : indices)
            listed = listed || k == i;
        if (!listed)
            assign_weight(i, 0);
    }
    return 1;
}

int Distribution::exclude(std::initializer_list<int> indices)
{
    return exclude(std::vector<int>(indices));
}

// Indices before the bad one stay zeroed when this returns 0, so {2, 9} on a size of 5 still
// clears index 2.
int Distribution::exclude(const std::vector<int>& indices)
{
    for (int i : indices) {
        if (i < 0 || i >= size_) {
            sim_error("Illegal input to Distribution::exclude()\n");
            return 0;
        }
        assign_weight(i, 0);
    }
    return 1;
}

std::string gen_char_phrase_text(Ast_node* phrase)
{
    // Message text stops at 199 characters; without a usable source range the node's own text
    // serves.
    if (phrase && phrase->start && phrase->end && phrase->end >= phrase->start)
        return std::string(phrase->start, phrase->end).substr(0, 199);
    return ast_text(phrase);
}

// *index is written only on success. With names the match is exact and null entries are skipped;
// without them the word must be a number from 0 to count - 1.
int match_gen_char_word(Ast_node* phrase, int position, const char* const* names, int count, int* index)
{
    Ast_node* word = phrase ? phrase->child(position) : nullptr;
    if (!word) {
        sim_error("A token was expected after \"%s\".\n", gen_char_phrase_text(phrase).c_str());
        return 0;
    }
    const char* text = ast_text(word);
    if (names) {
        for (int i = 0; i < count; ++i)
            if (names[i] && std::strcmp(names[i], text) == 0) {
                *index = i;
                return 1;
            }
        sim_error("\"%s\" is an unexpected token in \"%s\".\n", text, gen_char_phrase_text(phrase).c_str());
        return 0;
    }
    int v = 0;
    if (!ast_to_int(word, &v)) {
        sim_error("Expected a numeric token instead of \"%s\" in \"%s\".\n", text,
                  gen_char_phrase_text(phrase).c_str());
        return 0;
    }
    if (v >= count) {
        sim_error("Numeric token \"%s\" is too large in \"%s\".\n", text,
                  gen_char_phrase_text(phrase).c_str());
        return 0;
    }
    if (v < 0) {
        sim_error("Invalid index found in Distribution::validate_word()\n");
        return 0;
    }
    *index = v;
    return 1;
}

int Distribution::validate_word(int w, int w2, Ast_node* phrase, int position)
{
    int index = -1;
    if (!match_gen_char_word(phrase, position, names_, size_, &index))
        return 0;
    if (index < 0 || index >= size_) {
        sim_error("Invalid index found in Distribution::validate_word()\n");
        return 0;
    }
    assign_weight(index, w, w2);
    return 1;
}

void Distribution::print(Cg_out& out, const char* title) const
{
    out.comment_prefix();
    out.write(std::string(title) + "\n");
    ++out.indent;
    for (int i = 0; i < size_; ++i) {
        std::string t = names_ && names_[i] ? sim_format("%s:  ", names_[i]) : sim_format("%d:  ", i);
        while (t.size() < 20)
            t += ' ';
        out.comment_prefix();
        // A total of 0 would divide by zero, so the share prints as 0.0; a weight of 1 in a total
        // of 4 prints 25.0%.
        double share = total_weight_ ? weights_[static_cast<size_t>(i)] * 100.0 / total_weight_ : 0.0;
        t += sim_format("weight = %d (%5.1f%%)", weights_[static_cast<size_t>(i)], share);
        if (total_samples_ != 0)
            t += sim_format(";  observed samples = %6d (%5.1f%%)", samples_[static_cast<size_t>(i)],
                            samples_[static_cast<size_t>(i)] * 100.0 / total_samples_);
        out.write(t + "\n");
    }
    out.write("\n");
    --out.indent;
}

void Distribution::dump_status() const
{
    sim_print("Distribution status dump:  size = %d; total weight = %d\n", size_, total_weight_);
    sim_print("\tprobability weights & samples:\n");
    for (int i = 0; i < size_; ++i)
        sim_print("\t%s[ %d ] = %d/%d (weight/generated samples)\n",
                  names_ && names_[i] ? names_[i] : "unnamed", i, weights_[static_cast<size_t>(i)],
                  samples_[static_cast<size_t>(i)]);
}
