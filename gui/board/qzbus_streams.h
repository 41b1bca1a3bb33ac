// The packets a port plays from its data streams: each frame's pieces of
// the stream's generated image (one for most kinds, one per cell for ATM),
// generated when a stream has no image yet.
#pragma once

#include "gui/board/qzbus.h"

class CStreamImageSource : public IStreamPacketSource {
public:
    void GeneratePackets(CDataStream& stream, std::vector<CQzBusPacketGroup>& groups) override;
    int CountFrames(const CDataStream& stream) const override;
};
