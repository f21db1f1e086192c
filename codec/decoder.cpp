#include "codec/decoder.h"

#include <xvid.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "codec/bgr24_conversion.h"
#include "codec/library.h"
#include "codec/limits.h"
#include "codec/mpeg4_header_check.h"
#include "codec/xvid_mapping.h"

namespace codec {
namespace {

// The adapter's decoder instance behind decCreate.handle. The size is kept here because
// CreateDecoder rewrites the record's width and height even when a decoder exists.
//
// The library writes each picture as planar 4:2:0 into one of two pictures' planes,
// allocated with the decoder: the one not shown. It becomes the shown one only once a whole
// picture came out, so a frame that fails half way (a picture that does not end with its
// frame) leaves the last picture as it was. Converting from the planes with libyuv is
// cheaper than the library's own BGR output, which costs as much again as the decoding.
struct DecoderInstance {
  DecoderInstance(int32_t w, int32_t h) : width(w), height(h), headers(w, h) {}

  void* library_handle = nullptr;
  const int32_t width;
  const int32_t height;
  std::vector<uint8_t> planes;  // two pictures, each luma, U, V
  int shown = -1;               // the picture DecodedPlanes shows, 0 or 1; -1: none yet
  Mpeg4HeaderCheck headers;     // what the library would take on trust is refused first

  int32_t ChromaWidth() const { return (width + 1) / 2; }
  size_t LumaBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
  size_t ChromaBytes() const {
    return static_cast<size_t>(ChromaWidth()) * static_cast<size_t>((height + 1) / 2);
  }
  size_t PictureBytes() const { return LumaBytes() + 2 * ChromaBytes(); }

