// FILE.mkv and FILE.mp4 through libavformat. The muxer starts at the first frame, whose
// stream headers (the bytes before its first VOP) become the track's decoder configuration;
// every frame then goes out stamped with its time and is flushed at once: in Matroska each
// frame is a cluster of its own (the index and the duration come at the end, and a file
// without them still plays), in MP4 a fragment of its own behind an empty index, so that a
// file cut anywhere plays to its cut.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/recorder_file.h"

namespace host {
namespace {

constexpr AVRational kMilliseconds{1, 1000};
constexpr int64_t kFirstFrameMs = 100;  // the duration given to the first frame

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Where the stream headers end: the frame's first VOP start code (00 00 01 B6).
size_t HeadersLength(std::span<const uint8_t> frame) {
  for (size_t i = 0; i + 3 < frame.size(); ++i) {
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && frame[i + 3] == 0xB6) return i;
  }
  return frame.size();
}

// The picture size that the stream headers give, as libavcodec's MPEG-4 parser reads them.
bool PictureSize(std::span<const uint8_t> headers, int* width, int* height) {
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG4);
  AVCodecContext* context = avcodec_alloc_context3(nullptr);
  bool found = false;
  if (parser != nullptr && context != nullptr) {
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    std::vector<uint8_t> padded(headers.begin(), headers.end());
    padded.resize(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser, context, &out, &outSize, padded.data(),
                     static_cast<int>(headers.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    *width = context->width;
    *height = context->height;
    found = *width > 0 && *height > 0;
  }
  if (parser != nullptr) av_parser_close(parser);
  avcodec_free_context(&context);
  return found;
}

class MuxedFile final : public RecordingFile {
 public:
  MuxedFile(AVFormatContext* context, std::string format)
      : context_(context), format_(std::move(format)) {}
  ~MuxedFile() override { Release(); }

  std::string Write(std::span<const uint8_t> frame, bool keyFrame, int64_t ms) override {
    if (context_ == nullptr) return "the file is closed";
    if (!started_) {
      if (const std::string why = Start(frame); !why.empty()) return why;
    }
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) return "out of memory";
    // Not reference-counted: the muxer copies what it keeps.
    packet->data = const_cast<uint8_t*>(frame.data());
    packet->size = static_cast<int>(frame.size());
    packet->stream_index = stream_->index;
    packet->pts = packet->dts = av_rescale_q(ms, kMilliseconds, stream_->time_base);
    // Its own length is known only when the next frame comes: the one before it stands in.
    const int64_t durationMs = lastMs_ < 0 ? kFirstFrameMs : std::max<int64_t>(ms - lastMs_, 1);
    packet->duration = av_rescale_q(durationMs, kMilliseconds, stream_->time_base);
    if (keyFrame) packet->flags |= AV_PKT_FLAG_KEY;
    int r = av_write_frame(context_, packet);
    av_packet_free(&packet);
    // A null packet ends the cluster or fragment, so the frame reaches the file now.
    if (r >= 0) r = av_write_frame(context_, nullptr);
    if (r >= 0) {
      avio_flush(context_->pb);
      r = context_->pb->error;
    }
    if (r < 0) return AvError(r);
    lastMs_ = ms;
    return {};
  }

  std::string Close() override {
    if (context_ == nullptr) return {};
    int r = started_ ? av_write_trailer(context_) : 0;
    const int closed = avio_closep(&context_->pb);
    if (r >= 0) r = closed;
    Release();
    return r < 0 ? AvError(r) : std::string();
  }

 private:
  std::string Start(std::span<const uint8_t> first) {
    const std::span<const uint8_t> headers = first.first(HeadersLength(first));
    int width = 0, height = 0;
    if (!PictureSize(headers, &width, &height)) return "the stream's headers give no picture size";
    stream_ = avformat_new_stream(context_, nullptr);
    if (stream_ == nullptr) return "out of memory";
    AVCodecParameters* par = stream_->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_MPEG4;
    par->width = width;
    par->height = height;
    par->extradata =
        static_cast<uint8_t*>(av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) return "out of memory";
    std::memcpy(par->extradata, headers.data(), headers.size());
    par->extradata_size = static_cast<int>(headers.size());
    stream_->time_base = kMilliseconds;

    AVDictionary* options = nullptr;
    if (format_ == "mp4")
      av_dict_set(&options, "movflags", "empty_moov+default_base_moof+frag_custom", 0);
    const int r = avformat_write_header(context_, &options);
    av_dict_free(&options);
    if (r < 0) return AvError(r);
    avio_flush(context_->pb);
    started_ = true;
    return {};
  }

  void Release() {
    if (context_ == nullptr) return;
    if (context_->pb != nullptr) avio_closep(&context_->pb);
    avformat_free_context(context_);
    context_ = nullptr;
  }

  AVFormatContext* context_;
  const std::string format_;
  AVStream* stream_ = nullptr;
  bool started_ = false;
  int64_t lastMs_ = -1;
};

}  // namespace

std::unique_ptr<RecordingFile> OpenMuxedFile(const std::string& path, const char* format,
                                             std::string* why) {
  // Its notes on what it does with our stamps are not for the user.
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* context = nullptr;
  int r = avformat_alloc_output_context2(&context, nullptr, format, path.c_str());
  if (r < 0 || context == nullptr) {
    *why = AvError(r);
    return nullptr;
  }
  r = avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) {
    *why = AvError(r);
    avformat_free_context(context);
    return nullptr;
  }
  return std::make_unique<MuxedFile>(context, format);
}

}  // namespace host
