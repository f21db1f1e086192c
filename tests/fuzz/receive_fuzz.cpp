/*
 * Replays an input's datagrams through ProcessDatagram and holds each result against a separate
 * model. RunReceiveFuzzInput decodes the records, lays each datagram out once and lets a Run
 * deliver it as often as asked, until the input or the work budget ends. The Harness, with its
 * buffers and drawing objects, lives across inputs. A Run resets the receiving state and creates a
 * decoder when it starts, then destroys the decoder and zeroes the used part of the frame buffer
 * when it ends, so only one Run may exist at a time.
 */
#include "tests/fuzz/receive_fuzz.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "codec/decoder.h"
#include "codec/limits.h"
#include "codec/testing/guarded_buffer.h"
#include "display/picture_header.h"
#include "net/wire_format.h"
#include "platform/gdi/gdi.h"
#include "platform/vfw/drawdib.h"
#include "receiving/receive_path.h"
#include "state/process_state.h"
#include "state/receive_state.h"
#include "tests/fuzz/assembly_model.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/guarded_buffer.h"

namespace net::fuzz {

using receiving::kDecodedImageBytes;
using receiving::ProcessDatagram;
using receiving::Processed;
using receiving::ProcessedName;

namespace {

constexpr size_t kWorkBudget = size_t{16} << 20;
// Charged for every arrival, so that empty datagrams use up the budget too: 16 MiB / 1024 allows
// at most 16384 arrivals per input.
constexpr size_t kWorkPerDatagram = 1024;
// Charged for every completed frame, even one the decoder refuses.
constexpr size_t kWorkPerDecode = size_t{256} << 10;

// Bytes behind the decoder's picture that must keep their canary: a decoder writing rows of
// a wrong length or one row too many lands here first.
constexpr size_t kCanaryBytes = 16 * 1024;
// The fill is written once, when the harness is built, and is not renewed per input. That suffices
// because a damaged canary aborts the process.
constexpr uint8_t kCanary = 0xA5;
constexpr size_t kPictureBytes = codec::PictureBytes24(kDecoderWidth, kDecoderHeight);
// Keeps CanaryIntact from reading past the end of the image buffer.
static_assert(kPictureBytes + kCanaryBytes <= kDecodedImageBytes);

// Storage behind the largest datagram that Use never hands out. The 8-byte alignment below matches
// the sanitizer's granules, on which GuardedBuffer relies.
constexpr size_t kGuard = 64 * 1024;
alignas(8) uint8_t g_datagram[kBufferSize + kGuard];

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "receive fuzz: invariant broken: %s\n", what);
  std::abort();
}

void Check(bool holds, const char* what) {
  if (!holds) Broken(what);
}

RECT TargetRect(DrawTarget target) {
  switch (target) {
    case DrawTarget::kPictureSize:
      return {0, 0, kDecoderWidth, kDecoderHeight};
    case DrawTarget::kTwiceTheSize:
      return {0, 0, kSurfaceWidth, kSurfaceHeight};
    case DrawTarget::kClipped:
      return {40, 30, 340, 280};
    case DrawTarget::kNoWindow:
      break;
  }
  return {0, 0, 0, 0};
}

