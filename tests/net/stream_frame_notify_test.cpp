// The receive path tells the platform's observers of each frame it completes and decodes,
// once, with the frame as reassembled and whether it is a key frame; never of a frame still
// incomplete, one discarded after a loss, one that did not decode (damaged, or of another
// size than the picture drawn), or a datagram that was dropped.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codec/decoder.h"
#include "net/wire_format.h"
#include "platform/observe/stream_frames.h"
#include "receiving/receive_path.h"
#include "state/process_state.h"
#include "state/receive_state.h"
#include "tests/net/test_stream.h"

namespace net::test {

using namespace ::receiving;
namespace {

struct Told {
  std::vector<uint8_t> bytes;
  bool key;
};

TEST(NetStreamFrameNotify, EachCompleteFrameIsToldOnceAsReassembled) {
  state::ReceiveState receive;
  ASSERT_TRUE(receive.m_pDatagramBuf.Allocate(kBufferSize));
  ASSERT_TRUE(receive.m_pDecodedImage.Allocate(kDecodedImageBytes));
  ASSERT_TRUE(receive.m_pFrameBuf.Allocate(kBufferSize));
  state::ProcessVideoState& state = state::VideoState();
  ASSERT_TRUE(codec::CreateDecoder(receive.m_decCreate, 352, 288));
  state.nVideoOutWidth = 352;
  state.nVideoOutHeight = 288;

  StreamOptions options;
  options.frames = 5;
  options.name = "Alice";
  const std::vector<StreamFrame> frames = EncodeStream(options);
  ASSERT_EQ(frames.size(), 5u);
  ASSERT_TRUE(frames[0].key);
  ASSERT_FALSE(frames[4].key);
  ASSERT_GE(frames[3].datagrams.size(), 2u);

  std::vector<Told> told;
  const auto observer =
      platform::AddStreamFrameObserver(nullptr, [&](const platform::CompletedStreamFrame& f) {
        told.push_back({{f.bytes.begin(), f.bytes.end()}, f.keyFrame});
      });
  const auto feed = [&](const Datagram& d) {
    std::memcpy(receive.m_pDatagramBuf.get(), d.data(), d.size());
    return ProcessDatagram(receive, state, d.size());
  };
  std::vector<std::vector<uint8_t>> expected;
  for (size_t i = 0; i < frames.size(); ++i) {
    std::vector<uint8_t> whole;
    for (size_t k = 0; k < frames[i].datagrams.size(); ++k) {
      // Frame 3 loses its last datagram, so frame 4 follows a lost frame and is discarded.
      if (i == 3 && k + 1 == frames[i].datagrams.size()) continue;
      const Datagram& d = frames[i].datagrams[k];
      whole.insert(whole.end(), d.begin() + kHeaderSize + kNameBlockSize, d.end());
      const size_t before = told.size();
      const Processed p = feed(d);
      EXPECT_EQ(told.size(), before + (p == Processed::kNotShown ? 1 : 0))
          << "frame " << i << ", datagram " << k << ": " << ProcessedName(p);
    }
    if (i < 3) expected.push_back(whole);
    EXPECT_EQ(told.size(), expected.size()) << "after frame " << i;
  }
  EXPECT_EQ(feed(Datagram(5, 0x80)), Processed::kInvalid);
  // A key frame that completes but is no MPEG-4: not told.
  const std::vector<uint8_t> junk(900, 0x47);
  for (const Datagram& d : Packetize(junk, 200, 0, true, "")) feed(d);
  EXPECT_EQ(told.size(), 3u) << "an undecodable frame was told";
  platform::RemoveStreamFrameObserver(observer);
  codec::DestroyDecoder(receive.m_decCreate);

  ASSERT_EQ(told.size(), 3u);
  for (size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].bytes, expected[i]) << "frame " << i;
    EXPECT_EQ(told[i].key, frames[i].key) << "frame " << i;
  }
  EXPECT_TRUE(told[0].key);
  EXPECT_FALSE(told[1].key);
}

}  // namespace
}  // namespace net::test
