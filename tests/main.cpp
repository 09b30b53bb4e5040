#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A QGuiApplication on the offscreen platform: page documents are painted
// with fonts in some tests, and that needs one, but never a display.
int main(int argc, char** argv) {
    // No test may touch the real per-user settings of whoever runs them.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The event loop the server itself runs on (see app/main.cpp): the order
    // in which it takes up queued work and sockets is part of what is tested.
    qputenv("QT_NO_GLIB", "1");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
