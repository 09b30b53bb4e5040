#pragma once

#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

namespace tcpsrv {

// True for the names a raw printer port may have: "LPT..." or "COM...", in
// any letter case. No other name is ever opened.
bool isRawPortName(const QString& portName);

// Where a raw port name leads, from INI section "PORTS" (key = the name
// upper-cased): a device path, "tcp://HOST:PORT" (a network printer) or
// "file:///PATH" (bytes appended to a file). Unmapped, LPTn is /dev/lp<n-1>
// and COMn is /dev/ttyS<n-1> for n from 1 to 9; any other name has no target.
QString rawPortTarget(const QString& portName);

// True when the name is an LPT/COM name and its target can be opened at
// this moment; the target is closed again at once.
bool IsPortUsable(const QString& portName);

// The host name of the network printer a port leads to, which has to be
// looked up before the port opens; empty when the target is no network
// printer or names it by its address.
QString printerHostToLookUp(const QString& portName);

// What the lookup of a network printer's host name found.
struct PrinterHost {
    QString name;
    QList<QHostAddress> addresses; // in the order to try them
    QString error;                 // why there are none
    QDeadlineTimer deadline;       // the connect limit, counted from the start of the lookup
};

// Looks a network printer's host name up through QHostInfo, answering on
// the thread it lives in, which runs an event loop; a name server that does
// not answer within the limit fails the lookup (it is abandoned), so a dead
// one never holds a printer's deliveries.
class PrinterHostLookup : public QObject {
    Q_OBJECT
public:
    explicit PrinterHostLookup(QObject* parent = nullptr);
    ~PrinterHostLookup() override; // abandons a lookup under way

    // Starts a lookup; finished() follows once, never before this returns.
    void start(const QString& hostName, int limitMs);

signals:
    void finished(const tcpsrv::PrinterHost& host);

private:
    void answer(const QString& error, const QList<QHostAddress>& addresses);

    PrinterHost host_;
    int lookupId_ = -1;
    QTimer deadline_{this};
};

// One raw printer port, opened for one job and closed on every way out (the
// destructor closes). Nothing here can hold its thread for long: a network
// printer gets 3 s to accept the connection (name lookup included), and a
// write that makes no progress for 3 s fails.
class RawPort {
public:
    static constexpr int kConnectLimitMs = 3000;
    static constexpr int kStallLimitMs = 3000;

    RawPort() = default;
    ~RawPort();
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    // Opens the target of the name (upper-cased first). False, with
    // errorText() telling why, when the name is not LPT/COM or the target
    // cannot be opened. A network printer's host name is looked up here,
    // waiting in an event loop of its own: for a thread that runs none (a
    // command); a thread that runs one looks the name up first (see
    // PrinterHostLookup) and passes what it found.
    bool open(const QString& portName);
    bool open(const QString& portName, const PrinterHost& host);
    bool isOpen() const { return fd_ >= 0; }

    // Sends all bytes or fails (errorText() tells why).
    bool write(QByteArrayView bytes);

    // A network printer: the only kind that can answer a status request.
    bool isNetwork() const { return socket_; }
    // A file: no printer mechanism behind it to wait for.
    bool isFile() const { return file_; }
    // Sends a real-time status request and waits up to the limit for its
    // one-byte answer. False when nothing came (or the port is no socket).
    bool askStatus(QByteArrayView request, int limitMs, unsigned char* answer);
    // Waits until the printer has taken every byte written (a network printer
    // acknowledges them); fails when it takes nothing for the stall limit.
    bool finish();

    void close();

    const QString& errorText() const { return error_; }

private:
    bool openDevice(const QString& path);
    bool openFile(const QString& path);
    bool openPort(const QString& portName, const PrinterHost* host);
    bool openNetwork(const QString& hostAndPort, const PrinterHost* host);
    bool fail(const QString& why);

    int fd_ = -1;
    bool socket_ = false;
    bool file_ = false;
    QString error_;
};

} // namespace tcpsrv
