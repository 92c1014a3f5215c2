// The XTest injector against a real X server (Xvfb) when one can be started, and without any.
#include <gtest/gtest.h>

#include "common/test_support.h"
#include "common/x_keys.h"
#include "common/xvfb.h"
#include "keys/key_action.h"
#include "keys/key_injector.h"
#include "platform/x11_raw_keys.h"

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

// What the program types is not taken for the user's keys by its own listener; what another
// program types through XTest is.
TEST(XTestKeyInjector, OurTypingIsNotHeardByOurListener) {
    test::ScopedXvfb server;
    if (!server.started()) GTEST_SKIP() << server.why_not();
    test::ScopedEnv env("DISPLAY", server.display());
    test::XTypist other_program(server.display());
    ASSERT_TRUE(other_program.connected());
    test::KeyLog log;
    RawKeySource source;
    ASSERT_TRUE(source.Start([&](uint32_t keycode, bool release) { log.Add(keycode, release); }));

    auto injector = MakeXTestKeyInjector();
    EXPECT_TRUE(injector->SendKey(65, false));
    EXPECT_TRUE(injector->SendKey(65, true));
    EXPECT_TRUE(TypeTextInput(u"b:é", *injector));
    const uint32_t c = other_program.KeycodeOf(0x63);  // XK_c
    other_program.Type(c);
    // The keys arrive in order: any of ours would come before these.
    ASSERT_TRUE(log.WaitFor(2));
    EXPECT_EQ(log.keys(), (std::vector<test::LoggedKey>{{c, false}, {c, true}}));
}

}  // namespace
}  // namespace brevant
