// The ErrorIds that methods record, by what they mean; GetErrorMessage shows the text of
// each (control/error_messages.h).
#pragma once

#include <cstdint>

namespace control {

enum ErrorId : int32_t {
  kErrorNone = 0,
  kErrorDriverConnectFailed = 1,  // InitCapture could not connect the capture driver
  kErrorAlreadyConnected = 2,     // InitCapture while connected
  kErrorAudioFormat = 3,          // has a text; no method records it
  kErrorNotConnected = 4,         // CloseCapture or SendVideo without a connection
  kErrorVideoFormat = 6,          // has a text; no method records it
  kErrorFormatNotSupported = 7,   // has a text; no method records it
  kErrorNotSending = 8,           // StopSend while not sending
  kErrorAlreadyReceiving = 9,     // RecvVideo while receiving
  kErrorNotReceiving = 10,        // StopRecv while not receiving
};

}  // namespace control
