#include "net/repair_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "net/byte_io.h"

namespace net {
namespace {

// The extension's body (after the 4 bytes of its header) and what follows it, or nothing
// when the datagram is no well-formed extension datagram of ours.
struct Extension {
  std::span<const uint8_t> header;  // the 12 fixed bytes
  std::span<const uint8_t> body;
  std::span<const uint8_t> payload;
};

std::optional<Extension> FindExtension(std::span<const uint8_t> d) {
  if (d.size() < kHeaderSize || d.size() > kBufferSize) return std::nullopt;
  const uint8_t b0 = d[0];
  if ((b0 & 0xC0) != 0x80 || (b0 & 0x20) != 0 || (b0 & kExtensionBit) == 0) return std::nullopt;
  if ((d[1] & 0x7F) != kPayloadType) return std::nullopt;
  const size_t at = kHeaderSize + 4u * (b0 & 0x0F);
  if (d.size() < at + kExtensionHeaderSize) return std::nullopt;
  std::span<const uint8_t> in = d.subspan(at);
  if (TakeU16BE(in) != kExtensionProfile) return std::nullopt;
  const size_t bodyBytes = 4u * TakeU16BE(in);
  if (bodyBytes == 0 || in.size() < bodyBytes) return std::nullopt;
  return Extension{d.first(kHeaderSize), in.first(bodyBytes), in.subspan(bodyBytes)};
}

size_t PaddedToWords(size_t n) {
  return (n + 3) / 4 * 4;
}

std::optional<ParityView> ReadParity(const Extension& e) {
  if (e.body.size() < kParityFixedBody) return std::nullopt;
  ParityView p;
  std::span<const uint8_t> h = e.header.subspan(1);
  p.marker = (TakeU8(h) & kMarkerBit) != 0;
  p.sequence = TakeU16BE(h);
  p.timestamp = TakeU32BE(h);
  p.lengthWord = TakeU32BE(h);
  std::span<const uint8_t> in = e.body.subspan(1);
  p.groups = TakeU8(in);
  p.group = TakeU8(in);
  TakeU8(in);
  p.pieces = TakeU16BE(in);
  TakeU16BE(in);
  p.frameCheck = TakeU32BE(in);
  if (p.groups == 0 || p.groups > kMaxParityGroups || p.group >= p.groups) return std::nullopt;
  if (p.pieces == 0 || p.pieces > kMaxFramePieces || p.groups > p.pieces) return std::nullopt;
  if (p.lengthWord < p.pieces || p.lengthWord > size_t{p.pieces} * kPayloadLimit) {
    return std::nullopt;
  }
  const size_t count = GroupPieceCount(p.pieces, p.groups, p.group);
  if (count == 0 || count > kMaxGroupPieces ||
      e.body.size() != PaddedToWords(kParityFixedBody + count * kParityEntrySize)) {
    return std::nullopt;
  }
  p.entries = in.first(count * kParityEntrySize);
  p.payload = e.payload;
  size_t longest = 0;
  for (size_t k = 0; k < count; ++k) {
    const size_t length = p.Entry(k).length;
    if (length == 0 || length > kPayloadLimit) return std::nullopt;
    longest = std::max(longest, length);
  }
  if (p.payload.size() != longest) return std::nullopt;
  return p;
}

}  // namespace

size_t ParityGroupCount(size_t pieces, int overheadPercent) {
  if (pieces == 0 || overheadPercent <= 0) return 0;
  size_t groups = (pieces * static_cast<size_t>(overheadPercent) + 50) / 100;
  groups = std::max(groups, (pieces + kMaxGroupPieces - 1) / kMaxGroupPieces);
  return std::clamp<size_t>(groups, 1, std::min(pieces, kMaxParityGroups));
}

PieceEntry ParityView::Entry(size_t k) const {
  std::span<const uint8_t> in = entries.subspan(k * kParityEntrySize, kParityEntrySize);
  PieceEntry e;
  e.length = TakeU16BE(in);
  e.check = TakeU32BE(in);
  return e;
}

RepairDatagram ParseRepairDatagram(std::span<const uint8_t> datagram) {
  RepairDatagram r;
  const auto e = FindExtension(datagram);
  if (!e) return r;
  if (e->body[0] == kKindParity) {
    if (const auto p = ReadParity(*e)) {
      r.kind = RepairKind::kParity;
      r.parity = *p;
    }
  } else if (e->body[0] == kKindKeyFrameRequest && e->body.size() >= 4 && e->payload.empty()) {
    std::span<const uint8_t> h = e->header.subspan(2);
    r.request.sequence = TakeU16BE(h);
    std::span<const uint8_t> in = e->body.subspan(2);
    r.request.number = TakeU16BE(in);
    r.kind = RepairKind::kKeyFrameRequest;
  }
  return r;
}

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc) {
  // zlib takes a length of 32 bits; a datagram's frame never comes near it.
  return static_cast<uint32_t>(
      crc32(crc, bytes.data(), static_cast<uInt>(std::min<size_t>(bytes.size(), 0xFFFFFFFFu))));
}

