// The project's data streams and packet pools as the project and its
// options file know them: named streams read from their stream files, each
// with its type and its packets. Editing and generating packet contents is
// not part of this build; a stream file is checked as a whole when loaded.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CDataStream {
public:
    CDataStream(std::string type_name) : type_name(std::move(type_name)) {}
    virtual ~CDataStream() = default;

    std::string name;
    std::string type_name;
    std::string file_path;
    int packet_count = 0;

    int GetPacketCount() const { return packet_count; }
};

class CIpPacketPool : public CDataStream {
public:
    CIpPacketPool() : CDataStream("IP Packets") {}
};

class CDataStreamsMgr {
public:
    // project_dir: the owning project's folder, which relative stream file
    // paths are taken against (it lives as long as the manager).
    explicit CDataStreamsMgr(const std::string* project_dir = nullptr) : project_dir(project_dir) {}

    const std::string* project_dir;
    std::vector<std::string> type_names;
    std::vector<std::unique_ptr<CDataStream>> streams;
    std::vector<std::unique_ptr<CIpPacketPool>> packet_pools;

    void LoadStreamTypeNames();
    // Creates an empty stream of a known type name; null for another name.
    static std::unique_ptr<CDataStream> CreateStream(const std::string& name, const std::string& type);
    // Reads a stream file (relative to the project folder or absolute);
    // failures are reported through the error reporter and give false.
    bool LoadStreamFile(const std::string& path, std::unique_ptr<CDataStream>& stream);
    bool FindStream(const std::string& name, CDataStream*& stream) const;
};
