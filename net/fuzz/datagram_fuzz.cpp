/*
 * Replays one fuzz input through ValidateDatagram and a single FrameAssembler and holds each step
 * against the rules stated here. The assembler works directly on the counters in State, so
 * CheckAssembly compares a copy taken before Insert with the live values after it. A rejected
 * datagram is only counted and does not reach the assembler. A broken rule aborts the process,
 * which a fuzzer records as a crash.
 */
#include "net/fuzz/datagram_fuzz.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "net/wire_format.h"

namespace net::fuzz {

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "datagram fuzz: invariant broken: %s\n", what);
  std::abort();
}

void Check(bool holds, const char* what) {
  if (!holds) Broken(what);
}

struct State {
  int32_t bytes = 0;
  int32_t lastSeq = 0;
  int32_t assemblingSeq = 0;
  uint32_t count() const { return static_cast<uint32_t>(bytes); }
  bool operator==(const State&) const = default;
};

void CheckValidation(std::span<const uint8_t> datagram, const Validation& v) {
  if (!v.accepted()) return;
  Check(datagram.size() >= kSmallestDatagram && datagram.size() <= kBufferSize, "accepted size");
  Check(kHeaderSize + 4u * v.view.csrcCount + v.view.payload.size() == datagram.size(),
        "payload length");
  // The length sum alone would accept a payload of the right size at the wrong place; this pins
  // its end, and so its start.
  Check(v.view.payload.data() + v.view.payload.size() == datagram.data() + datagram.size(),
        "payload ends with the datagram");
}

void CheckAssembly(const DatagramView& d, Outcome outcome, const State& before, const State& after,
                   size_t bufferSize) {
  // The input sets the starting count, which may already exceed the buffer (500 in a buffer of
  // 13), so a count too large is tolerated only when the step changed nothing.
  Check(after.count() <= bufferSize || after == before, "count within the buffer");
  switch (outcome) {
    case Outcome::kDropped:
      Check(after == before ||
                (before.count() >= kReassemblyCeiling && after.bytes == 0 &&
                 after.lastSeq == before.lastSeq && after.assemblingSeq == before.assemblingSeq),
            "a drop changes nothing but the ceiling reset");
      break;
    case Outcome::kKept:
      Check(after.assemblingSeq == d.sequence && after.count() != d.lengthWord, "kept");
      Check(after.lastSeq == before.lastSeq, "kept leaves nLastSeq");
      break;
    case Outcome::kFrameDiscarded:
      Check(after.count() == d.lengthWord && after.lastSeq == 0 && !d.marker, "discarded");
      break;
    case Outcome::kFrameComplete:
      Check(after.count() == d.lengthWord && after.lastSeq == d.sequence, "complete");
      // A lastSeq of 0 stands for not synchronised, so completing frame 0 leaves a state in which
      // the next frame to complete must carry the marker.
      Check(before.lastSeq != 0 || d.marker, "complete only when synchronised or key");
      break;
  }
}

}  // namespace

FuzzStats RunDatagramFuzzInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  uint8_t head[kStateBytes] = {};
  for (size_t i = 0; i < kStateBytes && i < in.size(); ++i) head[i] = in[i];
  in = in.subspan(std::min(kStateBytes, in.size()));

  const size_t bufferSize = kBufferSizes[head[0] % kBufferSizes.size()];
  // Exactly sized heap blocks, so that a sanitizer sees any access past them.
  auto frame = std::make_unique<uint8_t[]>(bufferSize);
  State state;
  state.lastSeq = head[1] << 8 | head[2];
  state.assemblingSeq = head[3] << 8 | head[4];
  state.bytes = head[5] << 16 | head[6] << 8 | head[7];

  FuzzStats stats;
  FrameAssembler assembler({frame.get(), bufferSize}, state.bytes, state.lastSeq,
                           state.assemblingSeq);
  while (!in.empty()) {
    size_t length = in.size();
    if (in.size() >= 2) {
      // A declared length beyond the input is cut to what is left: 00 05 AA BB gives a datagram of
      // 2 bytes. A lone last byte becomes a datagram itself, so each pass consumes something and
      // the loop ends.
      length = std::min<size_t>(static_cast<size_t>(in[0] << 8 | in[1]), in.size() - 2);
      in = in.subspan(2);
    }
    auto datagram = std::make_unique<uint8_t[]>(length);
    std::copy_n(in.begin(), length, datagram.get());
    in = in.subspan(length);
    const std::span<const uint8_t> bytes(datagram.get(), length);

    const Validation v = ValidateDatagram(bytes);
    CheckValidation(bytes, v);
    // Accepted datagrams are counted here too, under their own reason, so the entries add up to
    // the datagrams read.
    ++stats.drops[static_cast<size_t>(v.reason)];
    if (!v.accepted()) continue;

    const State before = state;
    const Outcome outcome = assembler.Insert(v.view);
    CheckAssembly(v.view, outcome, before, state, bufferSize);
    ++stats.outcomes[static_cast<size_t>(outcome)];
    Check(assembler.Frame().size() <= bufferSize, "frame view within the buffer");
  }
  return stats;
}

}  // namespace net::fuzz
