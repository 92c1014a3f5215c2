// The XTest injector against a real X server (Xvfb) when one can be started, and without any.
#include <gtest/gtest.h>

#include "common/test_support.h"
#include "common/xvfb.h"
#include "keys/key_action.h"
#include "keys/key_injector.h"

namespace brevant {
namespace {

TEST(XTestKeyInjector, WithoutADisplayEveryInputFailsWithTheReason) {
    test::ScopedEnv noDisplay("DISPLAY", std::nullopt);
    auto injector = MakeXTestKeyInjector();
    const Status status = TypeTextInput(u"a", *injector);
    EXPECT_FALSE(status);
    EXPECT_NE(status.reason().find("DISPLAY"), std::string::npos) << status.reason();
    EXPECT_FALSE(injector->SendKey(65, false));
}

TEST(XTestKeyInjector, TypesOnAnXServer) {
    test::ScopedXvfb server;
    if (!server.started()) GTEST_SKIP() << server.why_not();
    test::ScopedEnv env("DISPLAY", server.display());
    auto injector = MakeXTestKeyInjector();
    EXPECT_TRUE(injector->SendKey(65, false));
    EXPECT_TRUE(injector->SendKey(65, true));
    const Status typed = TypeTextInput(u"a é:中\U0001F600", *injector);
    EXPECT_TRUE(typed) << typed.reason();
    EXPECT_FALSE(injector->SendKey(0xFF, false));  // no key has that code
}

}  // namespace
}  // namespace brevant
