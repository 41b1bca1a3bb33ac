/*
 * Collects integer samples into running figures and an optional histogram, prints them, and saves
 * and restores them. A sample takes one of two paths: with buckets one value wide, an in-range
 * sample only bumps an exact count, while other samples go to add_sample_slow, which updates the
 * figures at once. Readers of the figures call sync first, which runs the read hook and then folds
 * the exact counts in. save_state and rest_state must walk the record in the same order, and a
 * record fits only a collector with the same bucket width and count.
 */
#include "kernel/state/statistics.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/state/kinds_io.h"

using kinds_io::get_word;
using kinds_io::put_word;

namespace {

// Totals wrap as 32-bit words do; signed overflow must not be undefined.
int32_t wrap_add(int32_t a, int32_t b)
{
    // Converting the wrapped unsigned sum back keeps its 32 bits: INT32_MAX plus 1 comes out as
    // INT32_MIN.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void put_le(unsigned char* p, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
    p[3] = static_cast<unsigned char>(u >> 24);
}

void pad_to(std::string& s, std::size_t n)
{
    if (s.size() < n)
        s.append(n - s.size(), ' ');
}

}  // namespace

Statistic::Statistic(const char* name, const char* title, const char* units, int32_t bucket_count,
                     int32_t first_low, int32_t bucket_width)
    : title_(title ? title : ""), bucket_width_(bucket_width), bucket_count_(bucket_count),
      first_low_(first_low)
{
    if (units && *units) {
        units_ = units;
        has_units_ = true;
    }
    make_histogram();
    if (!name) {
        sim_error("No name assigned to statistic element.\n");
        return;
    }
    state_ = new State(name, STATISTIC, static_cast<State_object*>(this));
}

Statistic::~Statistic()
{
    delete state_;
}

void Statistic::make_histogram()
{
    sync();
    bucket_counts_.clear();
    exact_counts_.clear();
    exact_span_ = 0;
    last_low_ = 0;
    if (bucket_width_ > 0 && bucket_count_ > 1) {
        // last_low_ is the lowest value of the open-ended last bucket: with first_low_ 0, width 4
        // and 8 buckets it is 28, so 28 and everything above it land in bucket 7.
        last_low_ = first_low_ + bucket_width_ * (bucket_count_ - 1);
        bucket_counts_.assign(static_cast<std::size_t>(bucket_count_), 0);
        if (bucket_width_ == 1) {
            // Only width 1 lets a bucket index give back the sample value, which fold_exact_counts
            // depends on. For other widths the span stays 0 and each sample goes down the slow
            // path.
            exact_counts_.assign(static_cast<std::size_t>(bucket_count_), 0);
            exact_span_ = static_cast<uint32_t>(bucket_count_);
        }
    }
}

// Folds the samples counted on their bucket alone into the collector, as
// add_sample_slow would have taken them (the order does not matter but for
// the last sample, which is kept).
void Statistic::fold_exact_counts() const
{
    // Each bucket is folded as one run of n equal samples: 3 samples of value 5 add 3 to the count
    // and 15 to the total. The cost follows the number of buckets, not of samples.
    for (std::size_t b = 0; b < exact_counts_.size(); ++b) {
        const int32_t n = exact_counts_[b];
        if (!n)
            continue;
        exact_counts_[b] = 0;
        const int32_t value = first_low_ + static_cast<int32_t>(b);
        // The first value put into an empty collector must set both limits; comparing it with the
        // 0 left by reset would give a false minimum or maximum.
        if (samples_ == 0) {
            min_ = max_ = value;
        } else {
            max_ = std::max(max_, value);
            min_ = std::min(min_, value);
        }
        samples_ += n;
        total_ =
            wrap_add(total_, static_cast<int32_t>(static_cast<uint32_t>(value) * static_cast<uint32_t>(n)));
        bucket_counts_[b] += n;
    }
    exact_pending_ = 0;
    // The last sample comes from exact_last_, the most recent exact index, because the loop above
    // runs in bucket order and not in order of arrival.
    last_bucket_ = static_cast<int32_t>(exact_last_);
    last_sample_ = first_low_ + static_cast<int32_t>(exact_last_);
}

void Statistic::add_samples(int32_t value, int32_t n)
{
    if (n <= 0)
        return;
    // One unsigned compare tests both ends of the range: with first_low_ 10 and 5 buckets, 14
    // gives 4 and passes, 15 gives 5 and fails, and 9 wraps to 4294967295 and fails.
    const uint32_t b = static_cast<uint32_t>(value) - static_cast<uint32_t>(first_low_);
    if (b < exact_span_) {
        exact_counts_[b] += n;
        exact_pending_ = 1;
        exact_last_ = b;
        return;
    }
    for (; n > 0; --n)
        add_sample_slow(value);
}

