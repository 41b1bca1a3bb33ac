/*
 * Turns a data stream's frame descriptors into packet groups, one group per frame with data,
 * generating the stream's image first because the segments are read from it.
 */
#include "gui/board/qzbus_streams.h"

#include "gui/streams/streams.h"

void CStreamImageSource::GeneratePackets(CDataStream& stream, std::vector<CQzBusPacketGroup>& groups)
{
    if (!stream.IsGenerated())
        stream.Generate();
    for (const CPacketDescriptor& d : stream.GetDescriptors()) {
        CQzBusPacketGroup group;
        for (const CSegment& s : d.segments)
            if (s.length > 0 && s.data)
                group.packets.push_back({s.length, s.data});
        // A frame without usable segments adds no group.
        if (!group.packets.empty())
            groups.push_back(std::move(group));
    }
}

int CStreamImageSource::CountFrames(const CDataStream& stream) const
{
    return stream.GetPacketCount();
}