size_t WriteParityDatagram(std::span<uint8_t> out, std::span<const uint8_t> block,
                           size_t prefixLength, size_t frameLength, size_t groups, size_t g,
                           std::span<const uint32_t> pieceChecks, uint32_t frameCheck) {
  const size_t n = (frameLength + kPayloadLimit - 1) / kPayloadLimit;
  if (prefixLength != kHeaderSize && prefixLength != kHeaderSize + kNameBlockSize) return 0;
  if (block.size() < prefixLength || block.size() - prefixLength < frameLength) return 0;
  if (n == 0 || groups == 0 || groups > kMaxParityGroups || groups > n || g >= groups ||
      pieceChecks.size() < n) {
    return 0;
  }
  const size_t count = GroupPieceCount(n, groups, g);
  if (count > kMaxGroupPieces) return 0;
  const std::span<const uint8_t> frame = block.subspan(prefixLength, frameLength);
  const auto pieceLength = [&](size_t i) {
    return std::min(kPayloadLimit, frameLength - i * kPayloadLimit);
  };
  const size_t longest = pieceLength(g);  // the group's first piece is never the shorter last
  const size_t body = PaddedToWords(kParityFixedBody + count * kParityEntrySize);
  const size_t total = prefixLength + kExtensionHeaderSize + body + longest;
  if (out.size() < total) return 0;

  std::copy_n(block.begin(), prefixLength, out.begin());
  out[0] |= kExtensionBit;
  std::span<uint8_t> w = out.subspan(prefixLength);
  PutU16BE(w, kExtensionProfile);
  PutU16BE(w, static_cast<uint16_t>(body / 4));
  PutU8(w, kKindParity);
  PutU8(w, static_cast<uint8_t>(groups));
  PutU8(w, static_cast<uint8_t>(g));
  PutU8(w, 0);
  PutU16BE(w, static_cast<uint16_t>(n));
  PutU16BE(w, 0);
  PutU32BE(w, frameCheck);
  for (size_t i = g; i < n; i += groups) {
    PutU16BE(w, static_cast<uint16_t>(pieceLength(i)));
    PutU32BE(w, pieceChecks[i]);
  }
  const size_t padding = body - kParityFixedBody - count * kParityEntrySize;
  std::fill_n(w.begin(), padding, uint8_t{0});
  w = w.subspan(padding);

  std::span<uint8_t> parity = w.first(longest);
  std::fill(parity.begin(), parity.end(), uint8_t{0});
  for (size_t i = g; i < n; i += groups) {
    const std::span<const uint8_t> piece = frame.subspan(i * kPayloadLimit, pieceLength(i));
    for (size_t b = 0; b < piece.size(); ++b) parity[b] ^= piece[b];
  }
  return total;
}

size_t WriteKeyFrameRequest(std::span<uint8_t> out, uint16_t sequence, uint16_t number) {
  if (out.size() < kKeyFrameRequestSize) return 0;
  std::span<uint8_t> w = out;
  PutU8(w, kVersionByte | kExtensionBit);
  PutU8(w, kMarkerBit | kPayloadType);
  PutU16BE(w, sequence);
  PutU32BE(w, 0);
  PutU32BE(w, 0);
  PutU16BE(w, kExtensionProfile);
  PutU16BE(w, 1);
  PutU8(w, kKindKeyFrameRequest);
  PutU8(w, 0);
  PutU16BE(w, number);
  return kKeyFrameRequestSize;
}

}  // namespace net