void Statistic::add_sample_slow(int32_t value)
{
    // Earlier exact samples must go in first; folded later, they would overwrite last_bucket_ and
    // last_sample_ with an older sample. sync also runs the read hook, so a hook that adds samples
    // itself must clear its own run beforehand, or this call would bring the same run in again.
    sync();
    if (samples_ == 0) {
        min_ = value;
        max_ = value;
    } else {
        max_ = std::max(max_, value);
        min_ = std::min(min_, value);
    }
    ++samples_;
    total_ = wrap_add(total_, value);
    // Without a histogram the work ends here: last_bucket_ and last_sample_ are tracked only along
    // with buckets.
    if (bucket_counts_.empty())
        return;
    int b;
    // Values outside the range go to the end buckets. Inside it, first_low_ 0 and width 4 put 9 in
    // bucket 2; the difference is taken in 64 bits so that far-apart values cannot overflow it.
    if (value < first_low_)
        b = 0;
    else if (value > last_low_)
        b = bucket_count_ - 1;
    else
        b = static_cast<int>((static_cast<int64_t>(value) - first_low_) / bucket_width_);
    ++bucket_counts_[static_cast<std::size_t>(b)];
    last_bucket_ = b;
    last_sample_ = value;
}

void Statistic::reset()
{
    // Brings in hook samples and pending exact counts first, so they are cleared with the rest and
    // not counted after the reset. Layout, names, last bucket and last sample stay.
    sync();
    samples_ = min_ = max_ = total_ = 0;
    std::fill(bucket_counts_.begin(), bucket_counts_.end(), 0);
}

void Statistic::define_bucket_name(int32_t value, const char* name)
{
    // Values are accepted up to last_low_ only, so the open-ended last bucket is named through its
    // lowest value: with last_low_ 28, 28 works and 29 is refused.
    if (bucket_counts_.empty() || value < first_low_ || value > last_low_) {
        sim_error("Specified bucket value is outside of defined range in "
                  "Statistic::define_bucket_name.\n");
        return;
    }
    const auto b = static_cast<std::size_t>((static_cast<int64_t>(value) - first_low_) / bucket_width_);
    if (bucket_names_.empty())
        bucket_names_.resize(static_cast<std::size_t>(bucket_count_));
    bucket_names_[b].reset(name ? new std::string(std::string(name) + ":") : nullptr);
}

int32_t Statistic::bucket(int i) const
{
    sync();
    if (i < 0 || static_cast<std::size_t>(i) >= bucket_counts_.size())
        return 0;
    return bucket_counts_[static_cast<std::size_t>(i)];
}

const char* Statistic::bucket_name(int i) const
{
    if (i < 0 || static_cast<std::size_t>(i) >= bucket_names_.size() ||
        !bucket_names_[static_cast<std::size_t>(i)])
        return "";
    return bucket_names_[static_cast<std::size_t>(i)]->c_str();
}

int Statistic::dump_characteristics(void* record) const
{
    sync();
    if (!record) {
        sim_error("No buffer specified in Statistic::dump_characteristics()\n");
        return 0;
    }
    // The record holds nine 4-byte words, then two 300-byte text fields at 36 and 336, which makes
    // the 636 bytes of STAT_CHARACTERISTICS_SIZE.
    auto* p = static_cast<unsigned char*>(record);
    put_le(p + 0, min_);
    put_le(p + 4, max_);
    put_le(p + 8, samples_);
    put_le(p + 12, total_);
    put_le(p + 16, first_low_);
    put_le(p + 20, last_low_);
    put_le(p + 24, bucket_width_);
    put_le(p + 28, bucket_count_);
    put_le(p + 32, bucket_names_.empty() ? 0 : 1);
    // Texts of 300 characters or more do not fit their fields: left unwritten.
    if (title_.size() < 300)
        std::memcpy(p + 36, title_.c_str(), title_.size() + 1);
    if (has_units_ && units_.size() < 300)
        std::memcpy(p + 336, units_.c_str(), units_.size() + 1);
    return 1;
}

void Statistic::print() const
{
    sync();
    sim_print("statistics collector:  \"%s\"\n", title_.c_str());
    if (samples_ == 0) {
        sim_print("   No data samples collected\n\n");
        return;
    }
    // The average is an integer division that drops the fraction: a total of 7 over 2 samples
    // prints 3.
    sim_print("   samples = %d;  min = %d;  ave = %d;  max = %d;  data units = %s\n", samples_, min_,
              total_ / samples_, max_, has_units_ ? units_.c_str() : "none specified");
    if (bucket_counts_.empty())
        return;
    bool named = false;
    for (const auto& n : bucket_names_)
        named = named || n;
    if (named)
        print_named_chart();
    else
        print_column_chart();
}

