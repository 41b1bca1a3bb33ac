// The simulator's statistics collectors as the environment mirrors them:
// each counts samples into buckets, of a fixed value width or with names,
// and gives its description, a summary line and a table of its buckets.
#pragma once

#include "kernel/dira/dira.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// How a statistic reads the simulator (the session's target).
class IStatisticReader {
public:
    virtual ~IStatisticReader() = default;
    virtual bool GetCharacteristic(int handle, DIRA_STAT_CHARACTERISTIC& record) = 0;
    // The bucket's sample count, and its name when one is asked for.
    virtual bool GetBucket(int handle, int bucket, int32_t& count, std::string* name) = 0;
};

class CDiraStatistic {
public:
    CDiraStatistic(std::string name, int handle) : name(std::move(name)), handle(handle) {}
    virtual ~CDiraStatistic() = default;

    // Builds the statistic of the named state from its description: named
    // buckets or fixed-width ones. Raises CFatalError with the simulator's
    // failure (7280 or 7281).
    static std::unique_ptr<CDiraStatistic> Build(const std::string& name, int handle,
                                                 IStatisticReader& reader);

    // Reads the description and the buckets again; CFatalError as Build.
    virtual void Fetch(IStatisticReader& reader) = 0;
    virtual std::string GetColumnTitle(int column) const = 0;
    virtual int GetColumnCount() const = 0;
    // False when the bucket gives no row or the column does not exist.
    virtual bool GetCellText(int bucket, int column, std::string& text) const = 0;
    virtual std::string GetSummary() const = 0;

    std::string name;
    int handle;
    std::string description;
    std::string units;
    int samples = 0;
    int bucket_count = 0;
    std::vector<uint32_t> values;

protected:
    DIRA_STAT_CHARACTERISTIC ReadCharacteristic(IStatisticReader& reader);
    std::string Percent(uint64_t part) const;
};

// Buckets of a fixed value width.
class CDiraDistStatistic : public CDiraStatistic {
public:
    using CDiraStatistic::CDiraStatistic;
    void SetRange(int first, int last, int width);
    void SetTotals(int minimum, int maximum, int total);
    void Fetch(IStatisticReader& reader) override;
    std::string GetColumnTitle(int column) const override;
    int GetColumnCount() const override { return 4; }
    bool GetCellText(int bucket, int column, std::string& text) const override;
    std::string GetSummary() const override;

    int first_value = 0, last_value = 0, width = 0;
    int minimum = 0, maximum = 0, total = 0;
};

// Buckets with names.
class CDiraNamedStatistic : public CDiraStatistic {
public:
    using CDiraStatistic::CDiraStatistic;
    void SetBucket(int index, const std::string& bucket_name, uint32_t value);
    void Fetch(IStatisticReader& reader) override;
    std::string GetColumnTitle(int column) const override;
    int GetColumnCount() const override { return 3; }
    bool GetCellText(int bucket, int column, std::string& text) const override;
    std::string GetSummary() const override;

    std::vector<std::string> names;
};
