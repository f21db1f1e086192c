/*
 * Replays packets through validation and then through an assembler built on the state of the
 * packet's destination address and port. Frames are numbered in the order they start, across all
 * receivers, and three vectors run parallel to replay.frames by that number. How a frame ended is
 * known only from later datagrams, so two closing passes settle the ends and then carry a dropped
 * frame's reason back to its datagrams.
 */
#include "tests/tools/receiver_replay.h"

#include <map>
#include <utility>

#include "net/datagram_parser.h"
#include "net/frame_assembler.h"
#include "net/wire_format.h"

namespace tools::test {
namespace {

// One receiving socket's state: its control's buffer and count, and the sequence values.
struct Receiver {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(net::kBufferSize);
  int32_t assembled = 0;
  int32_t lastSeq = 0;
  int32_t assemblingSeq = 0;
  // Stays set after the frame is whole; a datagram of another sequence, or the ceiling, ends it.
  std::optional<size_t> frame;  // the frame in the buffer
};

}  // namespace

Replay ReplayThroughReceiver(const std::vector<UdpPacket>& packets) {
  Replay replay;
  std::map<std::pair<uint32_t, uint16_t>, Receiver> receivers;
  std::vector<std::optional<net::Outcome>> completions;  // per frame, its last verdict
  std::vector<const char*> stopped;                      // per frame, why it stopped, or null
  std::vector<uint32_t> datagramsOf;                     // per frame

  for (size_t i = 0; i < packets.size(); ++i) {
    ReceivedDatagram d;
    const std::vector<uint8_t>& bytes = packets[i].payload;
    if (bytes.empty()) {
      d.read = false;
      replay.datagrams.push_back(std::move(d));
      continue;
    }
    const net::Validation v = net::ValidateDatagram(bytes);
    if (!v.accepted()) {
      d.drop = net::DropReasonName(v.reason);
      replay.datagrams.push_back(std::move(d));
      continue;
    }
    Receiver& r = receivers[{packets[i].dstIp, packets[i].dstPort}];
    // Saved before Insert, because the test below needs the sequence as it stood before this
    // datagram.
    const int32_t assemblingBefore = r.assemblingSeq;
    net::FrameAssembler assembler(r.buffer, r.assembled, r.lastSeq, r.assemblingSeq, 0);
    const net::Outcome outcome = assembler.Insert(v.view);
    d.outcome = net::OutcomeName(outcome);

    if (outcome == net::Outcome::kDropped) {
      d.drop = net::AssemblyDropName(assembler.Dropped());
      // With the index cleared, the next accepted datagram opens a new frame entry even if its
      // sequence is the same.
      if (assembler.Dropped() == net::AssemblyDrop::kCeilingReached && r.frame) {
        stopped[*r.frame] = kFrameGivenUp;
        r.frame.reset();
      }
      replay.datagrams.push_back(std::move(d));
      continue;
    }
    if (v.view.sequence != assemblingBefore && r.frame) {
      // Only a frame without a verdict had bytes to give up. The stop reason is set either way, as
      // the closing pass looks at completions first.
      if (!completions[*r.frame]) d.abandons = replay.frames[*r.frame].sequence;
      stopped[*r.frame] = kFrameAbandoned;
      r.frame.reset();
    }
    if (!r.frame) {
      r.frame = replay.frames.size();
      replay.frames.push_back({v.view.sequence, static_cast<uint32_t>(i + 1), ""});
      completions.emplace_back();
      stopped.push_back(nullptr);
      datagramsOf.push_back(0);
    }
    d.frame = r.frame;
    d.index = ++datagramsOf[*r.frame];
    // The count already includes this payload: 1600 assembled after a payload of 800 puts it at
    // offset 800.
    d.offset = static_cast<uint32_t>(r.assembled) - static_cast<uint32_t>(v.view.payload.size());
    if (outcome == net::Outcome::kFrameComplete || outcome == net::Outcome::kFrameDiscarded) {
      d.completes = true;
      completions[*r.frame] = outcome;
      const auto frame = assembler.Frame();
      d.frameBytes.assign(frame.begin(), frame.end());
    }
    replay.datagrams.push_back(std::move(d));
  }

  for (size_t f = 0; f < replay.frames.size(); ++f) {
    if (completions[f]) {
      replay.frames[f].end =
          *completions[f] == net::Outcome::kFrameComplete ? kFrameComplete : kFrameDiscarded;
    } else {
      replay.frames[f].end = stopped[f] != nullptr ? stopped[f] : kFrameInProgress;
    }
  }
  for (ReceivedDatagram& d : replay.datagrams) {
    if (!d.frame) continue;
    const std::string& end = replay.frames[*d.frame].end;
    // Overwrites nothing but accepted datagrams' empty reasons, since those dropped on arrival
    // have no frame.
    if (end == kFrameDiscarded || end == kFrameAbandoned) d.drop = end;
    if (end == kFrameGivenUp) d.drop = net::AssemblyDropName(net::AssemblyDrop::kCeilingReached);
  }
  return replay;
}

}  // namespace tools::test
