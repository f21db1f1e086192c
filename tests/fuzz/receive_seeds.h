// The seed corpus of the receive fuzz target (receive_fuzz.h): real QCIF streams of the
// codec's test sequence, encoded and cut as the sender does it (encoded_stream.h), as they
// arrive whole, with a datagram lost, duplicated or out of order, frames swapped, damaged
// bytes inside a key and a delta frame, keep-alive packets between frames, across the wrap of
// the sequence number, joined in the middle; a CIF stream the QCIF decoder refuses; and the
// same stream into each draw target and with the video-out size changed under the decoder;
// and frames of one datagram as long as the reassembly buffer allows, and a little longer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tests/fuzz/seed_corpus.h"

namespace net::fuzz {

// A seed and the pictures the receive target decodes from it (drawn, or not shown for want
// of a window); none given where damaged or reordered bytes leave that to the decoder.
struct ReceiveSeed {
  Seed seed;
  std::optional<size_t> pictures;
};

// Empty when the encoder cannot be created or makes a stream of another shape.
std::vector<ReceiveSeed> BuildReceiveSeedCorpus();

bool WriteReceiveSeedCorpus(const std::string& dir);

}  // namespace net::fuzz
