// The project's data streams: named lists of generated packets of one kind,
// each kept in its own stream file, and the byte image with its packet
// descriptors that a ZE Rav port plays into the chip. The project's stream
// manager creates streams by type name, loads them and owns them.
#pragma once

#include "gui/streams/atm.h"
#include "gui/streams/custom.h"
#include "gui/streams/frame_size.h"
#include "gui/streams/ppp.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDataStream;
class CStreamFileReader;
class CStreamFileWriter;

// The dialogs that define a new stream and edit one, by the stream's kind;
// the windows set them, so that the model stays without windows.
class IStreamDialogs {
public:
    virtual ~IStreamDialogs() = default;
    // True keeps the new stream; true after an edit the user confirmed.
    virtual bool Create(CDataStream& stream) = 0;
    virtual bool Edit(CDataStream& stream) = 0;
};
// None until the windows exist: Create and Edit then give false.
IStreamDialogs*& StreamDialogs();

// One packet of the generated image: its pieces in play order (one for
// every kind but ATM, one per cell there).
struct CPacketDescriptor {
    int segment_count = 0;
    int current_segment = 0;
    std::vector<CSegment> segments;
};

class CDataStream {
public:
    explicit CDataStream(std::string type_name) : type_name(std::move(type_name)) {}
    virtual ~CDataStream() = default;
    CDataStream(const CDataStream&) = delete;
    CDataStream& operator=(const CDataStream&) = delete;

    std::string name;
    std::string type_name;
    std::string file_path;
    int line_number = 0;

    int GetPacketCount() const { return static_cast<int>(packets_.size()); }
    // The stream's dialogs (IStreamDialogs).
    bool Create();
    bool Edit();
    const std::vector<std::unique_ptr<CPayload>>& Packets() const { return packets_; }
    // A new default packet of the stream's kind, total bytes long.
    virtual std::unique_ptr<CPayload> NewPacket(int total) const = 0;
    // Whether the stream can hold the packet (an ATM stream only PDUs).
    virtual bool Accepts(const CPayload&) const { return true; }
    // Appends; false (and the packet left with the caller) when the stream
    // does not accept it.
    bool AddPacket(std::unique_ptr<CPayload>& packet);
    // Unlinks the packet and hands it back; null when it is not in the list.
    std::unique_ptr<CPayload> RemovePacket(const CPayload* packet);
    // Makes the list the stream's packets in that order: packets of the
    // stream that are not in it are deleted, packets not yet in the stream
    // are taken over (their owners release them). Packets the stream does
    // not accept stay with their owners.
    void SetPackets(const std::vector<CPayload*>& list);
    // The bytes the image takes for the packets as they stand now.
    int GetTotalSize() const;
    // A copy under another name: a stream of the same type with clones of
    // every packet and no file yet.
    std::unique_ptr<CDataStream> Duplicate(const std::string& new_name) const;

    // Writes the stream file; with no file path yet, the save dialog asks
    // for one. Failures are reported and give false.
    bool Save();
    // Reads the blocks after the STREAM_TYPE line up to "# End Data Stream".
    virtual void ReadBody(CStreamFileReader& reader);

    // The image: every packet's bytes back to back, with one descriptor per
    // packet. Sized from the packets as they stand, so that packets edited
    // in place are generated whole.
    virtual void Generate();
    void FreeGenerated();
    // A packet of the stream was changed in place: the image is generated
    // again when it is next asked for. The old image stays until then, as
    // a port may still be playing it.
    void MarkChanged() { generated_ = false; }
    bool IsGenerated() const { return generated_; }
    const std::vector<uint8_t>& GetImage() const { return image_; }
    const std::vector<CPacketDescriptor>& GetDescriptors() const { return descriptors_; }

    virtual void WriteStreamKeys(CStreamFileWriter&) const {}
    virtual void WritePacket(const CPayload& packet, CStreamFileWriter& writer) const;

protected:
    // What one packet adds to the image.
    virtual int ImageBytes(const CPayload& packet) const { return packet.GetSize(); }
    // Whether data payload blocks carry their fill settings.
    virtual bool WritesFillSettings() const { return true; }

