// The XTest injector against a real X server (Xvfb) when one can be started, and without any.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/test_support.h"
#include "keys/key_action.h"
#include "keys/key_injector.h"

extern char** environ;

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
    const char* xvfb = "/usr/bin/Xvfb";
    if (::access(xvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    const std::string display = ":" + std::to_string(90 + ::getpid() % 9);
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    if (::access(socket.c_str(), F_OK) == 0) GTEST_SKIP() << "display " << display << " is taken";
    std::vector<std::string> args = {xvfb,      display, "-nolisten", "tcp",
                                     "-screen", "0",     "640x480x24"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, xvfb, nullptr, nullptr, argv.data(), environ), 0);
    for (int i = 0; i < 100 && ::access(socket.c_str(), F_OK) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    {
        test::ScopedEnv env("DISPLAY", display);
        auto injector = MakeXTestKeyInjector();
        EXPECT_TRUE(injector->SendKey(65, false));
        EXPECT_TRUE(injector->SendKey(65, true));
        const Status typed = TypeTextInput(u"a é:中\U0001F600", *injector);
        EXPECT_TRUE(typed) << typed.reason();
        EXPECT_FALSE(injector->SendKey(0xFF, false));  // no key has that code
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace brevant