// What one receiving control holds, set up once: the three buffers, the drawing handle and
// a memory DC in place of its window's. The receive state only borrows the buffers, which
// are mapped with a guard page behind them.
class Harness {
 public:
  Harness()
      : datagram_(g_datagram, kBufferSize),
        frame_(kBufferSize),
        image_(kDecodedImageBytes, kCanary) {
    // The control is told the full capacity, while the fence follows the current datagram's
    // length. Reading beyond the bytes received is therefore caught although it stays within the
    // borrowed size.
    receive.m_pDatagramBuf.Borrow({g_datagram, kBufferSize});
    receive.m_pFrameBuf.Borrow({frame_.data(), frame_.size()});
    receive.m_pDecodedImage.Borrow({image_.data(), image_.size()});
    receive.m_hDrawDib = DrawDibOpen();
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, kSurfaceWidth, kSurfaceHeight);
    Check(receive.m_hDrawDib != nullptr && dc_ != nullptr && bitmap_ != nullptr,
          "drawing handle, memory DC and bitmap");
    stockBitmap_ = SelectObject(dc_, bitmap_);
  }

  ~Harness() {
    DrawDibClose(receive.m_hDrawDib);
    // The bitmap has to leave the DC first: GDI does not delete one that is still selected.
    SelectObject(dc_, stockBitmap_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }

  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Moves the fence but leaves the contents alone, so asking again with the same n just returns
  // the bytes already laid out. A length of 300001 yields 300000 bytes.
  std::span<uint8_t> Datagram(size_t n) { return datagram_.Use(std::min(n, kBufferSize)); }
  std::span<uint8_t> Frame() { return {frame_.data(), frame_.size()}; }
  bool CanaryIntact() const {
    const uint8_t* behind = image_.data() + kPictureBytes;
    return std::all_of(behind, behind + kCanaryBytes, [](uint8_t b) { return b == kCanary; });
  }
  HDC Dc() const { return dc_; }
  HBITMAP Bitmap() const { return bitmap_; }

  state::ReceiveState receive;
  state::ProcessVideoState video;

 private:
  GuardedBuffer datagram_;
  codec::testing::GuardedBuffer frame_;
  codec::testing::GuardedBuffer image_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ stockBitmap_ = nullptr;
};

Harness& TheHarness() {
  static Harness harness;
  return harness;
}

// libFuzzer feedback on sequences: one counter per (previous result, result, variant), set
// rather than counted, so an input that reaches, say, a decode right after a discarded frame
// in a clipped window is kept.
constexpr size_t kVariants = 8;
constexpr size_t kStart = kProcessedKinds;  // "no datagram yet" as the previous result

#if defined(__clang__) && defined(__linux__)
// libFuzzer reads the bytes of this section as additional coverage counters. The table has (10 +
// 1) x 10 x 8 = 880 entries, the extra row being kStart.
__attribute__((section("__libfuzzer_extra_counters")))
#endif
uint8_t g_pairCounters[(kProcessedKinds + 1) * kProcessedKinds * kVariants];

AssemblyState Current(const Harness& h) {
  return {h.receive.m_nBytesAssembled, h.video.nLastSeq, h.video.nAssemblingSeq};
}

void CheckState(const AssemblyState& got, const AssemblyState& want, Processed processed) {
  if (got == want) return;
  std::fprintf(stderr,
               "receive fuzz: state after \"%s\": count %u, nLastSeq %d, nAssemblingSeq %d; "
               "expected %u, %d, %d\n",
               ProcessedName(processed), got.count(), got.lastSeq, got.assemblingSeq, want.count(),
               want.lastSeq, want.assemblingSeq);
  Broken("state after processing");
}

void CheckProcessed(Processed got, Processed want) {
  if (got == want) return;
  std::fprintf(stderr, "receive fuzz: \"%s\", expected \"%s\"\n", ProcessedName(got),
               ProcessedName(want));
  Broken("what ProcessDatagram reported");
}

// Arrive asks this for outcomes short of a complete frame. A complete one can end in several
// reports, which CheckFrame judges.
Processed Expected(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDropped:
      return Processed::kNotAssembled;
    case Outcome::kKept:
      return Processed::kIncomplete;
    case Outcome::kFrameDiscarded:
      return Processed::kFrameDiscarded;
    case Outcome::kFrameComplete:
      break;
  }
  return Processed::kFrameComplete;
}

