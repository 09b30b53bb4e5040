#include "printing/spool/RawPort.h"
#include "base/Ini.h"
#include "printing/escpos/EscPosWriter.h"
#include "printing/spool/PrintTest.h"
#include "support/TestHome.h"
#include "text/Big5.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>

using namespace tcpsrv;
using tcpsrv::test::TestHome;

namespace {

class RawPortTest : public TestHome {
protected:
    void SetUp() override {
        TestHome::SetUp();
        // The hook captures this and records into the fixture's pauses list. Tests compare the
        // whole list, for example exactly {500} for one network ticket.
        setPauseForTesting([this](int ms) { pauses.append(ms); });
    }
    void TearDown() override {
        // Cleared before the base tear-down, so no later print calls a hook that points into a
        // destroyed fixture.
        setPauseForTesting({});
        TestHome::TearDown();
    }
    void mapPort(const QString& name, const QString& target) {
        // Writes NAME=target into the PORTS section. Tests map the same name again later and
        // expect the newer target to be the one used.
        WriteIni(processSettings().IniFile, QStringLiteral("PORTS"), name, target);
    }
    QString fileTarget(const QString& name) { return QStringLiteral("file://") + path(name); }

    QList<int> pauses;
};

// Everything a listener on 127.0.0.1 received, over all its connections.
QByteArray receiveAll(QTcpServer& server) {
    QByteArray all;
    while (server.waitForNewConnection(2000)) {
        QTcpSocket* peer = server.nextPendingConnection();
        // Reads for as long as the peer stays connected and more data comes within 2 s.
        while (peer->state() == QAbstractSocket::ConnectedState && peer->waitForReadyRead(2000))
            all += peer->readAll();
        // Bytes that arrived together with the close are still buffered after the loop ends, so
        // they are read once more.
        all += peer->readAll();
        delete peer;
        // After the first connection, another one only counts if it is already pending or arrives
        // within 200 ms, so a one-connection sender ends the wait quickly.
        if (!server.hasPendingConnections() && !server.waitForNewConnection(200)) break;
    }
    return all;
}

// PRN, USB001 and the empty name are refused even when mapped to a file, and the missing output
// file shows the target was never opened. The empty name's entry is written under the key X.
TEST_F(RawPortTest, OnlyPrinterPortNamesAreEverOpened) {
    for (const QString& name : {QStringLiteral("PRN"), QStringLiteral("USB001"), QString()}) {
        mapPort(name.isEmpty() ? QStringLiteral("X") : name, fileTarget(name + QStringLiteral(".out")));
        EXPECT_FALSE(isRawPortName(name)) << name.toStdString();
        EXPECT_FALSE(IsPortUsable(name)) << name.toStdString();
        EXPECT_FALSE(QFile::exists(path(name + QStringLiteral(".out")))) << name.toStdString();
    }
    mapPort(QStringLiteral("LPT1"), fileTarget(QStringLiteral("lpt1.out")));
    EXPECT_TRUE(IsPortUsable(QStringLiteral("lpt1"))); // any letter case, opened upper-cased
    // IsPortUsable opens the target, so the mapped file now exists.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("lpt1.out"))));
}

// An unmapped LPTn becomes /dev/lp(n-1) and COMn becomes /dev/ttyS(n-1), so LPT3 gives /dev/lp2.
// LPT10 and names of no port kind give an empty target. A mapping overrides the default whatever
// the letter case, and a mapped path that does not exist leaves the port unusable.
TEST_F(RawPortTest, UnmappedPortsUseTheLinuxDevices) {
    EXPECT_EQ(rawPortTarget(QStringLiteral("LPT1")), QStringLiteral("/dev/lp0"));
    EXPECT_EQ(rawPortTarget(QStringLiteral("lpt3")), QStringLiteral("/dev/lp2"));
    EXPECT_EQ(rawPortTarget(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(rawPortTarget(QStringLiteral("COM9")), QStringLiteral("/dev/ttyS8"));
    EXPECT_EQ(rawPortTarget(QStringLiteral("LPT10")), QString());
    EXPECT_EQ(rawPortTarget(QStringLiteral("EPSONTM")), QString());
    mapPort(QStringLiteral("COM2"), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(rawPortTarget(QStringLiteral("com2")), QStringLiteral("/dev/ttyUSB0"));
    mapPort(QStringLiteral("LPT3"), path(QStringLiteral("no/such/device")));
    EXPECT_FALSE(IsPortUsable(QStringLiteral("LPT3")));
}

// Each pass opens and closes its own RawPort and the file target appends, so the two jobs leave
// firstsecond rather than only the last one.
TEST_F(RawPortTest, FilePortAppendsEveryJob) {
    mapPort(QStringLiteral("LPT2"), fileTarget(QStringLiteral("out.bin")));
    for (const char* piece : {"first", "second"}) {
        RawPort port;
        ASSERT_TRUE(port.open(QStringLiteral("LPT2"))) << port.errorText().toStdString();
        ASSERT_TRUE(port.write(QByteArray(piece)));
    }
    EXPECT_EQ(readBytes(QStringLiteral("out.bin")), QByteArray("firstsecond"));
}

TEST_F(RawPortTest, DevicePortWritesToTheDeviceAndGivesUpWhenItStalls) {
    // A FIFO stands in for a device: it takes 64 KiB and then nothing more
    // while nobody reads, like a printer that is switched off.
    const QString fifo = path(QStringLiteral("lp.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    mapPort(QStringLiteral("COM1"), fifo);
    RawPort port;
    ASSERT_TRUE(port.open(QStringLiteral("COM1"))) << port.errorText().toStdString();
    // Two bytes fit into the pipe, so this write succeeds.
    EXPECT_TRUE(port.write(QByteArray("\x1b@", 2)));
    // 256 KiB cannot all enter the unread pipe, so write returns false with an error text instead
    // of blocking for ever.
    EXPECT_FALSE(port.write(QByteArray(256 * 1024, 'x')));
    EXPECT_FALSE(port.errorText().isEmpty());
}

TEST_F(RawPortTest, NetworkPrinterReceivesTheSameBytesAsAFilePort) {
    QTcpServer printer;
    // Port 0 lets the system choose a free port, which serverPort() reports for the mapping.
    ASSERT_TRUE(printer.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    mapPort(QStringLiteral("LPT1"), QStringLiteral("tcp://127.0.0.1:%1").arg(printer.serverPort()));
    mapPort(QStringLiteral("LPT2"), fileTarget(QStringLiteral("ticket.bin")));

    QString why;
    ASSERT_TRUE(printTestTicket(QStringLiteral("LPT2"), &why)) << why.toStdString();
    ASSERT_TRUE(printTestTicket(QStringLiteral("LPT1"), &why)) << why.toStdString();
    const QByteArray filed = readBytes(QStringLiteral("ticket.bin"));
    // The connection completes in the listener's backlog without an accept, so its bytes can be
    // collected after printing has returned.
    QByteArray received = receiveAll(printer);
    // The first line names the port and its target; the rest is identical.
    const qsizetype fileBody = filed.indexOf(toBig5(QStringLiteral("中文測試")));
    const qsizetype netBody = received.indexOf(toBig5(QStringLiteral("中文測試")));
    ASSERT_GT(fileBody, 0);
    ASSERT_GT(netBody, 0);
    EXPECT_EQ(received.mid(netBody), filed.mid(fileBody));
    // Only the printer waits after its reset; the file has nothing to wait for.
    EXPECT_EQ(pauses, (QList<int>{500}));
}

// A command opens the port itself: the name is looked up while it waits.
TEST_F(RawPortTest, NetworkPrinterNamedByItsHostNameOpensOnceLookedUp) {
    QTcpServer printer;
    ASSERT_TRUE(printer.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    mapPort(QStringLiteral("LPT1"), QStringLiteral("tcp://localhost:%1").arg(printer.serverPort()));
    {
        RawPort port;
        ASSERT_TRUE(port.open(QStringLiteral("LPT1"))) << port.errorText().toStdString();
        ASSERT_TRUE(port.write(QByteArray("ticket")));
        ASSERT_TRUE(port.finish());
    }
    EXPECT_EQ(receiveAll(printer), QByteArray("ticket"));

    // The .invalid top-level domain is reserved never to resolve, so open fails and its error text
    // starts with host:port and a colon.
    const QString unknown = QStringLiteral("nosuchprinter.invalid:%1").arg(printer.serverPort());
    mapPort(QStringLiteral("LPT1"), QStringLiteral("tcp://") + unknown);
    RawPort port;
    EXPECT_FALSE(port.open(QStringLiteral("LPT1")));
    EXPECT_TRUE(port.errorText().startsWith(unknown + QStringLiteral(": ")))
        << port.errorText().toStdString();
}

TEST_F(RawPortTest, RefusedNetworkPrinterIsNotUsable) {
    quint16 freePort = 0;
    {
        // The probe listens only long enough to learn a free port. Once it is destroyed nothing
        // listens there, and the connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        freePort = probe.serverPort();
    }
    mapPort(QStringLiteral("LPT1"), QStringLiteral("tcp://127.0.0.1:%1").arg(freePort));
    RawPort port;
    EXPECT_FALSE(port.open(QStringLiteral("LPT1")));
    EXPECT_FALSE(port.errorText().isEmpty());
    // A port part that is not a number makes the mapping unusable.
    mapPort(QStringLiteral("LPT1"), QStringLiteral("tcp://127.0.0.1:notaport"));
    EXPECT_FALSE(IsPortUsable(QStringLiteral("LPT1")));
}

TEST_F(RawPortTest, PrintTestCommandSendsATicketToAMappedPort) {
    mapPort(QStringLiteral("LPT1"), fileTarget(QStringLiteral("test.bin")));
    QProcess tcpsrv;
    // TCPSRV_BIN is the built program, and --home points it at the test folder so it reads the
    // PORTS entry written above.
    tcpsrv.start(QStringLiteral(TCPSRV_BIN),
                 {QStringLiteral("--home"), folder(), QStringLiteral("print-test"), QStringLiteral("lpt1")});
    ASSERT_TRUE(tcpsrv.waitForFinished(20000));
    EXPECT_EQ(tcpsrv.exitCode(), 0) << tcpsrv.readAllStandardError().toStdString();
    const QByteArray bytes = readBytes(QStringLiteral("test.bin"));
    // The checks cover the exact leading and trailing bytes, the Big5 test text, a 42-digit row
    // ended by CR LF, and each of three six-byte sequences somewhere in the ticket.
    EXPECT_TRUE(bytes.startsWith(QByteArray("\x1b\x40\x1b\x61\x00", 5)));
    EXPECT_TRUE(bytes.endsWith(QByteArray("\x1b\x64\x05\x1b\x69\x01", 6)));
    EXPECT_TRUE(bytes.contains(toBig5(QStringLiteral("中文測試"))));
    EXPECT_TRUE(bytes.contains(QByteArray("123456789012345678901234567890123456789012\r\n")));
    for (const char* size :
         {"\x1b\x21\x00\x1c\x21\x00", "\x1b\x21\x20\x1c\x21\x04", "\x1b\x21\x30\x1c\x21\x0c"})
        EXPECT_TRUE(bytes.contains(QByteArray(size, 6)));

    tcpsrv.start(QStringLiteral(TCPSRV_BIN),
                 {QStringLiteral("--home"), folder(), QStringLiteral("print-test"), QStringLiteral("PRN")});
    ASSERT_TRUE(tcpsrv.waitForFinished(20000));
    // PRN, which is no printer port name, ends with exit code 2. LPT10, which resolves to no
    // target, ends with 1.
    EXPECT_EQ(tcpsrv.exitCode(), 2);
    tcpsrv.start(QStringLiteral(TCPSRV_BIN),
                 {QStringLiteral("--home"), folder(), QStringLiteral("print-test"), QStringLiteral("LPT10")});
    ASSERT_TRUE(tcpsrv.waitForFinished(20000));
    EXPECT_EQ(tcpsrv.exitCode(), 1);
}

} // namespace
