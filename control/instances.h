// The live control instances of the process, so that construction can tell whether any
// instance is receiving before it resets process-wide values.
#pragma once

class CVelmoraCtrl;

namespace control {

void RegisterInstance(const CVelmoraCtrl* ctrl);
void UnregisterInstance(const CVelmoraCtrl* ctrl);
// Whether any live instance has m_bReceiving set.
bool AnyInstanceReceiving();
// Whether a live instance opened the process-wide receive socket and will close it.
bool AnyInstanceOwnsRecvSocket();
// Whether the process sends or any instance receives: construction then keeps the
// process-wide values that a running sender or receiver uses.
bool AnyInstanceActive();

}  // namespace control
