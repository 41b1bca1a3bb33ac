// Statistics collectors: integer samples taken by the unit models (queue
// depths, latencies, bandwidth), with count, minimum, maximum, total and an
// optional histogram of fixed-width buckets whose first and last buckets
// are open-ended. Buckets may carry names. Registered as STATISTIC states.
//
// A sample that falls exactly on one bucket (width 1, inside the range) is
// only counted; the count, minimum, maximum, total and last sample are
// worked out from those counts when anything reads the collector.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kernel/state/state.h"

// Byte size of the host's characteristics record (dump_characteristics).
constexpr int STAT_CHARACTERISTICS_SIZE = 636;

class Statistic : public State_object {
public:
    // A missing name is reported and nothing is registered. A histogram
    // exists when bucket_width > 0 and bucket_count > 1.
    Statistic(const char* name, const char* title, const char* units, int32_t bucket_count, int32_t first_low,
              int32_t bucket_width);
    ~Statistic() override;
    Statistic(const Statistic&) = delete;
    Statistic& operator=(const Statistic&) = delete;

    void add_sample(int32_t value)
    {
        const uint32_t b = static_cast<uint32_t>(value) - static_cast<uint32_t>(first_low_);
        if (b < exact_span_) {
            ++exact_counts_[b];
            ++exact_pending_;
            exact_last_ = b;
            return;
        }
        add_sample_slow(value);
    }
    // n samples of one value at once (n <= 0: none).
    void add_samples(int32_t value, int32_t n);
    // A model that counts a run of identical samples on its own brings them
    // in through hook(owner), which runs before anything reads, resets or
    // restores the collector.
    void set_read_hook(void (*hook)(void*), void* owner)
    {
        read_hook_ = hook;
        read_hook_owner_ = owner;
    }
    void reset();
    void reset(bool) override { reset(); }

    // Names the bucket holding value (first_low .. last_low); the name is
    // stored with ':' appended; null clears it.
    void define_bucket_name(int32_t value, const char* name);

    // Fills the STAT_CHARACTERISTICS_SIZE-byte little-endian record. 1, or
    // 0 without a record.
    int dump_characteristics(void* record) const;

    // The collector and its chart through sim_print.
    void print() const;

    int save_state(FILE* f) const;
    int rest_state(FILE* f);

    // ---- read access ----
    int32_t samples() const { return sync(), samples_; }
    int32_t min() const { return sync(), min_; }
    int32_t max() const { return sync(), max_; }
    int32_t total() const { return sync(), total_; }
    int32_t bucket_width() const { return bucket_width_; }
    int32_t bucket_count() const { return bucket_count_; }
    int32_t first_low() const { return first_low_; }
    int32_t last_low() const { return last_low_; }
    int32_t last_bucket() const { return sync(), last_bucket_; }
    int32_t last_sample() const { return sync(), last_sample_; }
    bool has_histogram() const { return !bucket_counts_.empty(); }
    bool has_names() const { return !bucket_names_.empty(); }
    // Counter of bucket i (0 outside or without a histogram).
    int32_t bucket(int i) const;
    // Name of bucket i with its ':' ("" when none).
    const char* bucket_name(int i) const;
    const char* title() const { return title_.c_str(); }
    const char* units() const { return has_units_ ? units_.c_str() : nullptr; }
    State* state() const { return state_; }

private:
    void add_sample_slow(int32_t value);
    void sync() const
    {
        if (read_hook_)
            read_hook_(read_hook_owner_);
        if (exact_pending_)
            fold_exact_counts();
    }
    void fold_exact_counts() const;
    void make_histogram();
    void print_column_chart() const;
    void print_named_chart() const;

    // Brought up to date from the exact counts by sync.
    mutable int32_t samples_ = 0;
    mutable int32_t last_bucket_ = -1;
    mutable int32_t last_sample_ = 0;
    mutable int32_t min_ = 0;
    mutable int32_t max_ = 0;
    mutable int32_t total_ = 0;
    mutable std::vector<int32_t> bucket_counts_;
    // Samples counted on their bucket alone since the last sync.
    uint32_t exact_span_ = 0;  // bucket count when every bucket is one value
    mutable std::vector<int32_t> exact_counts_;
    mutable int32_t exact_pending_ = 0;
    uint32_t exact_last_ = 0;
    void (*read_hook_)(void*) = nullptr;
    void* read_hook_owner_ = nullptr;
    std::string title_;
    int32_t bucket_width_ = 0;
    int32_t bucket_count_ = 0;
    int32_t first_low_ = 0;
    int32_t last_low_ = 0;
    std::string units_;
    bool has_units_ = false;
    // Present once a name was defined; an entry without a name is null.
    std::vector<std::unique_ptr<std::string>> bucket_names_;
    State* state_ = nullptr;
};