  PlanarPicture Picture(int index) const {
    const auto all = std::span<const uint8_t>(planes).subspan(
        static_cast<size_t>(index) * PictureBytes(), PictureBytes());
    return {all.first(LumaBytes()),
            all.subspan(LumaBytes(), ChromaBytes()),
            all.subspan(LumaBytes() + ChromaBytes(), ChromaBytes()),
            width,
            ChromaWidth(),
            ChromaWidth(),
            width,
            height};
  }
  // Points the library's output at picture `index`.
  void AimOutput(xvid_image_t& output, int index) {
    uint8_t* const y = planes.data() + static_cast<size_t>(index) * PictureBytes();
    output = {};
    output.csp = XVID_CSP_PLANAR;
    output.plane[0] = y;
    output.plane[1] = y + LumaBytes();
    output.plane[2] = y + LumaBytes() + ChromaBytes();
    output.stride[0] = width;
    output.stride[1] = ChromaWidth();
    output.stride[2] = ChromaWidth();
  }
};

// A frame is stream headers and one picture; the library returns after the stream headers,
// so two calls suffice. The bound only stops a library that makes no progress.
constexpr int kMaxDecodeCalls = 8;

// Bytes a whole frame may leave unread behind its picture: the library leaves the final
// stuffing byte; a little more is allowed for an encoder that pads.
constexpr int32_t kMostUnreadBytes = 2;

bool Fail(CodecResult* result, CodecResult value) {
  if (result) *result = value;
  return false;
}

DecodeResult Undecodable(CodecResult code, int32_t consumed = 0) {
  return {DecodeOutcome::kUndecodable, code, HeaderRefusal::kNone, consumed};
}

}  // namespace

bool CreateDecoder(DecoderCreateRecord& decCreate, int32_t nVideoOutWidth, int32_t nVideoOutHeight,
                   CodecResult* result) {
  decCreate.width = nVideoOutWidth;
  decCreate.height = nVideoOutHeight;
  if (decCreate.handle) {
    if (result) *result = kCodecOk;
    return true;
  }
  // Fixed, positive dimensions: created with 0 x 0 the library resizes itself to whatever
  // the stream says and writes past the picture buffer.
  if (!IsAcceptedPictureSize(nVideoOutWidth, nVideoOutHeight)) {
    return Fail(result, kCodecBadArgument);
  }
  if (!EnsureCodecLibrary()) return Fail(result, kCodecFailure);
  std::unique_ptr<DecoderInstance> dec(new (std::nothrow)
                                           DecoderInstance(nVideoOutWidth, nVideoOutHeight));
  if (!dec) return Fail(result, kCodecOutOfMemory);
  try {
    dec->planes.assign(2 * dec->PictureBytes(), 0);
  } catch (const std::bad_alloc&) {
    return Fail(result, kCodecOutOfMemory);
  }

  xvid_dec_create_t create = MapDecoderCreate(decCreate);
  const int r = Library().decore(nullptr, XVID_DEC_CREATE, &create, nullptr);
  if (r != 0 || !create.handle) {
    if (r == 0) Library().decore(create.handle, XVID_DEC_DESTROY, nullptr, nullptr);
    return Fail(result, r < 0 ? MapLibraryError(r) : kCodecFailure);
  }
  dec->library_handle = create.handle;
  decCreate.handle = dec.release();
  if (result) *result = kCodecOk;
  return true;
}

DecodeResult DecodeToPlanes(const DecoderCreateRecord& decCreate, std::span<const uint8_t> frameBuf,
                            int32_t nBytesAssembled, int32_t nVideoOutWidth,
                            int32_t nVideoOutHeight) {
  auto* dec = static_cast<DecoderInstance*>(decCreate.handle);
  if (!dec) return Undecodable(kCodecFailure);
  if (nBytesAssembled <= 0 || frameBuf.size() < kDecoderReadAheadBytes ||
      static_cast<size_t>(nBytesAssembled) > frameBuf.size() - kDecoderReadAheadBytes) {
    return Undecodable(kCodecBadArgument);
  }
  const auto frame = frameBuf.first(static_cast<size_t>(nBytesAssembled));
  const auto read_ahead = frameBuf.subspan(frame.size(), kDecoderReadAheadBytes);
  if (std::any_of(read_ahead.begin(), read_ahead.end(), [](uint8_t b) { return b != 0; })) {
    return Undecodable(kCodecBadArgument);
  }
  // The picture is drawn with the video-out size of this moment: it must be the decoder's.
  if (nVideoOutWidth != dec->width || nVideoOutHeight != dec->height) {
    return Undecodable(kCodecBadArgument);
  }
  if (const HeaderRefusal refusal = dec->headers.Check(frame); refusal != HeaderRefusal::kNone) {
    const DecodeOutcome outcome = refusal == HeaderRefusal::kPictureSize
                                      ? DecodeOutcome::kOtherSize
                                      : DecodeOutcome::kUndecodable;
    return {outcome, kCodecFailure, refusal, 0};
  }

  const int into = dec->shown == 0 ? 1 : 0;
  auto* const start = const_cast<uint8_t*>(frame.data());  // read only by the library
  xvid_dec_frame_t call = MapPlanarDecode(0, start, nBytesAssembled);
  dec->AimOutput(call.output, into);
  int32_t offset = 0;
  for (int i = 0; i < kMaxDecodeCalls && offset < nBytesAssembled; ++i) {
    call.bitstream = start + offset;
    call.length = nBytesAssembled - offset;
    xvid_dec_stats_t stats = MakeDecodeStats();
    const int r = Library().decore(dec->library_handle, XVID_DEC_DECODE, &call, &stats);
    if (r < 0) return Undecodable(MapLibraryError(r), offset);
    if (stats.type == XVID_TYPE_VOL &&
        (stats.data.vol.width != dec->width || stats.data.vol.height != dec->height)) {
      return {DecodeOutcome::kOtherSize, kCodecFailure, HeaderRefusal::kNone, offset};
    }
    // The consumed count is not trusted: it can lie far beyond the input.
    if (r <= call.length) offset += r;
    if (stats.type > 0) {  // a picture: I, P, B, S, or a not-coded VOP
      // A whole frame is read to its end but for the stuffing byte; a picture that ends
      // elsewhere was decoded from damaged bytes (datagrams doubled, reordered, flipped),
      // and drawing it, or predicting from it, would show the damage.
      if (nBytesAssembled - offset > kMostUnreadBytes) return Undecodable(kCodecFailure, offset);
      dec->shown = into;
      return {DecodeOutcome::kDecoded, kCodecOk, HeaderRefusal::kNone, offset};
    }
    if (r <= 0 || r > call.length) break;
  }
  return Undecodable(kCodecFailure, offset);
}

std::optional<PlanarPicture> DecodedPlanes(const DecoderCreateRecord& decCreate) {
  const auto* dec = static_cast<const DecoderInstance*>(decCreate.handle);
  if (!dec || dec->shown < 0) return std::nullopt;
  return dec->Picture(dec->shown);
}

DecodeResult DecodeFrame(const DecoderCreateRecord& decCreate, DecodeFrameRecord& decFrame,
                         std::span<const uint8_t> frameBuf, int32_t nBytesAssembled,
                         std::span<uint8_t> decodedImage, int32_t nVideoOutWidth,
                         int32_t nVideoOutHeight) {
  decFrame.bitstream = const_cast<uint8_t*>(frameBuf.data());  // read only by the library
  decFrame.length = nBytesAssembled;
  decFrame.image = decodedImage.data();
  decFrame.stride = nVideoOutWidth;
  decFrame.colorspace = kColorspaceDecodeBgr24;

  const auto* dec = static_cast<const DecoderInstance*>(decCreate.handle);
  if (!dec) return Undecodable(kCodecFailure);
  // Refused before decoding, so that a picture that cannot be written is not decoded either.
  if (!MapDecodeFrame(decFrame) || decodedImage.size() < PictureBytes24(dec->width, dec->height)) {
    return Undecodable(kCodecBadArgument);
  }
  const DecodeResult decoded =
      DecodeToPlanes(decCreate, frameBuf, nBytesAssembled, nVideoOutWidth, nVideoOutHeight);
  decFrame.length = decoded.consumed;
  if (!decoded) return decoded;
  if (!ConvertToBottomUpBgr24(dec->Picture(dec->shown), decodedImage)) {
    return Undecodable(kCodecFailure, decoded.consumed);
  }
  return decoded;
}

void DestroyDecoder(DecoderCreateRecord& decCreate) {
  auto* dec = static_cast<DecoderInstance*>(decCreate.handle);
  if (!dec) return;
  Library().decore(dec->library_handle, XVID_DEC_DESTROY, nullptr, nullptr);
  delete dec;
  decCreate.handle = nullptr;
}

}  // namespace codec
