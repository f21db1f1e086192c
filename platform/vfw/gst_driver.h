// The GStreamer capture driver: "gst:DESCRIPTION" (a pipeline description whose last
// element feeds the driver) and the cameras that GStreamer's device monitor lists.
//
//   source ... ! videoconvert ! capsfilter (raw layouts we convert; the set size first)
//              ! appsink (one buffer, older ones dropped)
//
// The pipeline plays from Open on, so a source that cannot start (no device, no plugin, a
// refused URL) fails the connection, with GStreamer's reason told on standard error. Each
// ReadFrame hands over the newest picture that was not handed over before, waiting up to
// kPictureWait for one: a live source sets the pace and a slow reader never falls behind
// a queue. The picture is cut to the set size's aspect, scaled and converted by
// PictureConverter. An error, the end of the stream or an unplugged device is told once;
// from then on ReadFrame returns false at once and Ended() is true.
//
// Threads: Open, SetFormat and the destructor run on the capture window's thread while no
// stream runs; ReadFrame on the streaming thread. GStreamer's own threads only fill the
// appsink and the bus.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vfw/capture_driver.h"
#include "platform/vfw/picture_converter.h"

typedef struct _GstCaps GstCaps;
typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;
typedef struct _GstVideoInfo GstVideoInfo;

namespace platform::capture {

class GstDriver final : public CaptureDriver {
 public:
  static constexpr std::chrono::seconds kStartWait{10};
  static constexpr std::chrono::milliseconds kPictureWait{250};

  // Null when the description does not parse or the source does not start; told.
  static std::unique_ptr<GstDriver> FromDescription(std::string_view description);
  // Takes source (a floating or owned reference), a source element such as a device gives;
  // who names it in messages.
  static std::unique_ptr<GstDriver> FromElement(GstElement* source, std::string who);
  ~GstDriver() override;
  GstDriver(const GstDriver&) = delete;
  GstDriver& operator=(const GstDriver&) = delete;

  FrameFormat Format() const override { return format_; }
  bool SetFormat(const FrameFormat& format) override;
  bool ReadFrame(std::span<uint8_t> frame) override;
  bool Ended() const override { return ended_; }
  std::optional<uint32_t> CaptureTime() const override { return captureTime_; }

  // What the source delivers, as negotiated: "YUY2 640x480 30/1".
  const std::string& SourceFormat() const { return sourceFormat_; }

 private:
  GstDriver(GstElement* pipeline, std::string who);
  // Plays the pipeline and waits for its first picture.
  bool Start();
  // Takes what the bus holds; tells an error or the end once. False once ended.
  bool Poll();
  void SetPreferredSize(int width, int height);
  bool Deliver(GstSample* sample, std::span<uint8_t> frame);

  GstElement* pipeline_ = nullptr;
  GstElement* sink_ = nullptr;
  GstElement* filter_ = nullptr;
  std::string who_;
  FrameFormat format_{352, 288, 24};
  GstSample* first_ = nullptr;  // the picture Start waited for, handed over first
  bool ended_ = false;
  std::string missing_;  // the package a missing-plugin message asked for
  std::optional<uint32_t> captureTime_;
  std::string sourceFormat_;
  // What the pictures' caps say, read again only when the caps change (parsing them costs
  // more than a small picture's copy).
  GstCaps* infoCaps_ = nullptr;
  GstVideoInfo* info_ = nullptr;
  PictureConverter converter_;
};

}  // namespace platform::capture
