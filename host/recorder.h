// Recording what is received: every frame that the process's receivers complete, from the
// first key frame that carries the stream's headers on, as reassembled, into a file that
// ffmpeg, ffplay and VLC play: the elementary stream (FILE.m4v), or Matroska or MP4 (FILE.mkv,
// FILE.mp4) with each frame stamped with the time it completed (host/recorder_file.h). Each
// frame goes to the file as it completes, so a file cut short by a crash still holds every
// frame before it, whole.
//
// Frames arrive on the receiving thread (the page's); the figures may be read from any.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "host/console.h"
#include "host/options.h"
#include "host/recorder_file.h"
#include "host/summary.h"
#include "platform/observe/stream_frames.h"

namespace host {

// --record FILE (.m4v, .mkv or .mp4).
void AddRecordOption(OptionParser& parser, std::string* path);

// --record FILE of a sender (.m4v, .mkv or .mp4): every frame sent.
void AddSentRecordOption(OptionParser& parser, std::string* path);

class Recorder {
 public:
  // What is recorded: the frames the process's receivers complete, or those its sender sends.
  enum class Frames { kReceived, kSent };

  // Creates (or empties) the file and installs the recorder as the process's observer of
  // those frames. Nothing, with why, when the file cannot be created.
  static std::unique_ptr<Recorder> Open(const std::string& path, std::string* why,
                                        Frames frames = Frames::kReceived);
  // Puts the previous observer back and closes the file.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Stops recording and closes the file. False, with why, when a frame or the file's end
  // could not be written.
  bool Finish(std::string* why);

  // Takes one completed frame (an empty one is no frame), which completed at `at`; what the
  // observer calls, with the time of the call.
  void Take(std::span<const uint8_t> frame, bool keyFrame,
            std::chrono::steady_clock::time_point at);

  const std::string& path() const { return path_; }
  uint64_t framesCompleted() const { return completed_.load(); }
  uint64_t framesRecorded() const { return recorded_.load(); }
  uint64_t bytesRecorded() const { return bytes_.load(); }

  // {"file", "frames_completed", "frames_recorded", "bytes_recorded"}.
  Json Summary() const;

 private:
  Recorder(std::string path, std::unique_ptr<RecordingFile> file, Frames frames);

  const std::string path_;
  std::mutex mutex_;                     // the file and what is known of writing it
  std::unique_ptr<RecordingFile> file_;  // null once finished
  bool started_ = false;                 // a key frame with the stream's headers has been written
  std::chrono::steady_clock::time_point start_;  // when that frame completed
  int64_t lastMs_ = -1;                          // the time given to the last frame written
  std::string error_;  // the first write that failed; nothing is written after it
  std::atomic<uint64_t> completed_{0};
  std::atomic<uint64_t> recorded_{0};
  std::atomic<uint64_t> bytes_{0};
  Frames frames_;
  platform::StreamFrameObserverId observer_ = 0;
};

// Finishes a recording (none: true). False when it failed or holds no frame, told on the
// console.
bool FinishRecording(Recorder* recorder, const Console& console);

// Whether an encoded frame can begin a stream for a player: it holds an MPEG-4 visual
// object layer header (start code 00 00 01 20 to 2F), which gives the picture size.
bool CarriesStreamHeaders(std::span<const uint8_t> frame);

}  // namespace host
