// The decoder operations: one decoder per receiving control, created by RecvVideo, used on
// every reassembled frame, destroyed by StopRecv, all on the control's window thread.
//
// m_decCreate.handle points to a decoder instance of this adapter (the library's handle, the
// picture size it was created with and the planes it decodes into); it is null while there
// is no decoder.
//
// A frame is decoded into the decoder's own 4:2:0 planes (DecodeToPlanes), which a caller may
// draw from directly (DecodedPlanes); DecodeFrame also converts them into a caller's 24-bit
// bottom-up picture, the form the receiver draws today.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "codec/decode_result.h"
#include "codec/planar_picture.h"
#include "state/codec_records.h"

namespace codec {

// Writes the size into decCreate (on every call) and creates a decoder of exactly that size
// unless one exists (then true, nothing created). False on failure, with *result the
// CodecResult; the handle then stays null.
[[nodiscard]] bool CreateDecoder(DecoderCreateRecord& decCreate, int32_t nVideoOutWidth,
                                 int32_t nVideoOutHeight, CodecResult* result = nullptr);

// Decodes the frame of `nBytesAssembled` bytes at the start of `frameBuf` into the decoder's
// own planes; DecodedPlanes then shows the picture.
//
// Preconditions checked (undecodable with code 2, nothing decoded): at least
// kDecoderReadAheadBytes zero bytes follow the frame inside frameBuf (the library reads past
// the end); the video-out size equals the decoder's. A frame whose video-object-layer header
// gives another picture size is kOtherSize, and the library never sees it; a frame the header
// check refuses, or whose picture does not end with it, is kUndecodable. A frame that is not
// decoded leaves the last picture as it was.
DecodeResult DecodeToPlanes(const DecoderCreateRecord& decCreate, std::span<const uint8_t> frameBuf,
                            int32_t nBytesAssembled, int32_t nVideoOutWidth,
                            int32_t nVideoOutHeight);

// The last picture decoded, in the decoder's planes (rows of exactly width and (width + 1) / 2
// bytes); nullopt when there is no decoder or it has decoded nothing yet. Valid until the next
// decode or DestroyDecoder.
std::optional<PlanarPicture> DecodedPlanes(const DecoderCreateRecord& decCreate);

// DecodeToPlanes, then the picture converted into `decodedImage` as a 24-bit bottom-up picture,
// rows of nVideoOutWidth x 3 bytes. Fills decFrame as the call it stands for: bitstream,
// length (out: what the library says it consumed, 0 when it was not called; not to be
// trusted), image, stride and colour format.
//
// Also undecodable with code 2, nothing decoded: decodedImage cannot hold the picture. Nothing
// is written into decodedImage unless a picture was decoded.
DecodeResult DecodeFrame(const DecoderCreateRecord& decCreate, DecodeFrameRecord& decFrame,
                         std::span<const uint8_t> frameBuf, int32_t nBytesAssembled,
                         std::span<uint8_t> decodedImage, int32_t nVideoOutWidth,
                         int32_t nVideoOutHeight);

// Destroys the decoder if there is one and nulls the handle.
void DestroyDecoder(DecoderCreateRecord& decCreate);

}  // namespace codec
