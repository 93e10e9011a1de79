#pragma once

#include <string>

#include "live/gui_update.h"

namespace tavo::rest::stream {

// The wire form of a change notification: {"type":"DEVICES_UPDATED","message":null,"deviceId":0}, compact, in
// this key order.
std::string guiUpdateJsonText(const live::GUIUpdate& update);

}  // namespace tavo::rest::stream
