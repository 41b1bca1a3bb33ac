// Generated packets as trees of parts: a packet joins a header, a payload
// (a data payload, or another packet) and an optional trailer; the data
// payload ends every tree. Sizes are byte counts; every part writes its
// bytes in wire order.
#pragma once

#include "gui/shell/core/program_random.h"

#include <cstdint>
#include <memory>
#include <vector>

// Copies at most room of n bytes to dst; the count copied.
int PutBytes(uint8_t* dst, int room, const uint8_t* src, int n);

class CPayload {
public:
    virtual ~CPayload() = default;
    virtual void SetSize(int total) = 0;
    virtual int GetSize() const = 0;
    // Never writes more than room bytes; written is the count written.
    virtual uint8_t* WriteBytes(uint8_t* dst, int room, int& written) const = 0;
    // Never reads more than count bytes.
    virtual void ReadBytes(const uint8_t* src, int count) = 0;
    virtual std::unique_ptr<CPayload> Clone() const = 0;
    virtual void GetSizeRange(int& min, int& max) const = 0;

    // The part's bytes as one buffer.
    std::vector<uint8_t> Bytes() const;
};

class CNetworkHeader {
public:
    virtual ~CNetworkHeader() = default;
    virtual int GetSize() const = 0;
    virtual uint8_t* WriteBytes(uint8_t* dst, int room, int& written) const = 0;
    // consumed: the bytes taken, never more than count.
    virtual void ReadBytes(const uint8_t* src, int count, int& consumed) = 0;
    virtual std::unique_ptr<CNetworkHeader> Clone() const = 0;
};

// A header of a fixed number of bytes, kept in wire order; its multi-byte
// fields are big-endian.
template <int N>
class CFixedHeader : public CNetworkHeader {
public:
    static constexpr int kSize = N;

    int GetSize() const override { return N; }
    uint8_t* WriteBytes(uint8_t* dst, int room, int& written) const override
    {
        written = PutBytes(dst, room, bytes, N);
        return dst + written;
    }
    void ReadBytes(const uint8_t* src, int count, int& consumed) override
    {
        consumed = count < 0 ? 0 : count > N ? N : count;
        for (int i = 0; i < consumed; ++i)
            bytes[i] = src[i];
    }

    void Put16(int at, uint16_t value)
    {
        bytes[at] = static_cast<uint8_t>(value >> 8);
        bytes[at + 1] = static_cast<uint8_t>(value);
    }
    void Put32(int at, uint32_t value)
    {
        Put16(at, static_cast<uint16_t>(value >> 16));
        Put16(at + 2, static_cast<uint16_t>(value));
    }
    uint16_t Get16(int at) const { return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]); }
    uint32_t Get32(int at) const { return static_cast<uint32_t>(Get16(at)) << 16 | Get16(at + 2); }

    uint8_t bytes[N] = {};
};

class CNetworkTrailer {
public:
    virtual ~CNetworkTrailer() = default;
    virtual int GetSize() const = 0;
    virtual uint8_t* WriteBytes(uint8_t* dst, int room, int& written) const = 0;
    virtual void ReadBytes(const uint8_t* src, int count) = 0;
    virtual std::unique_ptr<CNetworkTrailer> Clone() const = 0;
};

class CNetworkPacket : public CPayload {
public:
    void SetSize(int total) override;
    int GetSize() const override;
    uint8_t* WriteBytes(uint8_t* dst, int room, int& written) const override;
    void ReadBytes(const uint8_t* src, int count) override;
    std::unique_ptr<CPayload> Clone() const override;
    void GetSizeRange(int& min, int& max) const override;

    virtual void SetHeader(std::unique_ptr<CNetworkHeader> part) { header_ = std::move(part); }
    CNetworkHeader* GetHeader() const { return header_.get(); }
    virtual void SetTrailer(std::unique_ptr<CNetworkTrailer> part) { trailer_ = std::move(part); }
    CNetworkTrailer* GetTrailer() const { return trailer_.get(); }
    virtual void SetPayload(std::unique_ptr<CPayload> part) { payload_ = std::move(part); }
    CPayload* GetPayload() const { return payload_.get(); }
    int GetOverheadSize() const;

protected:
    // The copy's parts are clones of this packet's.
    void CloneInto(CNetworkPacket& copy) const;

    std::unique_ptr<CNetworkHeader> header_;
    std::unique_ptr<CPayload> payload_;
    std::unique_ptr<CNetworkTrailer> trailer_;
};

class CDataPayload : public CPayload {
public:
    CDataPayload() = default;
    explicit CDataPayload(int size) { SetSize(size); }
    CDataPayload(const CDataPayload& other) { *this = other; }
    CDataPayload& operator=(const CDataPayload& other);

    void SetSize(int n) override;
    int GetSize() const override { return static_cast<int>(bytes.size()); }
    uint8_t* WriteBytes(uint8_t* dst, int room, int& written) const override;
    void ReadBytes(const uint8_t* src, int count) override;
    std::unique_ptr<CPayload> Clone() const override;
    void GetSizeRange(int& min, int& max) const override { min = max = GetSize(); }

    std::vector<uint8_t> bytes;
    bool use_fill_pattern = true;
    int fill_pattern_type = 2;
    int fill_start_value = 0;
};

// Pattern numbers as payloads and stream files store them.
enum FillPattern {
    kFill0000 = 1,
    kFillFFFF,
    kFill5555,
    kFillAAAA,
    kFillF0F0,
    kFill0F0F,
    kFillFF00,
    kFill00FF,
    kFillFFFF0000,
    kFill0000FFFF,
    kFill8Fs8Zeros,
    kFill8Zeros8Fs,
    kFillIncByte,
    kFillDecByte,
    kFillIncWord,
    kFillDecWord,
    kFillRandom
};
// The pattern list's names, by pattern number less 1.
extern const char* const kFillPatternNames[17];

class CDataPayloadTemplate {
public:
    bool use_fill_pattern = true;
    int pattern_type = kFillFFFF;
    int start_value = 0;
    bool across_packets = false;
    // Keeps counting past 255 or 65535 and below 0: only its low bits
    // appear in the data.
    int current_value = 0;
    std::vector<uint8_t> custom_bytes;
    bool editing = false;

    void Reset() { current_value = start_value; }
    std::unique_ptr<CDataPayload> CreatePayload(int n);
    void InitPayload(CDataPayload& payload, int n);
    // Applies an edit to an existing payload.
    void FillPayload(CDataPayload& payload, int n);
    void LoadFromPayload(const CDataPayload& payload);
    const std::vector<uint8_t>& GetCustomData() const { return custom_bytes; }
    void SetCustomData(const uint8_t* data, int count)
    {
        custom_bytes.assign(data, data + (count > 0 ? count : 0));
    }
    void GeneratePattern(uint8_t* buffer, int n);
};
