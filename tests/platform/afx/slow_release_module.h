// A small in-process server for the unload tests (slow_release_module.cpp): one control
// class, made by the framework's factory, whose destructor first calls a gate that the
// test installs, so that a test can look at the module while one of its controls is
// still being destroyed.
#pragma once

#include "platform/com/guid.h"

namespace velmora::test {

// Not inline: an inline variable would be a unique symbol of the module, and the loader
// never unloads a module that has one.
constexpr CLSID CLSID_SlowRelease =
    platform::GuidFromLiteral("{5D1E7A20-3C4B-4E8F-9A61-7B2C3D4E5F60}");

// The module's export that installs the gate (null: none); the gate runs on the thread
// that destroys the control and returns when the destruction may go on.
inline constexpr char kSetDestructionGate[] = "SlowReleaseSetDestructionGate";
using SetDestructionGateFn = void (*)(void (*gate)());

}  // namespace velmora::test
