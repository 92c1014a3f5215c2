// Window tests run inside one QApplication (offscreen platform, unless the environment names
// another).
// A control touched from another thread than the window's stops the test there.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    // A screen as large as a common desktop's, so that windows open at their design size; the
    // small-screen runs name a screen of their own. Programs the tests start inherit it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" BREVANT_TEST_SCREEN);
    }
    qputenv("BREVANT_STRICT_THREADS", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
