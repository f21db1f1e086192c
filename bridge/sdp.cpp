#include "bridge/sdp.h"

#include <charconv>
#include <sstream>
#include <vector>

#include "bridge/mpeg4_frames.h"
#include "codec/start_codes.h"

namespace bridge {
namespace {

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <typename T>
std::optional<T> Number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view Word(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const size_t end = rest.find(' ');
  const std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return word;
}

// The value of key in an fmtp parameter list ("a=1; config=000001b0;b=2").
std::optional<std::string_view> Parameter(std::string_view list, std::string_view key) {
  while (!list.empty()) {
    const size_t end = list.find(';');
    std::string_view item = list.substr(0, end);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    const size_t eq = item.find('=');
    if (eq != std::string_view::npos && item.substr(0, eq) == key) return item.substr(eq + 1);
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return std::nullopt;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An IPv4 group address (224.0.0.0 to 239.255.255.255), which c= gives with a TTL.
bool IsGroup(const std::string& address) {
  const auto first = Number<int>(std::string_view(address).substr(0, address.find('.')));
  return first && *first >= 224 && *first <= 239;
}

}  // namespace

std::string WriteSdp(const SdpVideo& v) {
  std::ostringstream out;
  out << "v=0\r\n"
      << "o=- 0 0 IN IP4 " << v.address << "\r\n"
      << "s=velmora\r\n"
      << "c=IN IP4 " << v.address;
  if (IsGroup(v.address)) out << '/' << v.ttl;
  out << "\r\n"
      << "t=0 0\r\n"
      << "m=video " << v.port << " RTP/AVP " << v.payloadType << "\r\n"
      << "a=rtpmap:" << v.payloadType << " MP4V-ES/90000\r\n"
      << "a=fmtp:" << v.payloadType << " profile-level-id=" << int{v.profileLevel}
      << ";config=" << Hex(v.config) << "\r\n";
  return out.str();
}

SdpRead ReadSdp(std::string_view text) {
  SdpRead read;
  SdpVideo v;
  bool inVideo = false, haveVideo = false;
  std::string sessionAddress, mediaAddress;
  std::string encoding;
  std::optional<std::string_view> config;
  for (std::string_view line : Lines(text)) {
    if (line.size() < 2 || line[1] != '=') continue;
    const char type = line[0];
    std::string_view rest = line.substr(2);
    if (type == 'm') {
      if (haveVideo) break;  // the first video stream only
      const std::string_view media = Word(rest);
      inVideo = media == "video";
      if (!inVideo) continue;
      const auto port = Number<uint16_t>(Word(rest));
      Word(rest);  // the profile, RTP/AVP
      const auto pt = Number<int>(Word(rest));
      if (!port || !pt) {
        read.error = "the SDP's m=video line has no port or payload type";
        return read;
      }
      v.port = *port;
      v.payloadType = *pt;
      haveVideo = true;
    } else if (type == 'c') {
      Word(rest);  // IN
      Word(rest);  // IP4
      std::string address(Word(rest));
      if (const size_t slash = address.find('/'); slash != std::string::npos) address.resize(slash);
      (inVideo ? mediaAddress : sessionAddress) = address;
    } else if (type == 'a' && inVideo) {
      const std::string prefixMap = "rtpmap:" + std::to_string(v.payloadType) + " ";
      const std::string prefixFmtp = "fmtp:" + std::to_string(v.payloadType) + " ";
      if (rest.starts_with(prefixMap)) {
        encoding = std::string(rest.substr(prefixMap.size()));
      } else if (rest.starts_with(prefixFmtp)) {
        config = Parameter(rest.substr(prefixFmtp.size()), "config");
        if (const auto pl = Parameter(rest.substr(prefixFmtp.size()), "profile-level-id")) {
          if (const auto n = Number<int>(*pl); n && *n >= 0 && *n < 256) {
            v.profileLevel = static_cast<uint8_t>(*n);
          }
        }
      }
    }
  }
  if (!haveVideo) {
    read.error = "the SDP has no video stream (m=video)";
    return read;
  }
  // rtpmap: NAME/CLOCK[/CHANNELS]; the name is case-insensitive.
  const size_t slash = encoding.find('/');
  const std::string name = encoding.substr(0, slash);
  const std::string clock = slash == std::string::npos ? std::string() : encoding.substr(slash + 1);
  if (!SameLetters(name, "MP4V-ES")) {
    read.error = "the SDP's video is " + (name.empty() ? std::string("of no named codec") : name) +
                 ", not MPEG-4 visual (MP4V-ES)";
    return read;
  }
  if (clock.substr(0, clock.find('/')) != "90000") {
    read.error = "the SDP's MP4V-ES clock rate is not 90000";
    return read;
  }
  if (!config || config->empty()) {
    read.error =
        "the SDP gives no config= (the MPEG-4 stream headers), so a receiver could not decode "
        "the stream";
    return read;
  }
  auto bytes = FromHex(*config);
  if (!bytes) {
    read.error = "the SDP's config= is not hex";
    return read;
  }
  if (!codec::StartsWithStreamHeaders(*bytes)) {
    read.error = "the SDP's config= holds no MPEG-4 stream headers (VOS, VO or VOL)";
    return read;
  }
  v.config = std::move(*bytes);
  v.address = !mediaAddress.empty() ? mediaAddress : sessionAddress;
  read.video = std::move(v);
  return read;
}

}  // namespace bridge
