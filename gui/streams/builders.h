// How the frame dialogs make new frames and rewrite an edited one from
// their templates, without the windows: each family keeps its templates,
// its frame size rule and its PPP header for the whole run of the program.
//
// A batch restarts the size rule, the address sequences and (except for
// PPP) the fill pattern, then makes each frame in the order the wire shows
// it: Ethernet addresses (destination first), size, IP addresses (source
// first), TCP header, payload bytes.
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
