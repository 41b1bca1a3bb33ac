// The packet streams: making a batch of frames, generating a stream's image
// for the ports, and reading a stream file back.
#include "gui/shell/core/error.h"
#include "gui/streams/builders.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// A stream of n Ethernet TCP/IP frames of 64 to 1518 bytes.
std::unique_ptr<CEnetTcpIpStream> TcpStream(int n)
{
    CEnetTcpIpFrameMaker maker;
    maker.SetSizeLimits();
    maker.sizes.mode = CFrameSizeGenerator::kIncrement;
    maker.sizes.increment_from = 64;
    // Together with the mode and start above, this makes the batch vary in length, unlike the
    // fixed 1518 bytes of BM_CreateTcpFrames.
    maker.sizes.increment_to = 1518;
    maker.payload.pattern_type = kFillIncByte;
    auto stream = std::make_unique<CEnetTcpIpStream>();
    stream->name = "bench";
    for (auto& f : maker.Create(n)) {
        // AddPacket is given a named base-class pointer, so each frame is first moved out of the
        // batch.
        std::unique_ptr<CPayload> p = std::move(f);
        stream->AddPacket(p);
    }
    return stream;
}

void BM_CreateTcpFrames(benchmark::State& state)
{
    CEnetTcpIpFrameMaker maker;
    maker.sizes.fixed_size = 1518;
    for (auto _ : state)
        benchmark::DoNotOptimize(maker.Create(static_cast<int>(state.range(0))));
    // Items are frames: with the argument 1000, each iteration counts 1000.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateTcpFrames)->Arg(1000);

void BM_GenerateImage(benchmark::State& state)
{
    auto stream = TcpStream(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Done before each Generate so that a pass does not start from the previous pass's image.
        stream->FreeGenerated();
        stream->Generate();
        benchmark::DoNotOptimize(stream->GetImage().data());
    }
    state.SetBytesProcessed(state.iterations() * stream->GetTotalSize());
}
BENCHMARK(BM_GenerateImage)->Arg(1000);

void BM_ReadStreamFile(benchmark::State& state)
{
    auto stream = TcpStream(static_cast<int>(state.range(0)));
    stream->file_path = "/tmp/streams_bench.strm";
    // Save comes after file_path is set. If it fails, SkipWithError makes the timed loop below run
    // no iterations.
    if (!stream->Save())
        state.SkipWithError("cannot write the stream file");
    CDataStreamsMgr mgr;
    for (auto _ : state) {
        // Declared inside the loop, so every read starts with an empty pointer, and destroying the
        // loaded stream is part of the measured time.
        std::unique_ptr<CDataStream> back;
        benchmark::DoNotOptimize(mgr.LoadStreamFile(stream->file_path, back));
    }
    // The rate is based on the in-memory stream's total size, not on the length of the file.
    state.SetBytesProcessed(state.iterations() * stream->GetTotalSize());
    std::remove(stream->file_path.c_str());
}
BENCHMARK(BM_ReadStreamFile)->Arg(1000);

}  // namespace
