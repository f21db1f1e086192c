/*
 * Turns received datagrams back into frames, then into barcode values. GroupFrames appends each
 * payload to the frame last opened and collects broken rules as text instead of stopping, so one
 * run can report several. DecodeBarcodes feeds those payloads, in the same order, through a single
 * decoder session.
 */
#include "tests/capture/stream_check.h"

#include <sstream>

#include "codec/testing/test_sequence.h"
#include "platform/vfw/barcode.h"

namespace capture::test {
namespace {

uint32_t Be32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift, as a byte of 0x80 or more shifted by 24
  // would overflow an int. Bytes 00 00 03 20 give 800.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

std::vector<ReceivedFrame> GroupFrames(const std::vector<Datagram>& datagrams,
                                       std::vector<std::string>& faults) {
  std::vector<ReceivedFrame> frames;
  auto fault = [&](size_t i, const std::string& what) {
    std::ostringstream s;
    s << "datagram " << i << ": " << what;
    faults.push_back(s.str());
  };
  for (size_t i = 0; i < datagrams.size(); ++i) {
    const Datagram& d = datagrams[i];
    if (d.size() < 12) {
      fault(i, "shorter than a header");
      continue;
    }
    // Parity and key-frame requests: a receiver that keeps to the datagram format drops them
    // for their extension bit, and so does this one.
    if ((d[0] & 0xF0) == 0x90) continue;
    const size_t cc = d[0] & 0x0F;
    // 0x80 puts the payload at offset 12, 0x84 at 12 + 4 * 4 = 28, behind the name block. Another
    // count is a fault, yet its datagram is still grouped with the offset it implies.
    const size_t prefix = 12 + 4 * cc;
    if ((d[0] & 0xF0) != 0x80 || (cc != 0 && cc != 4)) fault(i, "byte 0 is not 0x80 or 0x84");
    if ((d[1] & 0x7F) != 33) fault(i, "payload type is not 33");
    if (d.size() <= prefix) {
      fault(i, "no payload");
      continue;
    }
    if (d.size() - prefix > 800) fault(i, "more than 800 payload bytes");
    const uint16_t seq = static_cast<uint16_t>((d[2] << 8) | d[3]);
    const uint32_t ts = Be32(&d[4]);
    const uint32_t length = Be32(&d[8]);
    const bool marker = (d[1] & 0x80) != 0;
    std::string name;
    if (cc == 4) name.assign(reinterpret_cast<const char*>(&d[12]), 16);

    // Compared with the last frame only: sequences 7, 8, 7 make three frames, so a late datagram
    // shows up as a frame of its own.
    if (frames.empty() || frames.back().sequence != seq) {
      ReceivedFrame f;
      f.sequence = seq;
      f.timestamp = ts;
      f.marker = marker;
      f.byte0 = d[0];
      f.lengthWord = length;
      f.nameBlock = name;
      frames.push_back(std::move(f));
    } else {
      const ReceivedFrame& f = frames.back();
      if (f.timestamp != ts) fault(i, "timestamp differs inside a frame");
      if (f.marker != marker) fault(i, "marker differs inside a frame");
      if (f.lengthWord != length) fault(i, "length word differs inside a frame");
      if (f.nameBlock != name || f.byte0 != d[0]) fault(i, "name block differs inside a frame");
    }
    ReceivedFrame& f = frames.back();
    f.payload.insert(f.payload.end(), d.begin() + static_cast<ptrdiff_t>(prefix), d.end());
    ++f.datagrams;
  }
  for (size_t k = 0; k < frames.size(); ++k) {
    // Known only once all datagrams are in: a 1000-byte frame that lost its second datagram holds
    // 800 bytes against a length word of 1000.
    if (frames[k].payload.size() != frames[k].lengthWord) {
      std::ostringstream s;
      s << "frame " << k << " (sequence " << frames[k].sequence << "): payloads "
        << frames[k].payload.size() << " bytes, length word " << frames[k].lengthWord;
      faults.push_back(s.str());
    }
  }
  return frames;
}

std::vector<std::optional<uint32_t>> DecodeBarcodes(const std::vector<ReceivedFrame>& frames,
                                                    int width, int height) {
  std::vector<std::optional<uint32_t>> codes;
  codec::testing::DecoderSession decoder;
  // An empty result here differs in size from a non-empty input, which lets a caller tell it from
  // unreadable pictures.
  if (!decoder.Create(width, height)) return codes;
  bool started = false;
  for (const ReceivedFrame& f : frames) {
    started = started || f.marker;
    if (!started || !decoder.Decode(f.payload)) {
      // The empty entry keeps codes[i] in step with frames[i]. Frames before the first marker
      // never reach the decoder.
      codes.push_back(std::nullopt);
      continue;
    }
    codes.push_back(platform::ReadBarcode(decoder.image, width, height));
  }
  return codes;
}

}  // namespace capture::test
