// The INI file and its keys: read at capture connection (and, for the receiving side of the
// loss settings, when reception starts), looked for in the Windows directory.
#pragma once

namespace state {

inline constexpr const char* kIniFile = "Tessovar.ini";
inline constexpr const char* kIniSection = "Tessovar";
// 1: 16-bit capture.
inline constexpr const char* kIniKeyUseRGB16 = "UseRGB16";
// Parity datagrams per frame, in percent of its datagrams; 0: none, and received parity is
// not used.
inline constexpr const char* kIniKeyRepairOverhead = "RepairOverhead";
// 1: a receiver that lost the stream asks for a key frame, and the sender answers; 0: not.
inline constexpr const char* kIniKeyKeyFrameRequests = "KeyFrameRequests";

}  // namespace state
