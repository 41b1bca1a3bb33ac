// Stream maps: named templates that record, for a whole bus, what feeds
// each port's receive side (a set of the project's data streams, or a port
// plug-in library) and where its transmit side goes. A stream map is a
// typed template file; maps are found in the program's folder and through
// registry links ("Templates\StreamsMaps"), once per program run, and the
// Port I/O dialog saves, imports, applies and forgets them.
#pragma once

#include "gui/board/qzbus_config.h"

#include <memory>
#include <string>
#include <vector>

class CDataStreamsMgr;

struct CStreamMapInfo {
    std::string name;  // the file's "Template Name"
    std::string path;
};

class CStreamMaps {
public:
    static CStreamMaps& Instance();

    // Every map known in this run, in the order found; removed only by
    // Unregister's caller.
    std::vector<std::unique_ptr<CStreamMapInfo>> list;
    bool folder_scanned = false;
    bool registry_scanned = false;
    // The bus the dialog showed last.
    const CQzBus* last_bus = nullptr;

    // The first time in a run: the program folder's maps, then the
    // registry's links (each step's flag is set before it runs).
    void Scan(const std::string& program_folder);
    // Appends the file's entry; none when the file is no stream map or has
    // no "Template Name" after its header.
    CStreamMapInfo* LoadTemplateInfo(const std::string& path);
    void RegisterTemplate(const CStreamMapInfo& entry) const;
    void UnregisterTemplate(const std::string& name) const;
    void Remove(const CStreamMapInfo* entry);
    void Reset();
};

// Writes the bus's assignment as a map named name; false only when the
// file cannot be made.
bool SaveStreamMap(const std::string& path, const std::string& name, const CQzBusConnections& bus);
// Reads the map into the bus's connections after checking that it fits:
// its devices and their ports, and every stream it uses among the
// project's. A map that does not fit changes nothing and says why (one
// message per device whose ports differ). Library paths are taken against
// the project folder.
bool ApplyStreamMap(const std::string& path, const std::string& name, CQzBusConnections& bus,
                    const CDataStreamsMgr& streams, const std::string& project_dir);

// The Port I/O dialog's columns of a port: the transmit library's file
// title; the receive library's, or the streams joined by ", " with their
// order in brackets.
std::string PortOutputText(const CQzBusPortConnections& port);
std::string PortInputText(const CQzBusPortConnections& port);
