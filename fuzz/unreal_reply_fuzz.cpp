// Any body as the engine's answer to the field-of-view and rotation reads: a record, or UnrealEngineReplyError.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ptz/unreal/unreal_engine_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavo::ptz::unreal;
  const std::string body(reinterpret_cast<const char*>(data), size);
  try {
    (void)UEGetFOVResponse::fromJson(body);
  } catch (const UnrealEngineReplyError&) {
  }
  try {
    (void)UEGetRotationResponse::fromJson(body);
  } catch (const UnrealEngineReplyError&) {
  }
  return 0;
}
