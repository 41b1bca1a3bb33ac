// A table of non-negative weights over the indices 0..size-1, optionally
// named: every random choice of the generator is a draw from one. Samples
// count the choices actually committed, so the generated source can show
// the weight and the observed share of each.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

struct Ast_node;
class Cg_out;

class Distribution {
public:
    explicit Distribution(int size, const char* const* names = nullptr, int initial_weight = 1,
                          bool value_holder = false);

    // Copies the weights and names into this one's arrays (same size); the
    // samples and the value-holder flag stay.
    Distribution& operator=(const Distribution& other);
    Distribution(const Distribution&) = delete;

    // The weights and names with no samples, as an ordinary Distribution.
    std::unique_ptr<Distribution> clone() const;
    // Replaces the slot's Distribution by a copy of this one.
    Distribution* copy_into(std::unique_ptr<Distribution>& slot) const;

    int size() const { return size_; }
    int total_weight() const { return total_weight_; }
    int total_samples() const { return total_samples_; }
    bool value_holder() const { return value_holder_; }
    const char* const* names() const { return names_; }
    int samples(int index) const;

    int weight(int index) const;
    // w2 >= 0 and different from w: a weight drawn between the two.
    void assign_weight(int index, int w, int w2 = -1);
    void assign_all_weights(int w);
    void record_sample(int index);
    void remove_sample(int index);
    // Keeps only the listed indices (all checked first): 1, or 0 reported.
    int limit_to(std::initializer_list<int> indices);
    int limit_to(const std::vector<int>& indices);
    // Zeroes the listed indices in order: 1, or 0 at the first bad one.
    int exclude(std::initializer_list<int> indices);
    int exclude(const std::vector<int>& indices);
    // One characteristic-file entry: the word at position names the index.
    int validate_word(int w, int w2, Ast_node* phrase, int position);

    void print(Cg_out& out, const char* title) const;
    void dump_status() const;

private:
    int size_;
    int total_weight_ = 0;
    std::vector<int> weights_;
    std::vector<int> samples_;
    int total_samples_ = 0;
    bool value_holder_;
    const char* const* names_;
};

// Checks the word at position (from 0) of a characteristic phrase against
// names (none: a number below count); 1 with *index, or 0 reported.
int match_gen_char_word(Ast_node* phrase, int position, const char* const* names, int count, int* index);
// The phrase as written in the file, for messages.
std::string gen_char_phrase_text(Ast_node* phrase);
