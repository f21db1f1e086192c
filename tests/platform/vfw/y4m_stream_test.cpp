// YUV4MPEG2 streams as they arrive from a pipe: the stream parser fed in pieces, and the
// file driver on a live source (a pipe, standard input), which hands over the newest
// picture and never one twice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/vfw/file_driver.h"
#include "platform/vfw/y4m.h"
#include "tests/platform/vfw/y4m_writer.h"

namespace {

using platform::capture::FileDriver;
using platform::capture::FrameFormat;
using platform::capture::Y4mStreamParser;
using Bytes = std::vector<uint8_t>;

// Picture k of a 6 x 4 test stream: every byte tells the picture and its place.
Bytes NumberedPicture(int k) {
  Bytes p(6 * 4 + 2 * 3 * 2);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(k * 37 + i);
  return p;
}

struct Fed {
  bool ok = true;
  std::vector<Bytes> pictures;
  std::optional<platform::capture::Y4mHeader> header;
};

Fed FeedInPieces(const std::string& stream, size_t piece) {
  Fed fed;
  Y4mStreamParser parser(
      [&](std::span<const uint8_t> p) { fed.pictures.emplace_back(p.begin(), p.end()); });
  for (size_t at = 0; at < stream.size() && fed.ok; at += piece) {
    const std::string_view part = std::string_view(stream).substr(at, piece);
    fed.ok = parser.Feed(std::span(reinterpret_cast<const uint8_t*>(part.data()), part.size()));
  }
  fed.header = parser.header();
  return fed;
}

TEST(VfwY4mStreamParser, PicturesComeOutWholeWhateverThePieces) {
  const std::vector<Bytes> pictures = {NumberedPicture(0), NumberedPicture(1), NumberedPicture(2)};
  std::string stream = "YUV4MPEG2 W6 H4 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n";
  for (size_t k = 0; k < pictures.size(); ++k) {
    stream += k == 1 ? "FRAME Ixyz\n" : "FRAME\n";
    stream.append(pictures[k].begin(), pictures[k].end());
  }
  for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{47}, size_t{4096}, stream.size()}) {
    const Fed fed = FeedInPieces(stream, piece);
    EXPECT_TRUE(fed.ok) << piece;
    ASSERT_TRUE(fed.header.has_value()) << piece;
    EXPECT_EQ(fed.header->width, 6);
    EXPECT_EQ(fed.header->height, 4);
    EXPECT_EQ(fed.pictures, pictures) << "pieces of " << piece;
  }
}

TEST(VfwY4mStreamParser, AMalformedStreamBreaksAfterItsGoodPictures) {
  const Bytes p = NumberedPicture(3);
  const std::string picture(p.begin(), p.end());
  const std::string header = "YUV4MPEG2 W6 H4\n";
  struct Case {
    const char* what;
    std::string stream;
    bool ok;          // the stream is still good at its end
    bool header;      // its header was read
    size_t pictures;  // pictures handed over
  } cases[] = {
      {"header only", header, true, true, 0},
      {"header cut short", "YUV4MPEG2 W6", true, false, 0},
      {"picture cut short", header + "FRAME\n" + picture.substr(1), true, true, 0},
      {"frame line cut short", header + "FRAME\n" + picture + "FRA", true, true, 1},
      {"not a y4m", "RIFF....AVI LIST\n", false, false, 0},
      {"monochrome", "YUV4MPEG2 W6 H4 Cmono\n", false, false, 0},
      {"garbage instead of FRAME", header + "FRAME\n" + picture + "FRAMEX\n" + picture, false, true,
       1},
      {"endless frame line", header + "FRAME " + std::string(5000, 'x'), false, true, 0},
      {"endless header line", "YUV4MPEG2 W6 H4 " + std::string(5000, 'x'), false, false, 0},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{1000}}) {
      const Fed fed = FeedInPieces(c.stream, piece);
      EXPECT_EQ(fed.ok, c.ok) << c.what << ", pieces of " << piece;
      EXPECT_EQ(fed.header.has_value(), c.header) << c.what;
      EXPECT_EQ(fed.pictures.size(), c.pictures) << c.what << ", pieces of " << piece;
    }
  }
}

