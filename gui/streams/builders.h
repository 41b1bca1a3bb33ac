// How the frame dialogs make new frames and rewrite an edited one from
// their templates, without the windows: each family keeps its templates,
// its frame size rule and its PPP header for the whole run of the program.
//
// A batch restarts the size rule, the address sequences and (except for
// PPP) the fill pattern, then makes each frame in the order the wire shows
// it: Ethernet addresses (destination first), size, IP addresses (source
// first), TCP header, payload bytes.
//
// The IP packets of a pool and the AAL5 PDUs are made the same way: a pool
// packet is an IP header and a payload, a PDU one IP packet (newly made or
// copied from a pool) behind a cell header and, with LLC/SNAP
// encapsulation, the 8-byte LLC/SNAP header.
#pragma once

#include "gui/streams/streams.h"

#include <memory>
#include <vector>

struct CEnetIpFrameMaker {
    CEthernetHeaderTemplate ethernet;
    CIpHeaderTemplate ip;
    CDataPayloadTemplate payload;
    CFrameSizeGenerator sizes;

    // The size rule's limits: those of a frame with an empty payload.
    void SetSizeLimits();
    std::vector<std::unique_ptr<CEthernetFrame>> Create(int count);
    void Apply(CEthernetFrame& frame, int size);
};

struct CEnetTcpIpFrameMaker {
    CEthernetHeaderTemplate ethernet;
    CIpHeaderTemplate ip;
    CTcpHeaderTemplate tcp;
    CDataPayloadTemplate payload;
    CFrameSizeGenerator sizes;

    void SetSizeLimits();
    std::vector<std::unique_ptr<CEthernetFrame>> Create(int count);
    void Apply(CEthernetFrame& frame, int size);
};

struct CPppTcpIpFrameMaker {
    CPppHeader ppp;
    CIpHeaderTemplate ip;
    CTcpHeaderTemplate tcp;
    CDataPayloadTemplate payload;
    CFrameSizeGenerator sizes;

    void SetSizeLimits();
    // The fill pattern is not restarted: a value carried across packets
    // goes on from the previous batch.
    std::vector<std::unique_ptr<CPppFrame>> Create(int count);
    void Apply(CPppFrame& frame, int size);
};

struct CCustomEnetIpFrameMaker {
    CCustomHeader custom;
    CEthernetHeaderTemplate ethernet;
    CIpHeaderTemplate ip;
    CDataPayloadTemplate payload;
    CFrameSizeGenerator sizes;

    void SetSizeLimits();
    std::vector<std::unique_ptr<CCustomFrame>> Create(int count);
    void Apply(CCustomFrame& frame, int size);
};

// The packets of an IP packet pool: sizes from 20 to 1500 bytes.
struct CIpPacketMaker {
    CIpHeaderTemplate ip;
    CDataPayloadTemplate payload;
    CFrameSizeGenerator sizes;

    void SetSizeLimits();
    std::vector<std::unique_ptr<CIpPacket>> Create(int count);
};

// The Create AAL5 PDU dialog's choices: a PDU around one new IP packet of
// ip_size bytes, or one PDU for every packet of a pool.
struct CAtmPduMaker {
    CAtmHeader header;
    CLlcSnapHeader llc_snap;
    CIpHeaderTemplate ip;
    CDataPayloadTemplate payload;
    bool use_llc_snap = false;  // false: VC multiplexing
    uint32_t ip_size = 64;

    // The IP packet sizes a single PDU may carry: those of an IP packet
    // with an empty payload up to the largest IP packet.
    static void SizeLimits(int& min, int& max);
    // Restarts the address sequences and the fill pattern, then makes one.
    std::unique_ptr<CAtmFrame> CreateSingle();
    // Copies of the pool's packets, in pool order.
    std::vector<std::unique_ptr<CAtmFrame>> CreateFromPool(const CIpPacketPool& pool);
    // The PDU around the packet; its trailer and cells follow from it.
    std::unique_ptr<CAtmFrame> MakePdu(std::unique_ptr<CIpPacket> packet) const;
};

// The Edit AAL5 PDU dialog's working copies, loaded from one PDU and
// written back only by Apply, so that leaving the dialog otherwise leaves
// the PDU as it was.
struct CAtmPduEdit {
    CAtmHeader header;
    CLlcSnapHeader llc_snap;
    bool use_llc_snap = false;
    CIpHeaderTemplate ip;
    CDataPayloadTemplate payload;
    uint32_t size = 0;  // the IP packet's
    int min_size = 0;   // its header's

    // Whether the dialog can edit the PDU: its IP packet must carry a
    // data payload of its own (a PDU read from a file may carry a TCP
    // segment instead).
    static bool CanEdit(const CAtmFrame& frame);
    // The copies from the PDU, which CanEdit accepts.
    void Load(const CAtmFrame& frame);
    // The PDU as the copies say, with its IP packet size bytes long; the
    // trailer and the cell count follow.
    void Apply(CAtmFrame& frame);
};
