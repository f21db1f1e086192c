// What becomes of each datagram on its way through the relay: lost, cut, bit-flipped,
// doubled, held back behind later ones, delayed. Pure and deterministic: no socket, no
// clock; the same impairments, seed and arrivals give the same output, datagram for
// datagram. Every arrival draws the same count of numbers from the generator whatever is
// switched on, so adding one impairment does not move the choices of another.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "tools/udp_impair/impair_options.h"

namespace faults {

struct Counts {
  uint64_t received = 0;
  uint64_t bytesReceived = 0;
  uint64_t lost = 0;
  uint64_t bursts = 0;  // losses begun (each independent loss is a burst of one)
  uint64_t duplicated = 0;
  uint64_t reordered = 0;
  uint64_t truncated = 0;
  uint64_t flipped = 0;
  uint64_t delayed = 0;  // datagrams held for a time above 0
};

enum class EventKind { kLost, kDuplicated, kReordered, kTruncated, kFlipped };
const char* EventName(EventKind kind);

struct Event {
  int64_t atUs;
  EventKind kind;
  uint64_t index;  // the datagram's number in arrival order, from 0
  size_t length;   // its length on arrival
};

struct Outgoing {
  std::vector<uint8_t> bytes;
  int64_t dueUs;   // when it is to be sent
  uint64_t order;  // the order among datagrams due at the same time
};

class Impairer {
 public:
  Impairer(const Impairments& impairments, uint64_t seed);

  // One datagram arrives at nowUs: what is to go out because of it is appended to out, in
  // the order it is to go (a held datagram it releases comes after it).
  void Arrive(std::span<const uint8_t> bytes, int64_t nowUs, std::vector<Outgoing>* out);
  // Releases every held datagram, due at nowUs, appended in the order they were held.
  void Release(int64_t nowUs, std::vector<Outgoing>* out);
  bool Holding() const { return !held_.empty(); }

  const Counts& counts() const { return counts_; }
  const std::vector<Event>& events() const { return events_; }
  void ClearEvents() { events_.clear(); }

 private:
  struct Held {
    Outgoing datagram;
    uint32_t toPass;  // later datagrams still to go out before it
  };

  double Uniform();  // in [0, 1)
  void Emit(std::vector<uint8_t> bytes, int64_t dueUs, std::vector<Outgoing>* out);

  Impairments impair_;
  double burstStart_;  // chance that a loss begins at a datagram outside a burst
  std::mt19937_64 random_;
  uint32_t burstLeft_ = 0;
  uint64_t order_ = 0;
  std::vector<Held> held_;
  Counts counts_;
  std::vector<Event> events_;
};

}  // namespace faults