// A pipe whose read end the driver opens by its /proc path, as a FIFO would be.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseWriter();
    if (fds_[0] >= 0) close(fds_[0]);
  }
  std::string ReaderPath() const { return "/proc/self/fd/" + std::to_string(fds_[0]); }
  int reader() const { return fds_[0]; }
  void Write(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriter() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

struct Colour {
  int r, g, b;
};
constexpr Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

constexpr int kW = 16, kH = 8;
// No frame rate: the pictures are taken as they come.
const std::string kHeader = "YUV4MPEG2 W16 H8";

std::string Frame(Colour c) {
  const Bytes p = velmora::test::MakePicture(
      kW, kH, [c](int, int) { return velmora::test::ToYuv(c.r, c.g, c.b); });
  return "FRAME\n" + std::string(p.begin(), p.end());
}

// The colour of a 24-bit frame's first pixel is c, within YUV rounding.
::testing::AssertionResult Shows(const Bytes& frame, Colour c) {
  const int b = frame[0], g = frame[1], r = frame[2];
  if (std::abs(r - c.r) <= 3 && std::abs(g - c.g) <= 3 && std::abs(b - c.b) <= 3)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "shows " << r << "," << g << "," << b;
}

TEST(VfwFileDriverLive, HandsOverTheNewestPictureAndNeverOneTwice) {
  Pipe pipe;
  // Three pictures waiting before the first read: the two older ones are passed over.
  pipe.Write(kHeader + "\n" + Frame(kRed) + Frame(kGreen) + Frame(kBlue));
  auto driver = FileDriver::Open(pipe.ReaderPath());
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->Format(), (FrameFormat{kW, kH, 24}));
  EXPECT_EQ(driver->PictureCount(), 0u);
  Bytes frame(FrameFormat{kW, kH, 24}.FrameBytes());
  ASSERT_TRUE(driver->ReadFrame(frame));
  EXPECT_TRUE(Shows(frame, kBlue));

  // Nothing new: no frame this time, rather than blue again.
  EXPECT_FALSE(driver->ReadFrame(frame));

  // A picture that arrives while ReadFrame waits is taken at once.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pipe.Write(Frame(kWhite));
  });
  bool got = false;
  for (int i = 0; i < 20 && !got; ++i) got = driver->ReadFrame(frame);
  late.join();
  ASSERT_TRUE(got);
  EXPECT_TRUE(Shows(frame, kWhite));

  // At 16 bits too; and the end of the stream ends the pictures.
  ASSERT_TRUE(driver->SetFormat({kW, kH, 16}));
  pipe.Write(Frame(kRed));
  pipe.CloseWriter();
  Bytes frame16(FrameFormat{kW, kH, 16}.FrameBytes());
  ASSERT_TRUE(driver->ReadFrame(frame16));
  EXPECT_EQ(frame16[1] >> 2, 31);  // RGB555 red, high byte
  EXPECT_FALSE(driver->ReadFrame(frame16));
}

// A stream written all at once (a file piped in without -re) plays at its header's rate:
// the reads get its pictures one after the other, not its last one.
TEST(VfwFileDriverLive, AStreamFasterThanItsFrameRateIsHeldToIt) {
  Pipe pipe;
  const Colour colours[] = {kRed, kGreen, kBlue, kWhite, kRed, kGreen, kBlue, kWhite};
  std::string stream = "YUV4MPEG2 W16 H8 F20:1\n";
  for (const Colour& c : colours) stream += Frame(c);
  pipe.Write(stream);
  pipe.CloseWriter();
  auto driver = FileDriver::Open(pipe.ReaderPath());
  ASSERT_NE(driver, nullptr);
  Bytes frame(FrameFormat{kW, kH, 24}.FrameBytes());
  std::vector<int> shown;  // index in colours of each picture read, by its colour
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 40 && shown.size() < 4; ++i) {
    if (!driver->ReadFrame(frame)) continue;
    for (int k = 0; k < 4; ++k)
      if (Shows(frame, colours[k])) shown.push_back(k);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The first four pictures, in order: none skipped for a newer one.
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_GE(seconds, 0.12);  // three periods of 50 ms at the least
}

TEST(VfwFileDriverLive, OpensOnceTheHeaderArrives) {
  Pipe pipe;
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pipe.Write(kHeader.substr(0, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pipe.Write(kHeader.substr(5) + "\n");
  });
  auto driver = FileDriver::Open(pipe.ReaderPath());
  writer.join();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->Format(), (FrameFormat{kW, kH, 24}));
}

TEST(VfwFileDriverLive, RefusesAStreamThatEndsOrIsMalformedBeforeItsHeader) {
  for (const std::string bytes :
       {"", "YUV4MPEG2 W16", "RIFF....AVI LIST\n", "YUV4MPEG2 W16 H8 C411\n"}) {
    Pipe pipe;
    pipe.Write(bytes);
    pipe.CloseWriter();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(FileDriver::Open(pipe.ReaderPath()), nullptr) << bytes;
    // Refused at once, not after the header wait.
    EXPECT_LT(std::chrono::steady_clock::now() - began, FileDriver::kHeaderWait) << bytes;
  }
  EXPECT_EQ(FileDriver::Open("/dev/null"), nullptr);
}

TEST(VfwFileDriverLive, StandardInputHasOneReaderForTheProcess) {
  Pipe pipe;
  ASSERT_EQ(dup2(pipe.reader(), STDIN_FILENO), STDIN_FILENO);
  pipe.Write(kHeader + "\n" + Frame(kRed));
  Bytes frame(FrameFormat{kW, kH, 24}.FrameBytes());
  {
    auto first = FileDriver::Open("-");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->ReadFrame(frame));
    EXPECT_TRUE(Shows(frame, kRed));
  }
  // Opened again (a capture reconnected), it goes on with the stream, not at a header.
  pipe.Write(Frame(kGreen));
  auto second = FileDriver::Open("-");
  ASSERT_NE(second, nullptr);
  // A new driver may start with the picture the reader holds; green follows.
  bool green = false;
  for (int i = 0; i < 20 && !green; ++i) green = second->ReadFrame(frame) && Shows(frame, kGreen);
  EXPECT_TRUE(green);
}

TEST(VfwFileDriverLive, RefusesATerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(FileDriver::Open(ptsname(master)), nullptr);
  // Refused for being a terminal, not for want of a header.
  EXPECT_LT(std::chrono::steady_clock::now() - began, FileDriver::kHeaderWait);
  close(master);
}

}  // namespace
