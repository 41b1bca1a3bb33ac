/*
 * Holds the packets of a data stream, turns them into one memory image, and saves, loads and looks
 * up streams. AddPacket, RemovePacket and SetPackets mark the image out of date; Generate then
 * builds it anew, with descriptors that point into it. The stream kinds differ in the packets they
 * make and in the file lines they read and write, and the ATM kind also lays out its image as
 * cells. The manager makes a stream object from its type name, which both loading a file and
 * duplicating a stream rely on.
 */
#include "gui/streams/streams.h"

#include "gui/shell/core/error.h"
#include "gui/shell/core/fdskfile.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/textfile.h"
#include "gui/streams/stream_file.h"

#include <algorithm>
#include <cerrno>

// ---- CDataStream ------------------------------------------------------------------

IStreamDialogs*& StreamDialogs()
{
    static IStreamDialogs* dialogs = nullptr;
    return dialogs;
}

bool CDataStream::Create()
{
    return StreamDialogs() && StreamDialogs()->Create(*this);
}

bool CDataStream::Edit()
{
    return StreamDialogs() && StreamDialogs()->Edit(*this);
}

// Ownership moves only on success: after false the caller's pointer still holds the packet.
bool CDataStream::AddPacket(std::unique_ptr<CPayload>& packet)
{
    if (!packet || !Accepts(*packet))
        return false;
    packets_.push_back(std::move(packet));
    generated_ = false;
    return true;
}

// Hands the packet to the caller, or null when the stream does not hold it; erase then removes
// just the emptied slot.
std::unique_ptr<CPayload> CDataStream::RemovePacket(const CPayload* packet)
{
    auto it =
        std::find_if(packets_.begin(), packets_.end(), [&](const auto& p) { return p.get() == packet; });
    if (it == packets_.end())
        return nullptr;
    std::unique_ptr<CPayload> out = std::move(*it);
    packets_.erase(it);
    generated_ = false;
    return out;
}

// Makes the list the stream's whole content and order. With A, B, C held, a list of C, A, D moves
// C and A over, takes ownership of the new D, and deletes B when old goes out of scope. A packet
// may be listed once only, since a second mention would give it two owners.
void CDataStream::SetPackets(const std::vector<CPayload*>& list)
{
    std::vector<std::unique_ptr<CPayload>> old = std::move(packets_);
    packets_.clear();
    for (CPayload* p : list) {
        auto it = std::find_if(old.begin(), old.end(), [&](const auto& q) { return q.get() == p; });
        // release empties the slot in old, so a packet that is kept is not deleted with the rest.
        std::unique_ptr<CPayload> owned(it != old.end() ? it->release() : p);
        if (!AddPacket(owned))
            owned.release();
    }
    generated_ = false;
}

// Counts image bytes, not packet sizes: the ATM kind overrides ImageBytes to count its cells.
int CDataStream::GetTotalSize() const
{
    int total = 0;
    for (const auto& p : packets_)
        total += std::max(0, ImageBytes(*p));
    return total;
}

// Null when type_name is not one that CreateStream knows. The packets are deep copies; the file
// path is not carried over.
std::unique_ptr<CDataStream> CDataStream::Duplicate(const std::string& new_name) const
{
    std::unique_ptr<CDataStream> copy = CDataStreamsMgr::CreateStream(new_name, type_name);
    if (!copy)
        return nullptr;
    if (auto* custom = dynamic_cast<CCustomEnetIpStream*>(copy.get()))
        custom->header_size = static_cast<const CCustomEnetIpStream*>(this)->header_size;
    for (const auto& p : packets_) {
        std::unique_ptr<CPayload> clone = p->Clone();
        copy->AddPacket(clone);
    }
    return copy;
}

void CDataStream::FreeGenerated()
{
    image_.clear();
    image_.shrink_to_fit();
    descriptors_.clear();
    generated_ = false;
}

