/*
 * Checks that the text form of Sony settings hides the password while JSON and comparison still
 * use it.
 */
#include "components/controllers/http/sony_cgi/sony_cgi_controller_component.h"

#include <gtest/gtest.h>

namespace tavo::components {
namespace {

TEST(SonyCGIControllerSettingsTest, PasswordsNeverShow) {
  auto sony = SonyCGIControllerSettingsRecord::fromJson({{"host", "cam"}, {"user", "admin"}, {"pass", "s3cret!"}});
  EXPECT_EQ(sony->toString(), "SonyCGIControllerSettings[host=cam, home=null, user=admin, pass=****]");
  EXPECT_EQ(sony->toJson()["pass"], "s3cret!");  // the stored form keeps it
  auto other = SonyCGIControllerSettingsRecord::fromJson({{"host", "cam"}, {"user", "admin"}, {"pass", "other"}});
  // The two differ only in the password, so their masked texts are alike and equals has to compare
  // the real values.
  EXPECT_FALSE(sony->equals(*other));
  EXPECT_EQ(SonyCGIControllerComponent::defaults()->toString(),
            "SonyCGIControllerSettings[host=, home=null, user=, pass=****]");
}

}  // namespace
}  // namespace tavo::components
