// velmora loopback, the main job, run as a user runs it: the sender's preview and the
// received picture side by side on one page, at QCIF and CIF; its summary with both sides
// and the glass-to-glass latency; the page's snapshot looked at (the barcode readable in
// both halves); and the same through a multicast group inside a network namespace.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/picture_check.h"
#include "tests/host/velmora_process.h"
#include "tests/net/net_namespace.h"

namespace {

using host::test::Outcome;
using host::test::VelmoraProcess;

constexpr int kMargin = 8;

struct Size {
  const char* name;
  int width;
  int height;
};

// What a run that went through must show; empty when it does, else what is wrong.
std::string CheckRun(const Outcome& o, const Size& size, const std::string& png) {
  if (o.status != 0) return "exit " + std::to_string(o.status) + ":\n" + o.err;
  const auto j = o.Json();
  if (!j) return "no summary: " + o.out;
  const auto& s = (*j)["sender"];
  const auto& r = (*j)["receiver"];
  std::string faults;
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok) faults += what + "\n";
  };
  expect(s["frames_sent"].get<int>() > 0, "no frame sent");
  expect(s["size"] == size.name && r["size"] == size.name, "size");
  const int drawn = r["frames_drawn"].get<int>();
  expect(drawn > 0, "no frame drawn");
  expect(drawn <= s["frames_sent"].get<int>(), "more drawn than sent");
  expect(r["datagrams_received"].get<int>() > 0, "nothing received");
  const auto& latency = r["latency_ms"];
  expect(latency["count"].get<int>() > 0, "no latency figure");
  if (latency["count"].get<int>() > 0) {
    const double p50 = latency["p50"].get<double>();
    expect(p50 > 0 && p50 < 1000, "p50 " + std::to_string(p50) + " ms is not plausible");
    expect(latency["p95"].get<double>() >= p50, "p95 below p50");
  }
  expect(r["frames_without_barcode"] == 0, "pictures without a barcode");
  expect((*j)["snapshot"] == png, "snapshot " + (*j)["snapshot"].dump());

  // The page: the preview at the left, the received picture at the right, each showing a
  // capture time of the last minute.
  const auto picture = host::test::ReadSnapshot(png);
  if (!picture) return faults + "the snapshot is no PNG";
  expect(picture->width == 2 * size.width + 3 * kMargin &&
             picture->height == size.height + 2 * kMargin,
         "page of " + std::to_string(picture->width) + "x" + std::to_string(picture->height));
  const int right = 2 * kMargin + size.width;
  const auto preview = host::test::BarcodeIn(
      *picture, {kMargin, kMargin, kMargin + size.width, kMargin + size.height}, size.width,
      size.height);
  const auto received =
      host::test::BarcodeIn(*picture, {right, kMargin, right + size.width, kMargin + size.height},
                            size.width, size.height);
  expect(preview && host::test::IsRecentCaptureTime(*preview), "no barcode in the preview");
  expect(received && host::test::IsRecentCaptureTime(*received),
         "no barcode in the received picture");
  // The received picture is never newer than the preview.
  if (preview && received)
    expect(static_cast<int32_t>(*preview - *received) >= 0, "received ahead of the preview");
  return faults.empty() ? "" : faults + o.out;
}

TEST(HostLoopback, ShowsThePreviewAndTheReceivedPictureSideBySide) {
  for (const Size& size : {Size{"QCIF", 176, 144}, Size{"CIF", 352, 288}}) {
    VelmoraProcess velmora;
    const std::string png = velmora.dir() + "/page.png";
    const Outcome o = velmora.Run(
        {"loopback", "--seconds", "5", "--size", size.name, "--snapshot", png, "--progress"});
    EXPECT_EQ(CheckRun(o, size, png), "") << size.name;
    EXPECT_NE(o.err.find("velmora loopback: 1s sent frames"), std::string::npos) << o.err;
  }
}

std::string GoesThroughAGroup() {
  VelmoraProcess velmora;
  const std::string png = velmora.dir() + "/page.png";
  const std::string group = "239.255.42.9:" + std::to_string(host::test::FreeLoopbackPort());
  const Outcome o = velmora.Run(
      {"loopback", "--seconds", "4", "--size", "QCIF", "--group", group, "--snapshot", png});
  std::string faults = CheckRun(o, {"QCIF", 176, 144}, png);
  const auto j = o.Json();
  if (j && ((*j)["sender"]["remote"] != group || (*j)["receiver"]["group"] != group))
    faults += "not through the group: " + o.out;
  return faults;
}

TEST(HostLoopbackGroup, GoesThroughAGroupInsideANamespaceOfItsOwn) {
  if (!velmora_test::IsRoot()) GTEST_SKIP() << "needs root to make a network namespace";
  EXPECT_IN_FRESH_NAMESPACE(true, GoesThroughAGroup);
}

}  // namespace