// Packs the packets end to end: sizes of 64 and 128 give an image of 192 bytes with segments at
// offsets 0 and 64. The image is sized once, before any pointer into it is taken, because a later
// resize could move it and leave the descriptors dangling.
void CDataStream::Generate()
{
    // A packet edited in place does not clear this flag, so its stream needs FreeGenerated before
    // the next Generate to show the change.
    if (generated_)
        return;
    FreeGenerated();
    image_.resize(static_cast<size_t>(GetTotalSize()));
    descriptors_.resize(packets_.size());
    uint8_t* at = image_.data();
    int room = static_cast<int>(image_.size());
    for (size_t i = 0; i < packets_.size(); ++i) {
        int written = 0;
        packets_[i]->WriteBytes(at, room, written);
        CPacketDescriptor& d = descriptors_[i];
        d.segment_count = 1;
        d.current_segment = 0;
        d.segments = {CSegment{written, at}};
        at += written;
        room -= written;
    }
    generated_ = true;
}

void CDataStream::WritePacket(const CPayload& packet, CStreamFileWriter& writer) const
{
    writer.WritePacket(packet, WritesFillSettings());
}

void CDataStream::ReadBody(CStreamFileReader& reader)
{
    for (;;) {
        std::string line = reader.ReadLine();
        if (StartsWith(line, "# End Data Stream"))
            return;
        std::unique_ptr<CPayload> packet = reader.ReadPacketBlock(line);
        if (!packet)
            reader.RaiseError(IDS_INVALID_LINE_CONTENT);
        AddPacket(packet);
    }
}

// Asks for a path only when the stream has none; a cancelled dialog ends the save before a file is
// opened. Everything goes to the atomic writer, and a CFatalError on the way, a failed Commit
// included, is reported after Abort and returned as false.
bool CDataStream::Save()
{
    if (file_path.empty()) {
        FileDialog dialog{LoadString(IDS_STREAM_SAVE_TITLE),
                          LoadString(IDS_STREAM_FILE_FILTER),
                          ".strm",
                          LoadString(IDS_OK_BUTTON),
                          false,
                          false,
                          name + ".strm"};
        std::vector<std::string> paths;
        if (!Host().chooser || !Host().chooser->ChooseFiles(dialog, paths) || paths.empty())
            return false;
        file_path = paths[0];
    }
    CAtomicWriter out;
    try {
        if (!out.Open(file_path))
            throw CFatalError(IDS_ERROR_OPENING_FILE, file_path, SystemError{errno});
        CStreamFileWriter writer(out, file_path);
        writer.WriteLine(kStreamTitleLine);
        writer.WriteLine(
            Format("%s%1.2f", kStreamVersionLine, kStreamFormatMajor + kStreamFormatMinor / 100.0));
        writer.WriteLine(kStreamWarningLine);
        writer.WriteLine("");
        writer.WriteLine("# Begin Data Stream " + name);
        writer.WriteLine("STREAM_TYPE = " + type_name);
        WriteStreamKeys(writer);
        for (const auto& p : packets_)
            WritePacket(*p, writer);
        writer.WriteLine("# End Data Stream");
        if (!out.Commit())
            throw CFatalError(IDS_ERROR_CLOSING_FILE, file_path, SystemError{errno});
        return true;
    } catch (const CFatalError& error) {
        out.Abort();
        ErrorReporter().ReportFatalError(error);
        return false;
    }
}

// ---- stream kinds -----------------------------------------------------------------

std::unique_ptr<CPayload> CEthernetIpStream::NewPacket(int total) const
{
    auto frame = CEthernetFrame::CreateDefaultIp();
    frame->SetSize(total);
    return frame;
}

std::unique_ptr<CPayload> CEnetTcpIpStream::NewPacket(int total) const
{
    auto frame = CEthernetFrame::CreateDefaultTcpIp();
    frame->SetSize(total);
    return frame;
}

// The total includes the default 2-byte protocol field: 62 asks the IP packet for 60.
std::unique_ptr<CPayload> CPppTcpIpStream::NewPacket(int total) const
{
    auto frame = CPppFrame::CreateDefault();
    frame->SetSize(total);
    return frame;
}

std::unique_ptr<CPayload> CCustomEnetIpStream::NewPacket(int total) const
{
    auto frame = CEthernetFrame::CreateDefaultIp();
    frame->SetSize(total);
    return frame;
}

// Packet blocks and HEADER_SIZE lines may come in any order, and the last HEADER_SIZE wins. The
// block is tried first, as a null result is what marks the line as a key line.
void CCustomEnetIpStream::ReadBody(CStreamFileReader& reader)
{
    for (;;) {
        std::string line = reader.ReadLine();
        if (StartsWith(line, "# End Data Stream"))
            return;
        if (std::unique_ptr<CPayload> packet = reader.ReadPacketBlock(line)) {
            AddPacket(packet);
            continue;
        }
        std::string key, value;
        reader.SplitKeyLine(line, key, value);
        if (key != "HEADER_SIZE")
            reader.RaiseError(IDS_INVALID_ATTRIBUTE);
        header_size = reader.ReadInt(value, 0, 1000);
    }
}

