/*
 * Builds the object key by key in wire order; a missing message becomes null and a missing device
 * becomes 0.
 */
#include "rest/stream/gui_update_json.h"

#include "db/json_text.h"

namespace tavo::rest::stream {

std::string guiUpdateJsonText(const live::GUIUpdate& update) {
  records::Json json = records::Json::object();
  json["type"] = std::string(live::guiUpdateTypeName(update.type));
  json["message"] = update.message ? records::Json(*update.message) : records::Json(nullptr);
  json["deviceId"] = update.deviceIdOrZero();
  return db::writeJsonText(json);
}

}  // namespace tavo::rest::stream
