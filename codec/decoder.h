// The decoder operations: one decoder per receiving control, created by RecvVideo, used on
// every reassembled frame, destroyed by StopRecv, all on the control's window thread.
//
// m_decCreate.handle points to a decoder instance of this adapter (the library's handle and
// the picture size it was created with); it is null while there is no decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "state/codec_records.h"

namespace codec {

// Writes the size into decCreate (on every call) and creates a decoder of exactly that size
// unless one exists (then true, nothing created). False on failure, with *result the
// CodecResult; the handle then stays null.
[[nodiscard]] bool CreateDecoder(DecoderCreateRecord& decCreate, int32_t nVideoOutWidth,
                                 int32_t nVideoOutHeight, CodecResult* result = nullptr);

// Decodes the frame of `nBytesAssembled` bytes at the start of `frameBuf` into
// `decodedImage` as a 24-bit bottom-up picture, rows of nVideoOutWidth x 3 bytes.
//
// Preconditions checked (failure with result 2, nothing written): at least
// kDecoderReadAheadBytes zero bytes follow the frame inside frameBuf (the library reads past
// the end); decodedImage holds the whole picture; the video-out size equals the decoder's.
// A frame whose video-object-layer header gives another picture size than the decoder's
// fails with -1, and nothing is written. True only when a picture was decoded;
// decFrame.length then holds what the library says it consumed (not to be trusted).
[[nodiscard]] bool DecodeFrame(const DecoderCreateRecord& decCreate, DecodeFrameRecord& decFrame,
                               std::span<const uint8_t> frameBuf, int32_t nBytesAssembled,
                               std::span<uint8_t> decodedImage, int32_t nVideoOutWidth,
                               int32_t nVideoOutHeight, CodecResult* result = nullptr);

// Destroys the decoder if there is one and nulls the handle.
void DestroyDecoder(DecoderCreateRecord& decCreate);

}  // namespace codec