// Four rows side by side: figures on top, the bucket axis last.
void Statistic::print_column_chart() const
{
    enum { BUCKET, DISTRIB, PERCENT, CUMUL, ROWS };
    const std::string units = has_units_ ? units_ : std::string();
    const std::string first_labels[ROWS] = {has_units_ ? "   " + units : std::string("   bucket "),
                                            "   sample distrib ", "   percent ", "   cumul percent "};
    const std::string cont_labels[ROWS] = {
        has_units_ ? "   (cont) " + units : std::string("   (cont) bucket "), "   (cont) sample distrib ",
        "   (cont) percent ", "   (cont) cumul % "};

    std::string rows[ROWS];
    auto start_rows = [&rows](const std::string* labels) {
        // The labels are padded to one width so that the rows start equally long, and they stay so
        // because each cell is padded as well; rows[0] can then stand for all four in the width
        // test below.
        std::size_t w = 0;
        for (int r = 0; r < ROWS; ++r)
            w = std::max(w, labels[r].size());
        for (int r = 0; r < ROWS; ++r) {
            rows[r] = labels[r];
            pad_to(rows[r], w);
            rows[r] += '|';
        }
    };
    auto flush_rows = [&rows](const char* ending) {
        for (int r : {DISTRIB, PERCENT, CUMUL, BUCKET})
            sim_print("%s%s", rows[r].c_str(), ending);
        sim_print("\n");
    };

    sim_print("\n");
    start_rows(first_labels);
    int64_t cumulative = 0;
    for (int i = 0; i < bucket_count_; ++i) {
        const int32_t n = bucket_counts_[static_cast<std::size_t>(i)];
        if (n == 0)
            continue;
        const int32_t low = first_low_ + i * bucket_width_;
        std::string cell[ROWS];
        // A bucket that gets here is not empty, so min_ lies in bucket 0 and serves as its real
        // lower end: with first_low_ 0 and width 4, min_ 1 gives 1:3 and min_ 3 gives 3 alone. The
        // last bucket uses max_ in the same way.
        if (i == 0) {
            const int32_t hi = first_low_ + bucket_width_ - 1;
            cell[BUCKET] = min_ == hi ? sim_format("%d", min_) : sim_format("%d:%d", min_, hi);
        } else if (i == bucket_count_ - 1) {
            cell[BUCKET] =
                max_ == last_low_ ? sim_format("%d", last_low_) : sim_format("%d:%d", last_low_, max_);
        } else if (bucket_width_ == 1) {
            cell[BUCKET] = sim_format("%d", low);
        } else {
            cell[BUCKET] = sim_format("%d:%d", low, low + bucket_width_ - 1);
        }
        // Summed from the counts and not from the printed shares: three equal buckets show 33%
        // each, but 33%, 67% and 100% here.
        cumulative += n;
        cell[DISTRIB] = sim_format("%d", n);
        cell[PERCENT] = sim_format("%.0f%%", n * 100.0 / samples_);
        cell[CUMUL] = sim_format("%.0f%%", static_cast<double>(cumulative) * 100.0 / samples_);
        std::size_t w = 0;
        for (auto& c : cell)
            w = std::max(w, c.size());
        if (rows[0].size() + w + 1 > 105) {
            flush_rows("...\n");
            start_rows(cont_labels);
        }
        for (int r = 0; r < ROWS; ++r) {
            rows[r].append(w - cell[r].size(), ' ');
            rows[r] += cell[r];
            rows[r] += '|';
        }
    }
    flush_rows("\n");
}

void Statistic::print_named_chart() const
{
    const std::string units = has_units_ ? units_ : std::string();
    std::size_t w = units.size() + 11;
    for (const auto& n : bucket_names_)
        if (n)
            w = std::max(w, n->size());
    for (int i = 0; i < bucket_count_; ++i) {
        const int32_t n = bucket_counts_[static_cast<std::size_t>(i)];
        const std::string* name = bucket_names_[static_cast<std::size_t>(i)].get();
        std::string line;
        if (name) {
            line = *name;
        } else {
            // Named buckets are printed even at zero, unnamed ones only when they hold samples.
            if (n == 0)
                continue;
            const int32_t v = first_low_ + i * bucket_width_;
            line = bucket_width_ == 1 ? sim_format("%d %s", v, units.c_str())
                                      : sim_format("%d-%d %s", v, v + bucket_width_ - 1, units.c_str());
        }
        const double pct = n * 100.0 / samples_;
        pad_to(line, w + 2);
        line += sim_format("%d  ", n);
        pad_to(line, w + 8);
        line += sim_format("(%.0f%%)", pct);
        pad_to(line, w + 14);
        // One star stands for two percent, fractions dropped: 51% draws 25 stars, 100% draws 50.
        line.append(static_cast<std::size_t>(static_cast<int>(pct) / 2), '*');
        sim_print("%s\n", line.c_str());
    }
    sim_print("\n");
}

