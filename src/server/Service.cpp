/*
 * Runs the TCP service of the process. The constructor registers the commands, builds the listener
 * with the limits from the console state and works out the address shown to terminals. start
 * checks the port and address, opens the intake journal, opens the databases, replays the journal
 * and only then listens, before starting the spooler, the writer, the intake and both timers. Each
 * early failure writes a loud entry and returns false with no port open. stop takes the stores
 * down before the spooler and the listener, and sendCloseNotices gives clients one bounded wait to
 * read their notice.
 */
#include "server/Service.h"

#include "base/Clock.h"
#include "base/Ini.h"
#include "base/ProcessSettings.h"
#include "commands/IntakeReplay.h"
#include "db/Parameters.h"
#include "db/PrintJobTable.h"
#include "db/ScreenCardTable.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "logs/LogHub.h"
#include "logs/StatusLine.h"
#include "orders/IntakeJournal.h"
#include "orders/OrderIntakeTable.h"
#include "printing/spool/PrintJobQueue.h"
#include "printing/spool/PrintSpooler.h"
#include "protocol/ConnectionListener.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/Envelope.h"
#include "protocol/MessageFramer.h"
#include "protocol/ServiceContext.h"
#include "server/CommandRegistry.h"
#include "text/DateDisplay.h"
#include "text/NumericText.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QHostAddress>
#include <QLocale>
#include <QNetworkInterface>

