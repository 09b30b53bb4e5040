#pragma once

#include "base/ProcessSettings.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tcpsrv::test {

// A fresh server home per test: the process settings point into it, and the
// per-user settings store lives in it too.
class TestHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString path(const QString& name) const { return dir_.filePath(name); }
    QString folder() const { return dir_.path(); }
    QByteArray readBytes(const QString& name) const;
    void writeBytes(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir dir_;
    QByteArray oldConfig_;
    ProcessSettings saved_;
};

// A test home whose logs go to a console (signals only), not to stdout and
// stderr as a headless server's do.
class ConsoleTestHome : public TestHome {
protected:
    void SetUp() override;
    void TearDown() override;
};

QByteArray readFile(const QString& path);

// Waits (the event loop running) for a file another process writes, up to
// its last line; empty when it has not come within the time.
QByteArray waitForFile(const QString& path, int ms = 15000);

} // namespace tcpsrv::test
