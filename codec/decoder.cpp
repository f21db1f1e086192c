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
#include "codec/vol_header.h"
#include "codec/xvid_mapping.h"

namespace codec {
namespace {

// The adapter's decoder instance behind decCreate.handle. The size is kept here because
// CreateDecoder rewrites the record's width and height even when a decoder exists.
//
// The library writes each picture as planar 4:2:0 into `planes`, allocated with the decoder,
// and ConvertToBottomUpBgr24 turns that into the caller's picture: the library's own BGR
// output costs as much again as the decoding.
struct DecoderInstance {
  void* library_handle = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> planes;

  int32_t ChromaWidth() const { return (width + 1) / 2; }
  size_t LumaBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
  size_t ChromaBytes() const {
    return static_cast<size_t>(ChromaWidth()) * static_cast<size_t>((height + 1) / 2);
  }
  PlanarPicture Picture() const {
    const uint8_t* y = planes.data();
    return {y,     y + LumaBytes(), y + LumaBytes() + ChromaBytes(),
            width, ChromaWidth(),   ChromaWidth()};
  }
  // Points the library's output at the planes.
  void AimOutput(xvid_image_t& output) const {
    const PlanarPicture p = Picture();
    output = {};
    output.csp = XVID_CSP_PLANAR;
    output.plane[0] = const_cast<uint8_t*>(p.y);
    output.plane[1] = const_cast<uint8_t*>(p.u);
    output.plane[2] = const_cast<uint8_t*>(p.v);
    output.stride[0] = p.strideY;
    output.stride[1] = p.strideU;
    output.stride[2] = p.strideV;
  }
  Mpeg4HeaderCheck headers;  // what the library would take on trust is refused first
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
  std::unique_ptr<DecoderInstance> dec(new (std::nothrow) DecoderInstance);
  if (!dec) return Fail(result, kCodecOutOfMemory);
  dec->width = nVideoOutWidth;
  dec->height = nVideoOutHeight;
  try {
    dec->planes.assign(dec->LumaBytes() + 2 * dec->ChromaBytes(), 0);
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

bool DecodeFrame(const DecoderCreateRecord& decCreate, DecodeFrameRecord& decFrame,
                 std::span<const uint8_t> frameBuf, int32_t nBytesAssembled,
                 std::span<uint8_t> decodedImage, int32_t nVideoOutWidth, int32_t nVideoOutHeight,
                 CodecResult* result) {
  auto* dec = static_cast<DecoderInstance*>(decCreate.handle);
  if (!dec) return Fail(result, kCodecFailure);

  decFrame.bitstream = const_cast<uint8_t*>(frameBuf.data());  // read only by the library
  decFrame.length = nBytesAssembled;
  decFrame.image = decodedImage.data();
  decFrame.stride = nVideoOutWidth;
  decFrame.colorspace = kColorspaceDecodeBgr24;

  if (nBytesAssembled <= 0 || frameBuf.size() < kDecoderReadAheadBytes ||
      static_cast<size_t>(nBytesAssembled) > frameBuf.size() - kDecoderReadAheadBytes) {
    return Fail(result, kCodecBadArgument);
  }
  const auto frame = frameBuf.first(static_cast<size_t>(nBytesAssembled));
  const auto read_ahead = frameBuf.subspan(frame.size(), kDecoderReadAheadBytes);
  if (std::any_of(read_ahead.begin(), read_ahead.end(), [](uint8_t b) { return b != 0; })) {
    return Fail(result, kCodecBadArgument);
  }
  // The picture is drawn with the video-out size of this moment: it must be the decoder's.
  if (nVideoOutWidth != dec->width || nVideoOutHeight != dec->height ||
      decodedImage.size() < PictureBytes24(dec->width, dec->height)) {
    return Fail(result, kCodecBadArgument);
  }
  // The library reports a stream of another size as nothing at all and then decodes the
  // pictures as garbage of its own size: refuse the frame before the library sees it.
  const VolScan vols = ScanVolHeaders(frame);
  if (vols.count > 0 &&
      (!vols.info || vols.info->width != dec->width || vols.info->height != dec->height)) {
    return Fail(result, kCodecFailure);
  }
  if (dec->headers.Check(frame) != HeaderRefusal::kNone) return Fail(result, kCodecFailure);

  std::optional<xvid_dec_frame_t> call = MapDecodeFrame(decFrame);
  if (!call) return Fail(result, kCodecBadArgument);
  dec->AimOutput(call->output);
  auto* const start = static_cast<uint8_t*>(call->bitstream);
  int32_t offset = 0;
  for (int i = 0; i < kMaxDecodeCalls && offset < nBytesAssembled; ++i) {
    call->bitstream = start + offset;
    call->length = nBytesAssembled - offset;
    xvid_dec_stats_t stats = MakeDecodeStats();
    const int r = Library().decore(dec->library_handle, XVID_DEC_DECODE, &*call, &stats);
    if (r < 0) return Fail(result, MapLibraryError(r));
    if (stats.type == XVID_TYPE_VOL &&
        (stats.data.vol.width != dec->width || stats.data.vol.height != dec->height)) {
      return Fail(result, kCodecFailure);
    }
    // The consumed count is not trusted: it can lie far beyond the input.
    if (r <= call->length) offset += r;
    if (stats.type > 0) {  // a picture: I, P, B, S, or a not-coded VOP
      decFrame.length = offset;
      // A whole frame is read to its end but for the stuffing byte; a picture that ends
      // elsewhere was decoded from damaged bytes (datagrams doubled, reordered, flipped),
      // and drawing it, or predicting from it, would show the damage.
      if (nBytesAssembled - offset > kMostUnreadBytes) return Fail(result, kCodecFailure);
      if (!ConvertToBottomUpBgr24(dec->Picture(), dec->width, dec->height, decodedImage)) {
        return Fail(result, kCodecFailure);
      }
      if (result) *result = kCodecOk;
      return true;
    }
    if (r <= 0 || r > call->length) break;
  }
  decFrame.length = offset;
  return Fail(result, kCodecFailure);
}

void DestroyDecoder(DecoderCreateRecord& decCreate) {
  auto* dec = static_cast<DecoderInstance*>(decCreate.handle);
  if (!dec) return;
  Library().decore(dec->library_handle, XVID_DEC_DESTROY, nullptr, nullptr);
  delete dec;
  decCreate.handle = nullptr;
}

}  // namespace codec
