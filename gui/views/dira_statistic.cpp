/*
 * Reads a statistic's description and bucket counts from the simulator through an IStatisticReader
 * and turns them into table cells and a summary line. Build picks the class from the description
 * record and then calls Fetch, which reads the description again through ReadCharacteristic before
 * it reads the buckets one by one. That order matters, because ReadCharacteristic sizes values and
 * sets the samples that percentages are divided by. A refused read ends in a CFatalError.
 */
#include "gui/views/dira_statistic.h"

#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"

namespace {

constexpr const char* kCharacteristics = "Error getting statistics characteristics from transactor.";
constexpr const char* kBucketData = "Error getting bucket data from the transactor.";

// Copies up to the first NUL or the end of the field, whichever comes first, so a field filled to
// its last byte with no terminator is not read past its end.
std::string Text(const char* field, size_t size)
{
    size_t n = 0;
    while (n < size && field[n])
        ++n;
    return std::string(field, n);
}

}  // namespace

std::unique_ptr<CDiraStatistic> CDiraStatistic::Build(const std::string& name, int handle,
                                                      IStatisticReader& reader)
{
    DIRA_STAT_CHARACTERISTIC record{};
    if (!reader.GetCharacteristic(handle, record))
        throw CFatalError(kCharacteristics);
    std::unique_ptr<CDiraStatistic> s;
    // Only the value 1 selects named buckets; any other value falls to the fixed-width kind.
    if (record.has_bucket_names == 1)
        s = std::make_unique<CDiraNamedStatistic>(name, handle);
    else
        s = std::make_unique<CDiraDistStatistic>(name, handle);
    s->Fetch(reader);
    return s;
}

DIRA_STAT_CHARACTERISTIC CDiraStatistic::ReadCharacteristic(IStatisticReader& reader)
{
    // Zeroed first, so that members the reader does not fill read as 0.
    DIRA_STAT_CHARACTERISTIC record{};
    if (!reader.GetCharacteristic(handle, record))
        throw CFatalError(kCharacteristics);
    description = Text(record.title, sizeof record.title);
    units = Text(record.units, sizeof record.units);
    samples = record.samples;
    // A count the simulator cannot mean is not believed: no buckets.
    bucket_count = record.bucket_count > 0 && record.bucket_count <= 1 << 20 ? record.bucket_count : 0;
    // Old counts are dropped here, and the new size is what lets Fetch and GetCellText index
    // values by any bucket below bucket_count.
    values.assign(static_cast<size_t>(bucket_count), 0);
    return record;
}

std::string CDiraStatistic::Percent(uint64_t part) const
{
    // Without samples there is nothing to divide by, and the text is "0" rather than "0.0".
    if (samples == 0)
        return "0";
    // Floating point keeps the fraction and cannot overflow in the multiplication: 1 of 3 samples
    // gives "33.3".
    const long double p = static_cast<long double>(part) * 100 / samples;
    return Format("%2.1f", static_cast<double>(p));
}

// ---- fixed-width buckets ----

void CDiraDistStatistic::SetRange(int first, int last, int bucket_width)
{
    first_value = first;
    last_value = last;
    width = bucket_width;
}

void CDiraDistStatistic::SetTotals(int min_sample, int max_sample, int sum)
{
    minimum = min_sample;
    maximum = max_sample;
    total = sum;
}

void CDiraDistStatistic::Fetch(IStatisticReader& reader)
{
    const DIRA_STAT_CHARACTERISTIC r = ReadCharacteristic(reader);
    SetRange(r.first_bucket_value, r.last_bucket_value, r.bucket_width);
    SetTotals(r.min, r.max, r.total);
    for (int i = 0; i < bucket_count; ++i) {
        int32_t count = 0;
        if (!reader.GetBucket(handle, i, count, nullptr))
            throw CFatalError(kBucketData);
        values[static_cast<size_t>(i)] = static_cast<uint32_t>(count);
    }
}

std::string CDiraDistStatistic::GetColumnTitle(int column) const
{
    switch (column) {
    case 0: return units;
    case 1: return "# of Samples";
    case 2: return "Percent";
    case 3: return "Cumulative percent";
    default: return std::string();
    }
}

bool CDiraDistStatistic::GetCellText(int bucket, int column, std::string& text) const
{
    if (bucket < 0 || bucket >= bucket_count || column < 0 || column > 3)
        return false;
    const uint32_t value = values[static_cast<size_t>(bucket)];
    if (value == 0)
        return false;  // an empty bucket gives no row
    switch (column) {
    case 0:
        // The label is the bucket's lowest value: with first_value 10 and width 5, bucket 3 shows
        // 25. The sum is done in 64 bits because the product may not fit an int.
        text = Format("%lld", static_cast<long long>(first_value) + static_cast<long long>(bucket) * width);
        break;
    case 1: text = Format("%d", static_cast<int>(value)); break;
    case 2: text = Percent(value); break;
    default: {
        // Sums from bucket 0 on each call, so skipped empty rows do not disturb the running share:
        // counts 2, 0, 3 of 10 samples give "50.0" at bucket 2.
        uint64_t sum = 0;
        for (int i = 0; i <= bucket; ++i)
            sum += values[static_cast<size_t>(i)];
        text = Percent(sum);
    }
    }
    return true;
}

std::string CDiraDistStatistic::GetSummary() const
{
    // A total of INT_MIN over -1 samples is the one quotient that does not fit.
    const long long average = samples ? static_cast<long long>(total) / samples : 0;
    // The average is an integer quotient cut toward zero, so a total of 7 over 2 samples shows 3;
    // with no samples it shows 0.
    return Format("Total samples: %d,  Min = %d, Max = %d, Ave = %lld", samples, minimum, maximum, average);
}

// ---- named buckets ----

void CDiraNamedStatistic::SetBucket(int index, const std::string& bucket_name, uint32_t value)
{
    if (index < 0 || index >= bucket_count)
        return;
    // Makes room for the name when names was not sized before; within Fetch it changes nothing.
    // values is not resized here and must already hold bucket_count entries.
    names.resize(static_cast<size_t>(bucket_count));
    names[static_cast<size_t>(index)] = bucket_name;
    values[static_cast<size_t>(index)] = value;
}

void CDiraNamedStatistic::Fetch(IStatisticReader& reader)
{
    ReadCharacteristic(reader);
    names.assign(static_cast<size_t>(bucket_count), std::string());
    for (int i = 0; i < bucket_count; ++i) {
        int32_t count = 0;
        std::string bucket_name;
        if (!reader.GetBucket(handle, i, count, &bucket_name))
            throw CFatalError(kBucketData);
        SetBucket(i, bucket_name, static_cast<uint32_t>(count));
    }
}

std::string CDiraNamedStatistic::GetColumnTitle(int column) const
{
    switch (column) {
    case 0: return std::string();
    case 1: return units;
    case 2: return "Percent";
    default: return std::string();
    }
}

bool CDiraNamedStatistic::GetCellText(int bucket, int column, std::string& text) const
{
    if (bucket < 0 || bucket >= bucket_count || column < 0 || column > 2)
        return false;
    // Unlike the fixed-width kind, an empty bucket keeps its row, so its name stays in the table
    // with a count of 0.
    const uint32_t value = values[static_cast<size_t>(bucket)];
    switch (column) {
    case 0: text = names[static_cast<size_t>(bucket)]; break;
    case 1: text = Format("%d", static_cast<int>(value)); break;
    default: text = Percent(value);
    }
    return true;
}

std::string CDiraNamedStatistic::GetSummary() const
{
    return Format("Total samples: %d", samples);
}
