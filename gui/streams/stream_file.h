// The stream file: a text of lines, a three-line heading, the stream's name
// and type, and one block per packet ("# Begin <kind>" ... "# End <kind>")
// with key lines ("KEY = value") inside. The reader checks everything it
// takes: a fault is a CFatalError naming the line, and nothing of a file
// that fails is kept.
#pragma once

#include "gui/shell/core/textfile.h"
#include "gui/streams/streams.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

extern const char* const kStreamTitleLine;
extern const char* const kStreamVersionLine;
extern const char* const kStreamWarningLine;
// The format version this build writes; files of a later major version are
// refused.
constexpr int kStreamFormatMajor = 1;
constexpr int kStreamFormatMinor = 0;

class CStreamFileReader {
public:
    CStreamFileReader(CLineReader& in, std::string path, int& line_number)
        : in_(in), path_(std::move(path)), line_number_(line_number)
    {
    }

    // The next line that is not empty (empty lines are counted).
    std::string ReadLine();
    [[noreturn]] void RaiseError(int id) const;

    // The heading through the STREAM_TYPE line: name and type.
    void ReadHeading(std::string& name, std::string& type);
    // A packet block at stream level for its begin line; null when the line
    // begins none.
    std::unique_ptr<CPayload> ReadPacketBlock(const std::string& line);
    // A stream-level key line of a stream that has one: the key and value.
    void SplitKeyLine(const std::string& line, std::string& key, std::string& value) const;
    int ReadInt(const std::string& value, int min, int max) const;

private:
    std::unique_ptr<CEthernetFrame> ReadEthernetFrame();
    std::unique_ptr<CPppFrame> ReadPppFrame();
    std::unique_ptr<CCustomFrame> ReadCustomFrame();
    std::unique_ptr<CAtmFrame> ReadAtmFrame();
    std::unique_ptr<CCsSduInfoField> ReadCsSdu();
    std::unique_ptr<CIpPacket> ReadIpPacket();
    std::unique_ptr<CTcpSegment> ReadTcpSegment();
    std::unique_ptr<CDataPayload> ReadDataPayload();
    // A block kind and how to read it into a packet's payload.
    using PayloadReader = std::pair<const char*, std::function<std::unique_ptr<CPayload>()>>;
    // A packet's block: its header's block and its payload's blocks (a
    // later one replaces an earlier one).
    void ReadPacket(const char* kind, CNetworkPacket& packet, const char* header_kind,
                    const std::function<std::unique_ptr<CNetworkHeader>()>& read_header,
                    std::initializer_list<PayloadReader> payloads);
    // Reads a frame block's lines up to its end: each child's begin line
    // goes to on_child (false: not a child of this block).
    void ReadChildren(const char* kind, const std::function<bool(const std::string&)>& on_child);
    // Reads a key block's lines up to its end: each key and value goes to
    // on_key (false: not a key of this block).
    void ReadKeys(const char* kind,
                  const std::function<bool(const std::string&, const std::string&)>& on_key);
    std::vector<uint8_t> ReadHex(const std::string& value) const;
    // FIXED_DATA for a part of a fixed size: too few bytes are refused.
    void ReadFixedData(const std::string& value, CNetworkHeader& header) const;
    // A header's block: its other keys go to on_key first, FIXED_DATA then
    // fills the header.
    void ReadHeader(const char* kind, CNetworkHeader& header,
                    const std::function<bool(const std::string&, const std::string&)>& on_key = nullptr);
    // The compute switches of the IP and TCP headers.
    bool ReadSwitch(const std::string& key, const std::string& value, const char* name, bool& flag) const;
    bool ReadBool(const std::string& value) const;

    CLineReader& in_;
    std::string path_;
    int& line_number_;
};

class CStreamFileWriter {
public:
    CStreamFileWriter(CAtomicWriter& out, std::string path) : out_(out), path_(std::move(path)) {}

    void WriteLine(const std::string& text);
    void WriteKey(const char* key, const std::string& value) { WriteLine(std::string(key) + " = " + value); }
    void WriteKey(const char* key, int value);
    void WriteKey(const char* key, bool value) { WriteKey(key, std::string(value ? "TRUE" : "FALSE")); }
    void WriteHeaderBytes(const CNetworkHeader& header);
    void WriteTrailerBytes(const CNetworkTrailer& trailer);
    // DATA_PAYLOAD_SIZE, then the bytes at most 1000 to a DATA_PAYLOAD line.
    void WritePayloadBytes(const CDataPayload& payload);

    // A packet's block, whatever its kind.
    void WritePacket(const CPayload& packet, bool fill_settings);

private:
    void WriteEthernetFrame(const CEthernetFrame& frame, bool fill_settings);
    void WriteIpPacket(const CIpPacket& packet, bool fill_settings);
    void WriteDataPayload(const CDataPayload& payload, bool fill_settings);

    CAtomicWriter& out_;
    std::string path_;
};