class Run {
 public:
  // Overwrites what the previous input left in the shared state. Variant byte 14, for example,
  // gives counter variant 14 % 8 = 6, draw target 2 (kClipped) and, with bit 2 set, a changed
  // video-out size.
  Run(Harness& h, const InitialState& init)
      : h_(h),
        variant_(init.variant % kVariants),
        target_(static_cast<DrawTarget>(init.variant & kDrawTargetMask)),
        videoOutChanged_((init.variant & kVideoOutChanged) != 0) {
    state::ReceiveState& r = h_.receive;
    r.m_nBytesAssembled = init.bytesAssembled;
    r.m_decFrame = {};
    r.m_rcDraw = TargetRect(target_);
    r.m_hDrawDC = target_ == DrawTarget::kNoWindow ? nullptr : h_.Dc();
    r.drawWindow = nullptr;
    r.m_bFullScreen = 0;
    r.m_pFullScreenDlg = nullptr;
    h_.video.nLastSeq = init.lastSeq;
    h_.video.nAssemblingSeq = init.assemblingSeq;
    Check(codec::CreateDecoder(r.m_decCreate, kDecoderWidth, kDecoderHeight), "decoder creation");
    h_.video.nVideoOutWidth = videoOutChanged_ ? 352 : kDecoderWidth;
    h_.video.nVideoOutHeight = videoOutChanged_ ? 288 : kDecoderHeight;
  }

  ~Run() {
    codec::DestroyDecoder(h_.receive.m_decCreate);
    const auto frame = h_.Frame();
    // Clearing up to dirty_ is enough and spares short inputs a pass over all 300000 bytes.
    std::fill_n(frame.begin(), dirty_, uint8_t{0});
  }

  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // False once the work budget is spent.
  bool Spend(size_t bytes) {
    // The charge comes before the test, so a total of exactly 16 MiB still passes. work_ never
    // falls, so once this has failed it keeps failing for the rest of the input.
    work_ += bytes;
    if (work_ <= kWorkBudget) return true;
    stats_.cutShort = true;
    return false;
  }

  void Arrive(size_t n);
  const ReceiveFuzzStats& Stats() const { return stats_; }

 private:
  void Note(Processed processed) {
    // Indexes both arrays unchecked, so kProcessedKinds must cover every value of Processed. A
    // first datagram (previous 10) with result 3 in variant 6 sets entry (10 * 10 + 3) * 8 + 6 =
    // 830.
    const auto kind = static_cast<size_t>(processed);
    ++stats_.processed[kind];
    g_pairCounters[(previous_ * kProcessedKinds + kind) * kVariants + variant_] = 1;
    previous_ = kind;
  }
  void CheckFrame(Processed got, const ModelInsert& m);

  Harness& h_;
  size_t variant_;
  DrawTarget target_;
  bool videoOutChanged_;
  size_t previous_ = kStart;
  size_t dirty_ = 0;  // the reassembly buffer is zero from here on
  size_t work_ = 0;
  ReceiveFuzzStats stats_;
};

// Takes the state and the model's verdict before ProcessDatagram runs, then compares report, state
// and copied payload in turn.
void Run::Arrive(size_t n) {
  ++stats_.datagrams;
  const AssemblyState before = Current(h_);
  ModelValidation expected;
  // The buffer cannot hold such a datagram whole, so the model judges it by length alone.
  if (n > kBufferSize) {
    expected.reason = DropReason::kTooLong;
  } else {
    expected = ModelValidate(h_.Datagram(n));
  }

  const Processed got = ProcessDatagram(h_.receive, h_.video, n);
  Note(got);
  const AssemblyState after = Current(h_);
  // A refused datagram must leave all three state values as they were.
  if (expected.reason != DropReason::kNone) {
    CheckProcessed(got, Processed::kInvalid);
    CheckState(after, before, got);
    return;
  }

  const HeaderFields& f = expected.fields;
  const ModelInsert m = ModelAssemble(before, f, kBufferSize);
  if (m.outcome == Outcome::kFrameComplete) {
    CheckFrame(got, m);
  } else {
    CheckProcessed(got, Expected(m.outcome));
    CheckState(after, m.after, got);
  }
  // A dropped datagram copies nothing. A discarded frame goes on, since its payload must still
  // have reached the buffer.
  if (m.outcome == Outcome::kDropped) return;

  const auto frame = h_.Frame();
  Check(std::memcmp(frame.data() + m.copiedAt, h_.Datagram(n).data() + f.payloadStart,
                    f.payloadSize) == 0,
        "payload appended where the model put it");
  // The highest end of any payload so far: 500 bytes at 0, then 300 at 500, give 800.
  dirty_ = std::max(dirty_, m.copiedAt + f.payloadSize);
  // The result can be ignored here, because the caller's loops meet the exhausted budget at their
  // next charge.
  Spend(f.payloadSize + (m.newFrame ? kBufferSize : 0));
}

