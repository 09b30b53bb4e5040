/*
 * Checks every CycleTime seconds that the echo server answers, and appends the outcome to the
 * day's message file. A one-second timer drives tick, which stops the timer and restarts it only
 * when no check begins. A check connects and sends the login once connected. It ends in
 * finishCheck on the first piece holding ETX or when waitLimit_ runs out, which restarts the timer
 * and emits checkFinished.
 */
#include "server/EchoLink.h"

#include "base/Clock.h"
#include "base/FileHelpers.h"
#include "base/WinPaths.h"
#include "logs/ErrorLog.h"
#include "protocol/ConsoleState.h"
#include "text/Big5.h"

#include <QFile>

namespace tcpsrv {

EchoLink::EchoLink(ConsoleState& state, QObject* parent) : QObject(parent), state_(state) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &EchoLink::tick);
    waitLimit_.setSingleShot(true);
    connect(&waitLimit_, &QTimer::timeout, this, &EchoLink::finishCheck);
    connect(&socket_, &QTcpSocket::connected, this, &EchoLink::onConnected);
    connect(&socket_, &QTcpSocket::readyRead, this, &EchoLink::onReadyRead);
}

void EchoLink::start() {
    enabled_ = true;
    // While a check runs, finishCheck restarts the timer instead.
    if (!checking_) timer_.start();
}

void EchoLink::stop() {
    enabled_ = false;
    timer_.stop();
}

void EchoLink::tick() {
    timer_.stop();
    ++ticks_;
    const QString folder = messageFolder();
    // Worked out again on every tick, so the file name follows the current date.
    file_ = AddTrailingSep(folder, QStringLiteral("\\")) + QStringLiteral("MSG") +
            currentDateTime().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
    folderKnown_ = DirExists(folder);
    fileKnown_ = FileExists(file_);
    // With CycleTime 60, a check starts on the 60th tick, about a minute after the last cycle.
    if (ticks_ < state_.CycleTime) {
        if (enabled_) timer_.start();
        return;
    }
    ticks_ = 0;
    replied_ = false;
    // Without a server address the cycle starts over and nothing is recorded.
    if (state_.EchoServerIP.isEmpty()) {
        if (enabled_) timer_.start();
        return;
    }
    checking_ = true;
    socket_.abort();
    socket_.connectToHost(state_.EchoServerIP, static_cast<quint16>(state_.EchoPort.toUInt()));
    // EchoWaitLimit counts tenths of a second: the default 300 gives 30000 ms, and 100 ms is the
    // least.
    waitLimit_.start(std::max(1, state_.EchoWaitLimit) * 100);
}

void EchoLink::onConnected() {
    const QString login = state_.EchoSysCode + QStringLiteral("TCPCNT00") + state_.EchoPassword + QChar(3);
    if (socket_.write(toBig5(login)) < 0)
        LoudError(QStringLiteral("fmTCPSrv_Winsock1_Connect"),
                  OpError{ErrNo::FileAccess, socket_.errorString()});
}

void EchoLink::onReadyRead() {
    // Any complete reply counts, whatever it says: the server is there.
    const QByteArray piece = socket_.readAll();
    // A reply split over several reads counts from the piece holding ETX; pieces that come after
    // the check ended are dropped.
    if (!checking_ || !piece.contains('\x03')) return;
    replied_ = true;
    finishCheck();
}

void EchoLink::finishCheck() {
    if (!checking_) return;
    checking_ = false;
    waitLimit_.stop();
    // Success is recorded only into a file that already existed at the tick, while a failure is
    // recorded whenever the folder exists, and opening for append may create the file.
    if (replied_) {
        if (fileKnown_ && folderKnown_) record(QStringLiteral("連線成功!!"));
    } else if (folderKnown_) {
        record(QStringLiteral("網路中斷"));
    }
    socket_.abort();
    if (enabled_) timer_.start();
    emit checkFinished(replied_);
}

void EchoLink::record(const QString& outcome) {
    QFile f(toLocalPath(file_));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        LoudError(QStringLiteral("fmTCPSrv_Timer2_Timer"), OpError{ErrNo::FileAccess, f.errorString()});
        return;
    }
    const QString line = currentDateTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("----") +
                         outcome + QStringLiteral("\r\n");
    const QByteArray bytes = toBig5(line);
    if (f.write(bytes) != bytes.size() || !f.flush())
        LoudError(QStringLiteral("fmTCPSrv_Timer2_Timer"), OpError{ErrNo::FileAccess, f.errorString()});
}

} // namespace tcpsrv