namespace tcpsrv {

namespace {

// One deadline in milliseconds for flushing the close notices of all slots together.
constexpr int kCloseNoticeWaitMs = 3000;

// The database host for the file transfers: the server of a SQL Server
// connection, the machine of a network-path data source, else this machine.
QString databaseHost(const DbConnection& main) {
    // The first seven characters of the provider name are compared after toUpper, so the check
    // ignores case; for such a provider the data source names the server.
    if (main.providerName().left(7).toUpper() == QLatin1String("SQLOLED")) return main.dataSource();
    const QString source = main.dataSource();
    // For example, \\srv\share\x.mdb loses its leading two backslashes and keeps the text before
    // the next backslash, giving srv.
    if (source.startsWith(QLatin1String("\\\\"))) return source.mid(2).section(QLatin1Char('\\'), 0, 0);
    // Any other data source, such as a local file path, means this machine's name.
    return processSettings().ComputerName;
}

} // namespace

QString hostAddressText() {
    // The first match in the order allAddresses lists them wins; IPv6 and loopback addresses are
    // skipped.
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a.toString();
    return QStringLiteral("127.0.0.1");
}

Service::Service(ServiceContext& context, QObject* parent)
    : QObject(parent), context_(context), state_(context.console), dispatcher_(context, table_),
      listener_(std::make_unique<ConnectionListener>(state_, dispatcher_, state_.MaxMessageBytes)),
      timer1_(state_), timer2_(state_) {
    // The table is filled here, before ServiceMonitor::attach wraps its handlers.
    registerCommands(table_);
    // Workers (the spooler, the read-only pool, their database links) write
    // their activity entries through this thread.
    LogHub::instance().setActivityContext(this);
    listener_->setLoginTimeout(state_.LoginTimeoutSeconds);
    listener_->setMaxPendingBytes(state_.MaxPendingBytes);
    listener_->setMaxPendingPerAddress(state_.MaxPendingPerAddress);
    // Narrowed to one address, that is the one terminals reach.
    const QHostAddress bound(state_.BindAddress);
    state_.HostIP =
        bound.isNull() || bound == QHostAddress(QHostAddress::AnyIPv4) ? hostAddressText() : bound.toString();
}

Service::~Service() {
    // The hub and the print queue must not keep pointers to this service or its spooler once it is
    // gone.
    LogHub::instance().setActivityContext(nullptr);
    context_.printQueue.setWakeUp({});
}

void Service::setDebugMode(bool on) {
    listener_->setDebugMode(on);
}

bool Service::start() {
    const QString port = state_.ListenPort;
    WriteFGLog(QStringLiteral("PARAM"), QStringLiteral("LocalPort = ") + port);
    WriteFGLog(QStringLiteral("PARAM"),
               QStringLiteral("mvMaxClients = ") + QString::number(state_.MaxClients));
    // The address too: a server narrowed to one address says which.
    const QHostAddress address =
        state_.BindAddress.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(state_.BindAddress);
    // When the address does not parse, the entry shows the configured text as it was written.
    const QString addressText = address.isNull() ? state_.BindAddress : address.toString();
    WriteFGLog(QStringLiteral("START"), QStringLiteral("Listening to port: ") + port + QStringLiteral(" (") +
                                            addressText + QLatin1Char(')'));
    // The status line is set before any check runs.
    state_.StatusText = QStringLiteral("服務已啟動...(") +
                        QLocale::system().toString(currentDateTime(), QLocale::ShortFormat) +
                        QLatin1Char(')');
    SetStatusText(state_.StatusText);

    bool portOk = false;
    // "" and "abc" leave portOk false, and "70000" parses but is turned away by the limit check.
    const uint portNumber = port.toUInt(&portOk);
    QString why;
    if (address.isNull()) why = QStringLiteral("BindAddress 不是有效的位址");
    if (address.isNull() || !portOk || portNumber > 65535) {
        LoudError(QStringLiteral("cmdStart_Click"),
                  OpError{ErrNo::FileAccess,
                          QStringLiteral("無法接聽通訊埠 ") + port + QStringLiteral(": ") + why});
        return false;
    }
    // No order is taken unless it can be kept on disk first.
    IntakeJournal journal(intakeJournalPath());
    if (const Expected<void> opened = journal.open(); !opened) {
        LoudError(QStringLiteral("IntakeJournal"),
                  OpError{ErrNo::FileAccess,
                          QStringLiteral("訂單暫存檔無法使用, 服務未啟動: ") + opened.error().description});
        return false;
    }
    // openDatabases has already emitted fatalError, so the host ends the process.
    if (!openDatabases()) return false;
    // Requests kept but never settled (a crash, a power cut) are stored
    // before the port opens, so no client is served ahead of them.
    replayJournal(journal);
    // listen writes its reason into why for the entry.
    if (!listener_->listen(static_cast<quint16>(portNumber), &why, address)) {
        LoudError(QStringLiteral("cmdStart_Click"),
                  OpError{ErrNo::FileAccess,
                          QStringLiteral("無法接聽通訊埠 ") + port + QStringLiteral(": ") + why});
        return false;
    }
    // Running is set only once the port is open.
    running_ = true;
    emit runningChanged(true);
    // The spooler is made first, because the writer's callback below wakes it through the raw
    // pointer.
    startSpooler();
    // Orders are stored on a connection of the writer's own, off this thread.
    PrintSpooler* spooler = spooler_.get();
    context_.writer.start(
        context_.db.main.connectionString(),
        context_.db.menuAvailable() ? context_.db.menu.connectionString() : QString(),
        [spooler] { spooler->wake(); }, context_.links);
    // Days to keep are read from PARAM with 7 as the default and bounds of 0 and 3650.
    context_.intake.start(journal.path(),
                          static_cast<int>(ReadIniInteger(processSettings().IniFile, QStringLiteral("PARAM"),
                                                          QStringLiteral("IntakeKeepDays"), 7, 0, 3650)));
    timer1_.start();
    timer2_.start();
    return true;
}

// Static: the path depends only on the process settings, so callers need no running service.
QString Service::intakeJournalPath() {
    return QDir(processSettings().Folder).filePath(QString::fromLatin1(IntakeJournal::kFileName));
}

void Service::replayJournal(IntakeJournal& journal) {
    // Without the intake table nothing is replayed, but start goes on.
    if (const Expected<void> table = ensureOrderIntakeTable(context_.db.main); !table) {
        LoudError(QStringLiteral("IntakeReplay"), table.error());
        return;
    }
    ReplayBounds bounds;
    // Default 30, bounded by 0 and 525600, which is 365 × 24 × 60 minutes.
    bounds.maxMinutes =
        static_cast<int>(ReadIniInteger(processSettings().IniFile, QStringLiteral("PARAM"),
                                        QStringLiteral("IntakeReplayMinutes"), 30, 0, 525600));
    // OpDate is kept as yyyy/MM/dd by openDatabases. An empty or unparsable value gives an invalid
    // date, and today's date is used instead.
    const QDate opDate = QDate::fromString(context_.day.OpDate, QStringLiteral("yyyy/MM/dd"));
    bounds.now = currentDateTime();
    bounds.businessDate = opDate.isValid() ? opDate : bounds.now.date();
    const Expected<IntakeReplayed> done = replayIntake(context_, journal, bounds);
    if (!done) {
        LoudError(QStringLiteral("IntakeReplay"), done.error());
        return;
    }
    QString said = QStringLiteral("intake journal: %1 requests replayed, %2 already stored, %3 failed")
                       .arg(done->replayed)
                       .arg(done->alreadyStored)
                       .arg(done->failed);
    // The held count is added only when it is not zero.
    if (done->held > 0) said += QStringLiteral(", %1 held for the operator").arg(done->held);
    WriteFGLog(QStringLiteral("INTAKE"), said);
}

// Enough for a long back-office query and the pads' menu loads side by side.
constexpr int kReadOnlyWorkers = 3;

bool Service::openDatabases() {
    ShopDatabase& db = context_.db;
    // The link is noted before the connection opens, so a failure shows up in the link states.
    db.main.noteLinkIn(context_.links, QStringLiteral("main"));
    // A failed main connection is fatal; the message names the INI file and the connection as
    // displayed.
    if (!db.InitINIgCNT(processSettings().IniFile)) {
        const QString message = QStringLiteral("連線失敗!\n請檢查修正") + processSettings().Folder +
                                QStringLiteral("\\ZEROzezUdo.INI檔案設定\n") +
                                db.main.displayConnectionString();
        emit fatalError(message);
        return false;
    }
    DbConnection& main = db.main;
    state_.DbHost = databaseHost(main);
    // The menu connection is optional; callers check menuAvailable before using it.
    db.openMenuConnection(processSettings().IniFile, state_.APID);
    context_.readOnly = std::make_unique<ReadOnlyPool>(
        main.connectionString(), db.menuAvailable() ? db.menu.connectionString() : QString(),
        kReadOnlyWorkers);

    BusinessDay& values = context_.day;
    QString opDate;
    // A missing or unparsable OPDATE parameter leaves OpDate empty.
    const QDate businessDate =
        getParamValue(main, QStringLiteral("OPDATE"), opDate) ? dateOfValue(opDate) : QDate();
    values.OpDate = businessDate.isValid() ? businessDate.toString(QStringLiteral("yyyy/MM/dd")) : QString();
    QString printAmount;
    // Upper-cased, and "N" when the parameter cannot be read.
    values.PrintOrderNoAmt = getParamValue(main, QStringLiteral("PrintOrderNoAmt"), printAmount)
                                 ? printAmount.toUpper()
                                 : QStringLiteral("N");
    state_.StatusTip = main.dataSource();
    return true;
}

// Jobs left from before (a crash, a power cut) are delivered as soon as the
// spooler has read the table; new ones wake it.
void Service::startSpooler() {
    DbConnection& main = context_.db.main;
    OpError error;
    // Table errors are only quiet entries; the spooler is built either way.
    if (!ensurePrintJobTable(main, &error)) QuietError(QStringLiteral("PrintSpooler"), error);
    if (!ensureScreenCardTable(main, &error)) QuietError(QStringLiteral("PrintSpooler"), error);
    PrintSpooler::Settings settings = PrintSpooler::settingsFromIni(
        processSettings().IniFile, main.connectionString(), localPrintServerId());
    settings.presence = context_.screens;
    settings.links = context_.links;
    spooler_ = std::make_unique<PrintSpooler>(std::move(settings));
    PrintSpooler* spooler = spooler_.get();
    // The queue wakes this spooler. stop and the destructor clear the wake-up before the spooler
    // can be freed.
    context_.printQueue.setWakeUp([spooler] { spooler->wake(); });
    spooler_->start();
}

void Service::stop() {
    // Requests already taken are kept and acknowledged, and every order
    // acknowledged is stored, before the service goes.
    context_.intake.stop();
    context_.writer.stop(); // its print queue wakes the spooler
    // Cleared before the reset, so no later enqueue calls a freed spooler.
    context_.printQueue.setWakeUp({});
    spooler_.reset();
    timer2_.stop();
    // The listener closes only after the intake and writer have stored what was taken.
    listener_->stop();
    running_ = false;
    WriteFGLog(QStringLiteral("ShutDown"), QStringLiteral("*** Server ShutDown ***"));
    emit runningChanged(false);
}

void Service::sendCloseNotices() {
    const QString notice =
        envelope(state_.APID + QStringLiteral("TCPCLS"), QStringLiteral("00"), kNoCount, QString());
    // The slots are captured once; the wait below covers only these.
    const QList<ConnectionSlot*> connected = listener_->connectedSlots();
    for (ConnectionSlot* slot : connected)
        slot->send(notice);
    // One wait for them all: a client that does not read holds nobody's exit.
    QDeadlineTimer deadline(kCloseNoticeWaitMs);
    bool waiting = true;
    // Each pass flushes every slot that still has bytes, waiting up to 10 ms each, and the loop
    // ends when all are drained or 3000 ms have passed. Two stuck clients still end near 3 s in
    // total, not 6.
    while (waiting && !deadline.hasExpired()) {
        waiting = false;
        for (ConnectionSlot* slot : connected) {
            if (slot->bytesToWrite() == 0) continue;
            slot->flush(10);
            waiting = waiting || slot->bytesToWrite() > 0;
        }
    }
}

} // namespace tcpsrv
