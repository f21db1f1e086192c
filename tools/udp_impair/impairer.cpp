/*
 * Decides the fate of each arriving datagram in a fixed order: loss, truncation, bit flip, delay,
 * then duplication and holding back. Arrive passes what goes out now to Emit, which also counts
 * down the held datagrams and lets go of those whose count is used up; Release empties the rest.
 * All of them number their output from order_, so datagrams due at the same time keep a definite
 * order.
 */
#include "tools/udp_impair/impairer.h"

#include <algorithm>

namespace faults {

const char* EventName(EventKind kind) {
  switch (kind) {
    case EventKind::kLost:
      return "lost";
    case EventKind::kDuplicated:
      return "duplicated";
    case EventKind::kReordered:
      return "reordered";
    case EventKind::kTruncated:
      return "truncated";
    case EventKind::kFlipped:
      return "flipped";
  }
  return "?";
}

Impairer::Impairer(const Impairments& impairments, uint64_t seed)
    : impair_(impairments), random_(seed) {
  // Bursts of N begun with chance q at each datagram outside one lose N·q / (N·q + 1) of
  // all datagrams; q = P / (N·(1 − P)) makes that P.
  const double n = impair_.burst;
  // A loss of 1 is set apart because the divisor would be 0.
  burstStart_ = impair_.loss >= 1 ? 1.0 : impair_.loss / (n * (1 - impair_.loss));
}

double Impairer::Uniform() {
  // The top 53 bits scaled by 2^-53 fit a double exactly and stay below 1, so with "<" a
  // probability of 1 always hits and 0 never does.
  return static_cast<double>(random_() >> 11) * 0x1.0p-53;
}

void Impairer::Emit(std::vector<uint8_t> bytes, int64_t dueUs, std::vector<Outgoing>* out) {
  out->push_back({std::move(bytes), dueUs, order_++});
  // A datagram going out moves every held one a step nearer its release, in hold order.
  for (auto it = held_.begin(); it != held_.end();) {
    // A depth of 3 is used up by the third Emit after holding. Released datagrams are appended
    // directly and do not count down the others.
    if (--it->toPass == 0) {
      // Never due before the datagram that released it; at equal times the higher order puts it
      // behind.
      it->datagram.dueUs = std::max(it->datagram.dueUs, dueUs);
      it->datagram.order = order_++;
      out->push_back(std::move(it->datagram));
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
}

void Impairer::Arrive(std::span<const uint8_t> bytes, int64_t nowUs, std::vector<Outgoing>* out) {
  const uint64_t index = counts_.received++;
  counts_.bytesReceived += bytes.size();
  // Always the same draws, in the same order.
  const double uLoss = Uniform();
  const double uTruncate = Uniform();
  const double uFlip = Uniform();
  const double uDup = Uniform();
  const double uReorder = Uniform();
  const uint64_t rLength = random_();
  const uint64_t rBit = random_();
  const uint64_t rJitter = random_();

  auto note = [&](EventKind kind) { events_.push_back({nowUs, kind, index, bytes.size()}); };

  bool lost = false;
  if (burstLeft_ > 0) {
    --burstLeft_;
    lost = true;
  } else if (impair_.loss > 0 && uLoss < burstStart_) {
    // The first loss is this datagram: a burst of 3 leaves 2, lost above whatever uLoss says.
    burstLeft_ = impair_.burst - 1;
    ++counts_.bursts;
    lost = true;
  }
  if (lost) {
    ++counts_.lost;
    note(EventKind::kLost);
    return;
  }

  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  if (!data.empty() && uTruncate < impair_.truncate) {
    // The remainder is below the size, so the result is always shorter; if it is empty, the flip
    // is skipped.
    data.resize(rLength % data.size());
    ++counts_.truncated;
    note(EventKind::kTruncated);
  }
  if (!data.empty() && uFlip < impair_.flip) {
    const uint64_t bit = rBit % (data.size() * 8);
    // Bits count from the top of each byte: bit 10 is in byte 1 with mask 0x20.
    data[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
    ++counts_.flipped;
    note(EventKind::kFlipped);
  }

  int64_t delayUs = static_cast<int64_t>(impair_.delayMs) * 1000;
  if (impair_.jitterMs > 0) {
    // A jitter of 5 gives a span of 11, so 0 to 10 less 5 is -5 to 5 ms.
    const int64_t span = 2 * static_cast<int64_t>(impair_.jitterMs) + 1;
    delayUs += (static_cast<int64_t>(rJitter % static_cast<uint64_t>(span)) -
                static_cast<int64_t>(impair_.jitterMs)) *
               1000;
  }
  delayUs = std::max<int64_t>(delayUs, 0);
  if (delayUs > 0) ++counts_.delayed;
  const int64_t due = nowUs + delayUs;

  const bool dup = uDup < impair_.dup;
  if (uReorder < impair_.reorder) {
    ++counts_.reordered;
    note(EventKind::kReordered);
    if (dup) {
      // The copy is held with the original: both go out together, late.
      ++counts_.duplicated;
      note(EventKind::kDuplicated);
      // Same depth as the original, so one Emit releases both. The order 0 is replaced on release.
      held_.push_back({{data, due, 0}, impair_.depth});
    }
    held_.push_back({{std::move(data), due, 0}, impair_.depth});
    return;
  }
  if (dup) {
    ++counts_.duplicated;
    note(EventKind::kDuplicated);
    Emit(data, due, out);
  }
  Emit(std::move(data), due, out);
}

void Impairer::Release(int64_t nowUs, std::vector<Outgoing>* out) {
  for (auto& h : held_) {
    // A datagram whose delay has not yet passed keeps its later time.
    h.datagram.dueUs = std::max(h.datagram.dueUs, nowUs);
    h.datagram.order = order_++;
    out->push_back(std::move(h.datagram));
  }
  held_.clear();
}

}  // namespace faults