// The model cannot foretell whether the bytes decode, so the reported result selects the
// expectation. Either way the rest of the state must match the model.
void Run::CheckFrame(Processed got, const ModelInsert& m) {
  AssemblyState want = m.after;
  if (got == Processed::kUndecodable || got == Processed::kOtherSize) {
    want.lastSeq = 0;
  } else {
    // A decoder of another size than the video-out size of this moment draws nothing.
    Check(!videoOutChanged_, "a picture decoded at a video-out size not the decoder's");
    CheckProcessed(
        got, target_ == DrawTarget::kNoWindow ? Processed::kNotShown : Processed::kShownInWindow);
  }
  CheckState(Current(h_), want, got);
  Check(h_.CanaryIntact(), "the decoder wrote behind the picture");
  Spend(kWorkPerDecode);
}

}  // namespace

ReceiveFuzzStats RunReceiveFuzzInput(const uint8_t* data, size_t size) {
  Harness& h = TheHarness();
  InputReader reader({data, size});
  const InitialState init = reader.TakeState();
  Run run(h, init);
  // A first record with kNextSequence thus follows the frame being assembled: 41 leads to 42.
  uint16_t previousSequence = static_cast<uint16_t>(init.assemblingSeq);
  Record record;
  // Next is asked first, so an input that simply ends is not marked as cut short.
  while (reader.Next(record) && run.Spend(record.length)) {
    // Laid out as the socket read leaves it: a datagram longer than the buffer fills it,
    // and the length read says how long it was.
    Record fitted = record;
    fitted.length = std::min(record.length, kBufferSize);
    // The literal may not be longer than the record, so it shrinks along with the length.
    fitted.literal = record.literal.first(std::min(record.literal.size(), fitted.length));
    (void)LayOut(fitted, previousSequence, h.Datagram(fitted.length));
    for (size_t i = 0; i < record.arrivals && run.Spend(kWorkPerDatagram); ++i) {
      // Passes the original length, not the fitted one, so that 300001 is seen as too long.
      run.Arrive(record.length);
    }
  }
  return run.Stats();
}

std::vector<uint8_t> SurfacePicture() {
  Harness& h = TheHarness();
  // A row takes 352 * 3 = 1056 bytes, a multiple of 4, so the DIB rows need no padding.
  std::vector<uint8_t> bits(static_cast<size_t>(kSurfaceWidth) * kSurfaceHeight * 3);
  BITMAPINFO info{};
  info.bmiHeader = display::PictureHeader24(kSurfaceWidth, kSurfaceHeight);
  const int lines =
      GetDIBits(h.Dc(), h.Bitmap(), 0, kSurfaceHeight, bits.data(), &info, DIB_RGB_COLORS);
  Check(lines == kSurfaceHeight, "reading the surface");
  return bits;
}

// Needed between pictures to be compared, as the surface outlives each input and a Run does not
// clear it.
void ClearSurface() {
  Harness& h = TheHarness();
  const RECT all = {0, 0, kSurfaceWidth, kSurfaceHeight};
  FillRect(h.Dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

}  // namespace net::fuzz
