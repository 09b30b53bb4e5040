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
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
