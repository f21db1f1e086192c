// The files a recording goes into, one kind per file name extension:
//   .m4v  the MPEG-4 visual elementary stream as received: what the encoder wrote, frame after
//         frame. Its only timing is the stream headers' own (the encoder's nominal 25 frames a
//         second), which every VOP's time fields follow, so players show the frames at that
//         pace whatever their real rate; those fields are not rewritten.
//   .mkv  Matroska (each frame a cluster of its own) and
//   .mp4  fragmented MP4 (each frame a fragment of its own), through libavformat: each frame
//         carries its time, so players see the real timing.
// Each frame reaches the file before Write returns, so a file cut short by a crash plays up
// to the last frame written.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace host {

class RecordingFile {
 public:
  virtual ~RecordingFile() = default;
  // One frame, the first a key frame with the stream's headers; ms: its time from the
  // recording's start, above the previous frame's. Empty when written, else why not.
  virtual std::string Write(std::span<const uint8_t> frame, bool keyFrame, int64_t ms) = 0;
  // Ends the file. Empty when it is whole, else why not.
  virtual std::string Close() = 0;
};

// The extensions, as a user writes them in a message: ".m4v, .mkv or .mp4".
extern const char* const kRecordingExtensions;
// Whether path ends in one of them.
bool IsRecordingPath(std::string_view path);

// Creates (or empties) the file of path's kind. Nothing, with why, when it cannot be.
std::unique_ptr<RecordingFile> OpenRecordingFile(const std::string& path, std::string* why);

// The kinds, for OpenRecordingFile: "matroska" or "mp4" for the muxed ones.
std::unique_ptr<RecordingFile> OpenElementaryStream(const std::string& path, std::string* why);
std::unique_ptr<RecordingFile> OpenMuxedFile(const std::string& path, const char* format,
                                             std::string* why);

}  // namespace host
