#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The widget tests: a QApplication on the offscreen platform, so they run
// without a display.
int main(int argc, char** argv) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
