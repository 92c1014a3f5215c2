// Window tests run inside one QApplication (offscreen platform, set by the test environment).
#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt's raster painting hands large fills and image conversions to its global thread pool.
    // One pool thread does the same work; with two, the pool threads' own hand-overs (inside
    // Qt, under its own locks) would show as races to the race checker of the threaded tests.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
