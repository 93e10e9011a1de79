#include "rest/stream/gui_update_json.h"

#include "db/json_text.h"

namespace tavo::rest::stream {

std::string guiUpdateJsonText(const devices::GUIUpdate& update) {
  db::Json json = db::Json::object();
  json["type"] = std::string(devices::guiUpdateTypeName(update.type));
  json["message"] = update.message ? db::Json(*update.message) : db::Json(nullptr);
  json["deviceId"] = update.deviceIdOrZero();
  return db::writeJsonText(json);
}

}  // namespace tavo::rest::stream
