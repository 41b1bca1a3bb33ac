// The device simulation's cost per ZE rav cycle: one bus, one device with
// four ports, each fed from its own stream and drained to a transmit sink,
// with the chip's control lines (a stand-in simulator) selecting the ports
// in turn for receiving and transmitting.
#include <benchmark/benchmark.h>

#include "tests/gui_board/four_port_bus.h"

namespace {

void BM_QzBusCycleFourPortsStreaming(benchmark::State& state)
{
    qzbus_test::FourPortBus bus;
    // Past the first packets, so that every port streams both ways.
    for (int i = 0; i < 20000; ++i)
        bus.Cycle();
    const uint64_t before = bus.sink.bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(bus.Cycle());
    if (bus.sink.bytes == before && state.iterations() > 20000)
        state.SkipWithError("nothing reached the transmit sink");
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_sent"] = static_cast<double>(bus.sink.bytes);
}
BENCHMARK(BM_QzBusCycleFourPortsStreaming);

}  // namespace
