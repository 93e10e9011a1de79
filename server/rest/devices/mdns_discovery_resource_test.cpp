#include "rest/devices/mdns_discovery_resource.h"

#include <gtest/gtest.h>

#include "rest/errors.h"

namespace tavo::rest {
namespace {

mdns::MDNSSettings off() {
  mdns::MDNSSettings settings;
  settings.enabled = false;
  return settings;
}

TEST(MdnsDiscoveryResource, WithMdnsOffListsNothingAndTheRawListOnlyInDevelopmentAndTest) {
  mdns::MDNSService service(off());
  service.start();
  for (auto mode : {LaunchMode::DEVELOPMENT, LaunchMode::TEST}) {
    MdnsDiscoveryResource resource(service, mode);
    EXPECT_EQ(resource.listDevices().body, "{}");
    auto raw = resource.listRawServices();
    EXPECT_EQ(raw.status, 200);
    EXPECT_EQ(raw.body, "[]");
  }
  for (auto mode : {LaunchMode::NORMAL, LaunchMode::RUN}) {
    MdnsDiscoveryResource resource(service, mode);
    EXPECT_THROW(resource.listRawServices(), NotFoundError);
  }
}

}  // namespace
}  // namespace tavo::rest
