// The sender's parity of one frame (CRC-32 of every datagram and of the frame, XOR over each
// group) and the receiver's rebuild of a frame that lost one datagram, at the frame sizes of
// the fault table's cases: CIF 10 fps at 384 kbit/s (about 4 KB), 4CIF 25 fps at 2 Mbit/s
// (about 10 KB) and a 4CIF key frame (about 60 KB), at 20 % overhead.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "net/frame_assembler.h"
#include "net/frame_repair.h"
#include "net/packet_writer.h"
#include "net/packetizer.h"
#include "net/repair_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

// checks[k] and pieces[k] belong to datagram k, and parity[g] to group g. length counts the
// payload alone, so block is net::kHeaderSize bytes longer.
struct Frame {
  Bytes block;
  size_t length;
  std::vector<uint32_t> checks;
  std::vector<Bytes> parity;
  std::vector<Bytes> pieces;
};

// The payload comes from a generator with a fixed seed, so equal lengths give equal frames in
// every run. The header carries sequence number 7, and BM_RebuildOneLoss depends on it: it starts
// from 6 and asks for frame 7.
Frame MakeFrame(size_t length) {
  Frame f;
  f.length = length;
  f.block.resize(net::kHeaderSize + length);
  (void)net::WriteVideoPacketHeader(f.block, {7, 0, 0}, "");
  (void)net::CompleteVideoPacketHeader(f.block, false, static_cast<uint32_t>(length));
  std::mt19937 random(1);
  for (size_t i = net::kHeaderSize; i < f.block.size(); ++i)
    f.block[i] = static_cast<uint8_t>(random());
  const auto cut = net::FramePacketizer::Create(f.block, net::kHeaderSize, length);
  for (size_t k = 0; k < cut->Count(); ++k) {
    f.checks.push_back(net::Crc32(cut->Parts(k).slice));
    Bytes d(net::kLargestDatagram);
    // Write gets the buffer at its full size, and resize then trims it to the length returned. The
    // parity datagrams below are made the same way.
    d.resize(cut->Write(k, d));
    f.pieces.push_back(std::move(d));
  }
  const size_t groups = net::ParityGroupCount(cut->Count(), 20);
  const uint32_t check = net::Crc32(std::span(f.block).subspan(net::kHeaderSize));
  for (size_t g = 0; g < groups; ++g) {
    Bytes d(net::kMaxParityDatagram);
    d.resize(
        net::WriteParityDatagram(d, f.block, net::kHeaderSize, length, groups, g, f.checks, check));
    f.parity.push_back(std::move(d));
  }
  return f;
}

void BM_WriteParity(benchmark::State& state) {
  const Frame f = MakeFrame(static_cast<size_t>(state.range(0)));
  Bytes out(net::kMaxParityDatagram);
  std::vector<uint32_t> checks(f.checks.size());
  for (auto _ : state) {
    const auto cut = net::FramePacketizer::Create(f.block, net::kHeaderSize, f.length);
    // The checksums are computed again here rather than taken from f.checks, so the measured time
    // includes them; the number of groups comes from the setup.
    for (size_t k = 0; k < cut->Count(); ++k) checks[k] = net::Crc32(cut->Parts(k).slice);
    const uint32_t check = net::Crc32(std::span(f.block).subspan(net::kHeaderSize));
    for (size_t g = 0; g < f.parity.size(); ++g) {
      benchmark::DoNotOptimize(net::WriteParityDatagram(out, f.block, net::kHeaderSize, f.length,
                                                        f.parity.size(), g, checks, check));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.length));
}
BENCHMARK(BM_WriteParity)->Arg(4000)->Arg(10000)->Arg(60000);

void BM_RebuildOneLoss(benchmark::State& state) {
  const Frame f = MakeFrame(static_cast<size_t>(state.range(0)));
  Bytes buf(net::kBufferSize);
  state::RepairState repair;
  // Once SkipWithError is called, the range-based loop below runs no iterations, so the rebuild is
  // not reached without its memory.
  if (!net::AllocateRepair(repair)) state.SkipWithError("no memory");
  for (auto _ : state) {
    int32_t bytes = 0, last = 6, assembling = 0;
    net::FrameAssembler assembler(buf, bytes, last, assembling, 16);
    net::FrameRepair frames(repair);
    for (const Bytes& p : f.parity) {
      frames.TakeParity(net::ParseRepairDatagram(p).parity, p);
    }
    // Starting at 1 leaves out datagram 0, which is the loss to be rebuilt. The parity has all
    // been handed over before the first piece.
    for (size_t k = 1; k < f.pieces.size(); ++k) {
      const auto view = net::ParseDatagram(f.pieces[k]);
      // Read before Insert, because the assembler works on bytes: NotePiece needs the count as it
      // stood ahead of this piece, not after it.
      const uint32_t at = static_cast<uint32_t>(bytes);
      (void)assembler.Insert(*view);
      frames.NotePiece(view->sequence, at, view->payload);
    }
    const auto rebuilt = frames.Rebuild(7, assembler.Frame());
    benchmark::DoNotOptimize(rebuilt);
    // The slots are emptied so that the next iteration, which reuses sequence number 7, does not
    // find this one's parity. The reset lies inside the timed loop and counts towards the result.
    repair.slots.assign(net::kParitySlots, {});
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.length));
}
BENCHMARK(BM_RebuildOneLoss)->Arg(4000)->Arg(10000)->Arg(60000);

}  // namespace

BENCHMARK_MAIN();
