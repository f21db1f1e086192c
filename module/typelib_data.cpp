// VELMORALib: _DVelmora with its 21 methods, _DVelmoraEvents, and the class Velmora.
#include "module/typelib_data.h"

#include <iterator>

#include "module/velmora_ids.h"

namespace module {

namespace {

using platform::typelib::FuncData;
using platform::typelib::ImplData;
using platform::typelib::LibraryData;
using platform::typelib::ParamData;
using platform::typelib::TypeData;

// Argument lists in call order. kIpPort serves both SetLocalIPAddress and SetMulticastIPAddress,
// so changing it alters both.
constexpr ParamData kDeviceType[] = {{"DeviceType", VT_I2}};
constexpr ParamData kErrorId[] = {{"ErrorID", VT_I2}};
// VT_I2 is signed, so a port above 32767 travels as a negative number: 50000 has the same 16 bits
// as -15536.
constexpr ParamData kIpPort[] = {{"szIP", VT_BSTR}, {"usPort", VT_I2}};
constexpr ParamData kBandwidth[] = {{"lBandwidth", VT_I4}, {"lCodeOrDecode", VT_I4}};
constexpr ParamData kRemote[] = {{"szIP", VT_BSTR}, {"usPort", VT_I2}, {"hSock", VT_I4}};
constexpr ParamData kUserName[] = {{"szUserName", VT_BSTR}};
constexpr ParamData kLanguage[] = {{"nLanguageVersion", VT_I2}};
constexpr ParamData kFrameRate[] = {{"sFrameRate", VT_I2}};
constexpr ParamData kVideoIn[] = {{"szVideoIn", VT_BSTR}};
constexpr ParamData kVideoOut[] = {{"szVideoOut", VT_BSTR}};
constexpr ParamData kCompress[] = {{"szCompressType", VT_BSTR}};

// Taking the array by reference lets the compiler deduce N, so the count cannot drift from the
// list: kRemote gives 3. The result keeps a pointer to the array, not a copy, so the array must
// outlive it.
template <size_t N>
constexpr FuncData Method(DISPID id, const char* name, VARTYPE result, const ParamData (&p)[N]) {
  return {id, name, result, p, static_cast<uint16_t>(N), nullptr};
}
// Serves methods without arguments, since C++ has no zero-length array to pass to the template:
// the list is null and the count 0.
constexpr FuncData Method(DISPID id, const char* name, VARTYPE result) {
  return {id, name, result, nullptr, 0, nullptr};
}

// clang-format off
constexpr FuncData kMethods[] = {
  Method(1,  "CloseCapture",          VT_BOOL),
  Method(2,  "InitCapture",           VT_BOOL,  kDeviceType),
  Method(3,  "SendVideo",             VT_BOOL),
  Method(4,  "StopSend",              VT_BOOL),
  Method(5,  "RecvVideo",             VT_BOOL),
  Method(6,  "StopRecv",              VT_BOOL),
  Method(7,  "GetErrorMessage",       VT_EMPTY, kErrorId),
  Method(8,  "GetErrorID",            VT_I2),
  Method(9,  "SetLocalIPAddress",     VT_BOOL,  kIpPort),
  Method(10, "SetBandwidth",          VT_EMPTY, kBandwidth),
  Method(11, "SetRemoteIPAddress",    VT_I4,    kRemote),
  Method(12, "SetUserName",           VT_BOOL,  kUserName),
  Method(13, "SetLanguageVersion",    VT_BOOL,  kLanguage),
  Method(14, "HaveVideoCapture",      VT_BOOL),
  Method(15, "ShowFullScreen",        VT_EMPTY),
  Method(16, "SetSendFrameRate",      VT_BOOL,  kFrameRate),
  Method(17, "SetVideoInFormat",      VT_I2,    kVideoIn),
  Method(18, "SetVideoOutFormat",     VT_I2,    kVideoOut),
  Method(19, "SetMulticastIPAddress", VT_BOOL,  kIpPort),
  Method(20, "SetCompressType",       VT_BOOL,  kCompress),
  Method(-552, "AboutBox",            VT_EMPTY),
};
// clang-format on

constexpr ImplData kCoclassImpls[] = {
    {&control::IID_DVelmora, IMPLTYPEFLAG_FDEFAULT},
    {&control::IID_DVelmoraEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
};

// Each row ends in two pointer-and-count pairs, methods first, then implemented interfaces. Only
// _DVelmora fills the first and only the class fills the second. In kCoclassImpls, FSOURCE marks
// the events interface as one the control calls and the host implements. MakeTypeInfo finds the
// _DVelmora row by its IID.
constexpr TypeData kTypes[] = {
    {TKIND_DISPATCH, control::IID_DVelmora, "_DVelmora", "Dispatch interface for Velmora Control",
     TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE, kMethods, std::size(kMethods), nullptr, 0},
    {TKIND_DISPATCH, control::IID_DVelmoraEvents, "_DVelmoraEvents",
     "Event interface for Velmora Control", TYPEFLAG_FDISPATCHABLE, nullptr, 0, nullptr, 0},
    {TKIND_COCLASS, control::CLSID_Velmora, "Velmora", "Velmora Control",
     TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL, nullptr, 0, kCoclassImpls, std::size(kCoclassImpls)},
};

// The library id and version come from the same constants that velmora_app.cpp registers and
// unregisters with, so the data and the registry entries change together.
constexpr LibraryData kLibrary = {
    platform::typelib::kMagic,
    control::LIBID_VELMORALib,
    control::kTypeLibMajor,
    control::kTypeLibMinor,
    kLibLocale,
    SYS_WIN32,
    "VELMORALib",
    "Velmora ActiveX Control module",
    "Velmora.hlp",
    0,
    LIBFLAG_FCONTROL,
    kTypes,
    std::size(kTypes),
};

}  // namespace

// The data is a compile-time constant, so it is ready before any constructor runs at load. The
// resource table points straight at it.
const LibraryData& VelmoraTypeLibrary() {
  return kLibrary;
}

}  // namespace module