    std::vector<std::unique_ptr<CPayload>> packets_;
    std::vector<uint8_t> image_;
    std::vector<CPacketDescriptor> descriptors_;
    bool generated_ = false;
};

class CEthernetIpStream : public CDataStream {
public:
    CEthernetIpStream() : CDataStream("Ethernet IP") {}
    std::unique_ptr<CPayload> NewPacket(int total) const override;
};

class CEnetTcpIpStream : public CDataStream {
public:
    CEnetTcpIpStream() : CDataStream("Ethernet TCP/IP") {}
    std::unique_ptr<CPayload> NewPacket(int total) const override;
};

class CPppTcpIpStream : public CDataStream {
public:
    CPppTcpIpStream() : CDataStream("PPP TCP/IP") {}
    std::unique_ptr<CPayload> NewPacket(int total) const override;
};

class CCustomEnetIpStream : public CDataStream {
public:
    CCustomEnetIpStream() : CDataStream("Custom Ethernet IP") {}
    std::unique_ptr<CPayload> NewPacket(int total) const override;
    void ReadBody(CStreamFileReader& reader) override;
    void WriteStreamKeys(CStreamFileWriter& writer) const override;

    int header_size = 0;
};

// Generated, every PDU is its cells: one descriptor segment per cell.
class CAtmStream : public CDataStream {
public:
    CAtmStream() : CDataStream("ATM") {}
    // A PDU around a default IP packet of total bytes (VC multiplexing).
    std::unique_ptr<CPayload> NewPacket(int total) const override;
    bool Accepts(const CPayload& packet) const override;
    void ReadBody(CStreamFileReader& reader) override;
    void Generate() override;

protected:
    int ImageBytes(const CPayload& packet) const override;
    bool WritesFillSettings() const override { return false; }
};

// Bare IP packets, from which the AAL5 PDU dialogs copy; their payloads are
// kept as plain bytes.
class CIpPacketPool : public CDataStream {
public:
    CIpPacketPool() : CDataStream("IP Packets") {}
    std::unique_ptr<CPayload> NewPacket(int total) const override;

protected:
    bool WritesFillSettings() const override { return false; }
};

class CDataStreamsMgr {
public:
    // project_dir: the owning project's folder, which relative stream file
    // paths are taken against (it lives as long as the manager).
    explicit CDataStreamsMgr(const std::string* project_dir = nullptr) : project_dir(project_dir) {}

    const std::string* project_dir;
    // Drops a stream from every port's stream set before it is deleted;
    // the project, which owns the ports, sets it.
    std::function<void(CDataStream*)> remove_from_ports;
    std::vector<std::string> type_names;
    std::vector<std::unique_ptr<CDataStream>> streams;
    std::vector<std::unique_ptr<CIpPacketPool>> packet_pools;

    void LoadStreamTypeNames();
    // Creates an empty stream of a known type name; null for another name.
    static std::unique_ptr<CDataStream> CreateStream(const std::string& name, const std::string& type);
    // Reads a stream file (relative to the project folder or absolute);
    // failures are reported through the error reporter and give false.
    bool LoadStreamFile(const std::string& path, std::unique_ptr<CDataStream>& stream);
    // "Import Stream(s)": the stream files chosen in the open dialog, each
    // read (one that does not read is reported and left out); none when the
    // dialog is cancelled. The streams are the caller's to keep.
    std::vector<std::unique_ptr<CDataStream>> ImportStreamFiles();
    bool FindStream(const std::string& name, CDataStream*& stream) const;
    // Whether a new stream may take the name: 0 when it may, else the
    // message that refuses it (no name, or a name a stream has already).
    int CheckNewStreamName(const std::string& name) const;
    // Removes the stream from the list and from the ports, and deletes it.
    void DeleteStream(CDataStream* stream);
};

// The list dialogs' payload column: the first bytes (at most 10) as "%.2x"
// with single spaces and "...", or "-none-" for an empty payload.
std::string DescribePayload(const CDataPayload* payload);