void CCustomEnetIpStream::WriteStreamKeys(CStreamFileWriter& writer) const
{
    writer.WriteKey("HEADER_SIZE", header_size);
}

std::unique_ptr<CPayload> CAtmStream::NewPacket(int total) const
{
    auto frame = CAtmFrame::CreateDefault();
    // Here total is the size of the IP packet, not of the frame. Recompute must follow, since the
    // trailer and cell count depend on that size.
    frame->GetIpPacket()->SetSize(total);
    frame->Recompute();
    return frame;
}

// Generate casts every packet to CAtmFrame without a check and relies on this test having kept
// other kinds out.
bool CAtmStream::Accepts(const CPayload& packet) const
{
    auto* frame = dynamic_cast<const CAtmFrame*>(&packet);
    return frame && frame->cell_count > 0;
}

void CAtmStream::ReadBody(CStreamFileReader& reader)
{
    for (;;) {
        std::string line = reader.ReadLine();
        if (StartsWith(line, "# End Data Stream"))
            return;
        // Checked before reading the block, so that a known block of the wrong kind gets its own
        // message instead of the general one for a bad line.
        if (!StartsWith(line, "# Begin Atm Frame")) {
            // Its ports play cells: another kind of block has none.
            for (const char* kind :
                 {"# Begin Ethernet Frame", "# Begin Ppp Frame", "# Begin Custom Frame", "# Begin Ip Packet"})
                if (StartsWith(line, kind))
                    reader.RaiseError(IDS_STREAM_ONLY_PDUS);
            reader.RaiseError(IDS_INVALID_LINE_CONTENT);
        }
        std::unique_ptr<CPayload> packet = reader.ReadPacketBlock(line);
        AddPacket(packet);
    }
}

int CAtmStream::ImageBytes(const CPayload& packet) const
{
    auto* frame = dynamic_cast<const CAtmFrame*>(&packet);
    return frame ? frame->GetCellBytes() : 0;
}

void CAtmStream::Generate()
{
    if (generated_)
        return;
    FreeGenerated();
    // A PDU edited in place since it was added has its trailer and cell
    // count brought up to date before the image is sized from them.
    for (const auto& p : packets_)
        static_cast<CAtmFrame&>(*p).Recompute();
    image_.resize(static_cast<size_t>(GetTotalSize()));
    descriptors_.resize(packets_.size());
    uint8_t* at = image_.data();
    int room = static_cast<int>(image_.size());
    for (size_t i = 0; i < packets_.size(); ++i) {
        const auto& frame = static_cast<const CAtmFrame&>(*packets_[i]);
        CPacketDescriptor& d = descriptors_[i];
        // One segment per cell, where the base class has one per packet: a frame of 3 cells gets
        // 3. The array must have its full size before WriteCells is given its address.
        d.segments.assign(static_cast<size_t>(frame.cell_count), CSegment{});
        d.segment_count = frame.cell_count;
        d.current_segment = 0;
        int written = 0;
        frame.WriteCells(d.segments.data(), at, room, written);
        room -= written;
    }
    generated_ = true;
}

std::unique_ptr<CPayload> CIpPacketPool::NewPacket(int total) const
{
    auto packet = CIpPacket::CreateDefault();
    packet->SetSize(total);
    return packet;
}

// ---- CDataStreamsMgr ----------------------------------------------------------------

void CDataStreamsMgr::LoadStreamTypeNames()
{
    type_names = {LoadString(IDS_STREAM_ETHERNET_IP), LoadString(IDS_STREAM_ETHERNET_TCP_IP),
                  LoadString(IDS_STREAM_PPP_TCP_IP), LoadString(IDS_STREAM_CUSTOM_ETHERNET_IP),
                  LoadString(IDS_STREAM_ATM)};
}

