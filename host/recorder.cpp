/*
 * Writes the frames a process completes into a file whose format follows from its extension. Open
 * creates the file first and then the Recorder, whose observer passes each completed frame to Take
 * with the time of the call. Take waits for a key frame with stream headers, gives each frame a
 * rising time and stops writing after the first error. Finish closes the file and returns that
 * error. One mutex guards the file and its state, while the figures are atomics that can be read
 * without it.
 */
#include "host/recorder.h"

#include <algorithm>

#include "codec/start_codes.h"

namespace host {

void AddRecordOption(OptionParser& parser, std::string* path) {
  parser.Value("record", "FILE",
               "write every frame received there, from the first key frame on: FILE.mkv "
               "(Matroska) or FILE.mp4 with each frame at the time it arrived; FILE.m4v the raw "
               "MPEG-4 stream, which has no times of its own (players show it at 25 frames a "
               "second, whatever the rate sent)",
               "none", [path](const char* text) -> std::string {
                 // An empty string accepts the value; any other text is the reason for refusing
                 // it. The path pointer is captured, so its target must still exist when the
                 // options are parsed.
                 if (IsRecordingPath(text)) {
                   *path = text;
                   return {};
                 }
                 std::string why(1, '\'');
                 why.append(text).append("': the file name ends in ").append(kRecordingExtensions);
                 return why;
               });
}

bool CarriesStreamHeaders(std::span<const uint8_t> frame) {
  return codec::HoldsVolHeader(frame);
}

std::unique_ptr<Recorder> Recorder::Open(const std::string& path, std::string* why) {
  auto file = OpenRecordingFile(path, why);
  if (!file) return nullptr;
  return std::unique_ptr<Recorder>(new Recorder(path, std::move(file)));
}

Recorder::Recorder(std::string path, std::unique_ptr<RecordingFile> file)
    : path_(std::move(path)), file_(std::move(file)) {
  // Installed last, when the file is already in place, because a frame may arrive as soon as the
  // observer is known. The callback holds this, so the object must stay at its address until the
  // observer is removed.
  observer_ = platform::AddStreamFrameObserver(
      nullptr, [this](const platform::CompletedStreamFrame& f) {
        Take(f.bytes, f.keyFrame, std::chrono::steady_clock::now());
      });
}

Recorder::~Recorder() {
  // The observer goes first, so that no new frame is handed to a recorder whose file is being
  // closed.
  platform::RemoveStreamFrameObserver(observer_);
  std::lock_guard lock(mutex_);
  if (file_) file_->Close();
}

void Recorder::Take(std::span<const uint8_t> frame, bool keyFrame,
                    std::chrono::steady_clock::time_point at) {
  // A KeepAlivePacket can complete a frame of no bytes at a receiver; it holds no picture.
  if (frame.empty()) return;
  // Counted before any test, so frames ahead of the first usable key frame, or after an error,
  // still count. If 10 of 100 frames precede that key frame, 100 are completed and 90 recorded.
  completed_.fetch_add(1);
  std::lock_guard lock(mutex_);
  if (!file_ || !error_.empty()) return;
  // A player needs the picture size before the first picture, and a key frame to start on.
  if (!started_ && !(keyFrame && CarriesStreamHeaders(frame))) return;
  if (!started_) start_ = at;
  // Times only grow, however close two frames complete.
  const int64_t ms = std::max(
      std::chrono::duration_cast<std::chrono::milliseconds>(at - start_).count(), lastMs_ + 1);
  if (std::string why = file_->Write(frame, keyFrame, ms); !why.empty()) {
    error_ = std::move(why);
    return;
  }
  // The state and the figures move on only after a successful write, so they describe what the
  // file holds.
  started_ = true;
  lastMs_ = ms;
  recorded_.fetch_add(1);
  bytes_.fetch_add(frame.size());
}

bool Recorder::Finish(std::string* why) {
  std::lock_guard lock(mutex_);
  if (file_) {
    // An earlier write error is kept over one from closing, since it came first and is nearer the
    // cause.
    if (std::string closed = file_->Close(); !closed.empty() && error_.empty())
      error_ = std::move(closed);
    // With file_ empty, later frames are ignored and a second Finish returns the same result
    // without closing again.
    file_.reset();
  }
  if (error_.empty()) return true;
  *why = error_;
  return false;
}

bool FinishRecording(Recorder* recorder, const Console& console) {
  if (recorder == nullptr) return true;
  std::string why;
  if (!recorder->Finish(&why)) {
    console.Say("cannot write the recording %s: %s", recorder->path().c_str(), why.c_str());
    return false;
  }
  // A file without a single frame counts as a failure too, although writing it raised no error.
  if (recorder->framesRecorded() == 0) {
    console.Say("nothing was recorded to %s: no key frame with the stream's headers arrived",
                recorder->path().c_str());
    return false;
  }
  return true;
}

Json Recorder::Summary() const {
  Json j;
  j["file"] = path_;
  j["frames_completed"] = framesCompleted();
  j["frames_recorded"] = framesRecorded();
  j["bytes_recorded"] = bytesRecorded();
  return j;
}

const char* const kRecordingExtensions = ".m4v, .mkv or .mp4";

bool IsRecordingPath(std::string_view path) {
  for (const std::string_view ext : {".m4v", ".mkv", ".mp4"}) {
    // The strict comparison refuses a bare ".mp4". Case matters, so "a.MP4" is refused as well.
    if (path.size() > ext.size() && path.substr(path.size() - ext.size()) == ext) return true;
  }
  return false;
}

std::unique_ptr<RecordingFile> OpenRecordingFile(const std::string& path, std::string* why) {
  if (path.ends_with(".mkv")) return OpenMuxedFile(path, "matroska", why);
  if (path.ends_with(".mp4")) return OpenMuxedFile(path, "mp4", why);
  if (path.ends_with(".m4v")) return OpenElementaryStream(path, why);
  *why = std::string("the file name ends in ") + kRecordingExtensions;
  return nullptr;
}

}  // namespace host