int Statistic::save_state(FILE* f) const
{
    sync();
    int ok = fwrite_str(title_.c_str(), f);
    ok &= fwrite_str(has_units_ ? units_.c_str() : nullptr, f);
    for (int32_t v : {bucket_width_, bucket_count_, first_low_, last_low_, samples_, min_, max_, total_})
        ok &= put_word(f, v);
    const bool names = !bucket_names_.empty();
    ok &= put_word(f, names ? 1 : 0);
    // Synced once above: the counts cannot move while they are written
    // (bucket() would run the read hook again for every bucket).
    auto count = [this](int i) {
        const auto at = static_cast<std::size_t>(i);
        return at < bucket_counts_.size() ? bucket_counts_[at] : 0;
    };
    if (!names) {
        // Thousands of buckets: their words (little-endian, as put_word
        // writes them) in one write.
        const auto n = static_cast<std::size_t>(std::max(bucket_count_, 0));
        // Zero-filled, and sized by bucket_count_ rather than by the counts held, because
        // rest_state reads bucket_count_ words even for a collector without a histogram.
        std::vector<unsigned char> words(4 * n);
        const std::size_t have = std::min(n, bucket_counts_.size());
        if constexpr (std::endian::native == std::endian::little) {
            if (have)
                std::memcpy(words.data(), bucket_counts_.data(), 4 * have);
        } else {
            for (std::size_t i = 0; i < have; ++i) {
                const auto u = static_cast<uint32_t>(bucket_counts_[i]);
                for (std::size_t k = 0; k < 4; ++k)
                    words[4 * i + k] = static_cast<unsigned char>(u >> (8 * k));
            }
        }
        if (n)
            ok &= std::fwrite(words.data(), 1, words.size(), f) == words.size() ? 1 : 0;
        return ok;
    }
    // With names, each count is followed by its name, null for none. Names already carry their ':'
    // and are restored as they stand.
    for (int i = 0; i < bucket_count_; ++i) {
        ok &= put_word(f, count(i));
        const std::string* n = bucket_names_[static_cast<std::size_t>(i)].get();
        ok &= fwrite_str(n ? n->c_str() : nullptr, f);
    }
    return ok;
}

int Statistic::rest_state(FILE* f)
{
    // Pending counts are folded now, or the next read would add them to the restored figures.
    sync();
    char* title = nullptr;
    char* units = nullptr;
    int32_t layout[8];
    int32_t names = 0;
    bool ok = fread_str_alloc(&title, f) && fread_str_alloc(&units, f);
    for (int32_t& v : layout)
        ok = ok && get_word(f, &v);
    ok = ok && get_word(f, &names);
    // The counters and names follow the layout: a record of another layout
    // cannot be read into this collector.
    if (ok && (layout[0] != bucket_width_ || layout[1] != bucket_count_)) {
        sim_error("Restore file incompatible with current build configuration.\n");
        std::free(title);
        std::free(units);
        return 0;
    }
    if (!ok) {
        std::free(title);
        std::free(units);
        return 0;
    }
    // Up to here nothing but the sync has touched the collector, so a refused header leaves its
    // figures in place.
    title_ = title ? title : "";
    has_units_ = units && *units;
    units_ = has_units_ ? units : "";
    std::free(title);
    std::free(units);
    // exact_span_ needs no update: it depends on the width and count only, and these have just
    // matched.
    first_low_ = layout[2];
    last_low_ = layout[3];
    samples_ = layout[4];
    min_ = layout[5];
    max_ = layout[6];
    total_ = layout[7];
    bucket_names_.clear();
    if (names)
        bucket_names_.resize(static_cast<std::size_t>(std::max(bucket_count_, 0)));
    for (int i = 0; i < bucket_count_; ++i) {
        // The word is read even without a histogram, to stay in step with save_state, which writes
        // bucket_count_ words in any case.
        int32_t n = 0;
        if (!get_word(f, &n))
            return 0;
        if (!bucket_counts_.empty())
            bucket_counts_[static_cast<std::size_t>(i)] = n;
        if (names) {
            char* text = nullptr;
            if (!fread_str_alloc(&text, f))
                return 0;
            if (text)
                bucket_names_[static_cast<std::size_t>(i)] = std::make_unique<std::string>(text);
            std::free(text);
        }
    }
    return 1;
}
