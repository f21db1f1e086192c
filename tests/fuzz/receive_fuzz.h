// The fuzz entry point over the whole receive path of one receiving control. An input (layout
// in fuzz_input.h) is an initial receiving state and a sequence of datagrams of any size up
// to 300001 bytes. Each datagram is laid out in the control's datagram buffer, as a read from
// its socket leaves it, and handed to receiving::ProcessDatagram, which validates and assembles it
// and, once a frame is complete, decodes it with the real xvidcore decoder into
// m_pDecodedImage and draws it through m_hDrawDC into a memory DC. Beside it runs the model
// of validation and assembly (assembly_model.h); after each datagram the target checks that:
//   - what ProcessDatagram reports follows from the model's verdict: kInvalid, kNotAssembled,
//     kIncomplete and kFrameDiscarded for those of validation and assembly; for a complete
//     frame kUndecodable, or the place the draw target allows;
//   - the state after it is the model's (nLastSeq 0 after kUndecodable), and an appended
//     payload lies in m_pFrameBuf where the model put it;
//   - the decoder wrote nothing into m_pDecodedImage behind the picture.
// The reassembly buffer and the decoded-picture buffer end at an inaccessible page, so that a
// read or write past either faults even inside xvidcore, which no sanitizer instruments; the
// datagram buffer is fenced behind the bytes read, as in the datagram target. A broken
// invariant aborts the process.
//
// The state's variant byte: bits 1-0 the draw target (DrawTarget); bit 2 (kVideoOutChanged)
// means the video-out size was changed to CIF after the QCIF decoder was created.
//
// Every input starts with a fresh decoder of 176 x 144, so nothing of an earlier input stays
// in its reference pictures; nothing else is allocated per input, and the reassembly buffer
// is zero again after each. An input stops early once it has cost about 16 MB of byte work
// (a new frame clears the 300000-byte buffer; a decode counts as 256 KB).
//
// Not thread-safe: one input at a time, on one thread, as the window thread runs the path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace net::fuzz {

enum class DrawTarget : uint8_t {
  kPictureSize,   // m_rcDraw (0, 0, 176, 144)
  kTwiceTheSize,  // (0, 0, 352, 288), the whole surface
  kClipped,       // (40, 30, 340, 280): the picture runs past the surface's right and bottom
  kNoWindow,      // no device context: the window is gone
};
inline constexpr uint8_t kDrawTargetMask = 0x03;
inline constexpr uint8_t kVideoOutChanged = 0x04;

inline constexpr int32_t kDecoderWidth = 176;
inline constexpr int32_t kDecoderHeight = 144;
inline constexpr int32_t kSurfaceWidth = 352;
inline constexpr int32_t kSurfaceHeight = 288;

inline constexpr size_t kProcessedKinds = 10;  // the values of receiving::Processed

struct ReceiveFuzzStats {
  std::array<size_t, kProcessedKinds> processed{};  // by receiving::Processed
  size_t datagrams = 0;
  bool cutShort = false;  // the work budget ended the input
};

ReceiveFuzzStats RunReceiveFuzzInput(const uint8_t* data, size_t size);

// The memory DC's surface as the inputs so far left it: kSurfaceWidth x kSurfaceHeight,
// 24-bit, bottom-up rows. For tests.
std::vector<uint8_t> SurfacePicture();

// Paints the surface black. For tests.
void ClearSurface();

}  // namespace net::fuzz
