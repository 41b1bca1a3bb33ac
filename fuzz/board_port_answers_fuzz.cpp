// A port plug-in's answers: the input is what a library answers when a
// port's buffers ask it for bytes (byte, end-of-packet flag, whether it had
// one, the gap after a packet), interleaved with the chip taking words and
// sending words. Whatever the answers, the buffers hold no more than their
// size, every packet end lies on a held byte, and nothing is read outside
// them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/harness.h"
#include "gui/board/qzbus_buffer.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }
};

class Answers : public CQzBusPortRxConnection, public CQzBusPortTxConnection {
public:
    explicit Answers(Input& in) : in_(in) {}
    bool InitializeRxPort(int, int, const CQzBusPortInitParams&, uint32_t&) override { return true; }
    void CloseRxPort(uint32_t) override {}
    bool GetNextByte(uint32_t, uint32_t, uint8_t& byte, bool& end) override
    {
        const uint8_t how = in_.next();
        byte = in_.next();
        end = how & 1;
        return (how & 2) != 0;
    }
    uint32_t GetInterpacketTime(uint32_t) override { return uint32_t{in_.next()} << 8 | in_.next(); }
    bool InitializeTxPort(int, int, const CQzBusPortInitParams&, uint32_t&) override { return true; }
    void CloseTxPort(uint32_t) override {}
    void SendNextByte(uint32_t, uint32_t, uint8_t, bool) override {}

private:
    Input& in_;
};

void check(const CQzBusPortBuffer& b)
{
    if (b.ByteCount() < 0 || b.ByteCount() > b.Size() || b.PacketEnds() < 0 || b.PacketEnds() > b.ByteCount())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("board_port_answers");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    Answers answers(in);
    const int rx_size = 1 + in.next() % 64;
    const int tx_size = 1 + in.next() % 64;
    const double rate = 0.05 + in.next() / 16.0;
    const bool unbounded = in.next() & 1;
    // Each byte read in a statement of its own: the order of a call's
    // arguments is the compiler's, and the replay is built by another
    // compiler than the fuzzer.
    CQzBusPortRxBuffer rx;
    const double interpacket_time = in.next() * 10.0;
    const double extra_packet_bytes = in.next() % 8;
    rx.Init(rx_size, rate, unbounded, 100, interpacket_time, extra_packet_bytes);
    rx.SetConnection(&answers, 0);
    rx.SetBigEndian(in.next() & 1);
    CQzBusPortTxBuffer tx;
    const double packet_gap = in.next() % 32;
    const int send_threshold = in.next() % 80;
    tx.Init(tx_size, rate, packet_gap, unbounded, send_threshold);
    tx.SetConnection(&answers, 0);
    for (uint32_t cycle = 0; !in.done() && cycle < 100000; ++cycle) {
        const uint8_t op = in.next();
        bool flag = false, end = false;
        uint32_t word = 0;
        switch (op % 4) {
        case 0: rx.Tick(cycle, flag); break;
        case 1: rx.GetWord(cycle, word, end, flag); break;
        case 2: {
            const int count = in.next() % 10;
            const uint32_t low = in.next() * 0x01010101u;
            const uint32_t high = in.next();
            tx.PutWord64(cycle, count, low, high, op & 4, flag);
            break;
        }
        default: tx.Tick(cycle, flag); break;
        }
        check(rx);
        check(tx);
    }
    return 0;
}