// The match is exact, case included, and an unknown type gives null. The caller owns the stream:
// it is not added to the manager's list.
std::unique_ptr<CDataStream> CDataStreamsMgr::CreateStream(const std::string& name, const std::string& type)
{
    std::unique_ptr<CDataStream> stream;
    if (type == "Ethernet IP")
        stream = std::make_unique<CEthernetIpStream>();
    else if (type == "Ethernet TCP/IP")
        stream = std::make_unique<CEnetTcpIpStream>();
    else if (type == "ATM")
        stream = std::make_unique<CAtmStream>();
    else if (type == "PPP TCP/IP")
        stream = std::make_unique<CPppTcpIpStream>();
    else if (type == "Custom Ethernet IP")
        stream = std::make_unique<CCustomEnetIpStream>();
    else if (type == "IP Packets")
        stream = std::make_unique<CIpPacketPool>();
    else
        return nullptr;
    stream->name = name;
    return stream;
}

// After a false return stream is null: the work is done on made, which is moved out only once the
// file has been read and closed.
bool CDataStreamsMgr::LoadStreamFile(const std::string& given, std::unique_ptr<CDataStream>& stream)
{
    const std::string path = MakeAbsolutePath(given, project_dir ? *project_dir : std::string());
    CLineReader in;
    stream.reset();
    try {
        if (!in.Open(path))
            throw CFatalError(IDS_ERROR_OPENING_FILE, path, SystemError{errno});
        int line_number = 0;
        // The reader keeps a reference to line_number and counts in it, so its value can be stored
        // in made after ReadBody.
        CStreamFileReader reader(in, path, line_number);
        std::string name, type;
        reader.ReadHeading(name, type);
        std::unique_ptr<CDataStream> made = CreateStream(name, type);
        if (!made)
            throw CFatalError(IDS_INVALID_STREAM_TYPE, path);
        made->file_path = path;
        made->ReadBody(reader);
        made->line_number = line_number;
        if (!in.Close())
            throw CFatalError(IDS_ERROR_CLOSING_FILE, path, SystemError{errno});
        stream = std::move(made);
        return true;
    } catch (const CFatalError& error) {
        in.Close();
        ErrorReporter().ReportFatalError(error);
        return false;
    }
}

std::vector<std::unique_ptr<CDataStream>> CDataStreamsMgr::ImportStreamFiles()
{
    FileDialog dialog{LoadString(IDS_IMPORT_STREAM_TITLE),
                      LoadString(IDS_STREAM_FILE_FILTER),
                      ".strm",
                      LoadString(IDS_OK_BUTTON),
                      true,
                      true};
    std::vector<std::string> paths;
    // This local hides the manager's own streams, so the files loaded are returned and not added
    // there. A file that fails has been reported by LoadStreamFile and is skipped.
    std::vector<std::unique_ptr<CDataStream>> streams;
    if (!Host().chooser || !Host().chooser->ChooseFiles(dialog, paths))
        return streams;
    for (const std::string& path : paths) {
        std::unique_ptr<CDataStream> stream;
        if (LoadStreamFile(path, stream))
            streams.push_back(std::move(stream));
    }
    return streams;
}

bool CDataStreamsMgr::FindStream(const std::string& name, CDataStream*& stream) const
{
    for (const auto& s : streams)
        if (s->name == name) {
            stream = s.get();
            return true;
        }
    stream = nullptr;
    return false;
}

int CDataStreamsMgr::CheckNewStreamName(const std::string& name) const
{
    CDataStream* existing = nullptr;
    if (name.empty())
        return IDS_STREAM_NAME_MISSING;
    if (FindStream(name, existing))
        return IDS_STREAM_NAME_IN_USE;
    return 0;
}

void CDataStreamsMgr::DeleteStream(CDataStream* stream)
{
    auto it = std::find_if(streams.begin(), streams.end(), [&](const auto& s) { return s.get() == stream; });
    if (it == streams.end())
        return;
    // Ports must let go of the stream before erase destroys it.
    if (remove_from_ports)
        remove_from_ports(stream);
    streams.erase(it);
}

// Shows at most the first 10 bytes in hex, and the dots follow short data too: bytes 255 and 0
// give "ff 00...".
std::string DescribePayload(const CDataPayload* payload)
{
    if (!payload || payload->GetSize() <= 0)
        return LoadString(IDS_NONE);
    std::string text;
    for (int i = 0; i < std::min(10, payload->GetSize()); ++i)
        text += Format(i ? " %.2x" : "%.2x", payload->bytes[static_cast<size_t>(i)]);
    return text + "...";
}
