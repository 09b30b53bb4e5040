// tcpsrv: the shop's communication server.
#include "base/Clock.h"
#include "base/Ini.h"
#include "base/InstanceLock.h"
#include "base/ProcessSettings.h"
#include "base/SelfRestart.h"
#include "base/TerminationSignals.h"
#include "gui/ConsoleWindow.h"
#include "gui/ServiceThread.h"
#include "logs/LogHub.h"
#include "printing/page/PainterCanvas.h"
#include "server/CommandLine.h"
#include "server/DemoHome.h"
#include "server/IntakeCommand.h"
#include "server/PrintCommands.h"
#include "server/ProcessStartup.h"
#include "server/ServerHost.h"
#include "server/SettingsCommand.h"
#include "web/ScreenKeys.h"
#include "web/WebAccess.h"
#include "web/WebConsole.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tcpsrv;

namespace {

// Headless: the service runs on the main thread and reports on stdout and stderr.
int runHeadless(const CommandLine& cl, const ServerHost::Options& options) {
    LogHub::instance().setHeadless(true);
    ServerHost host;
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::terminationRequested, &host,
                     &ServerHost::exitServer);
    QObject::connect(&host, &ServerHost::exitFinished, QCoreApplication::instance(),
                     [](int status) { QCoreApplication::exit(status); });
    Q_UNUSED(cl);
    if (!host.startUp(options)) return 1;
    WebConsole web(host.monitor());
    web.start(processSettings().IniFile, options.folder, options.prog); // without it the service goes on
    return QCoreApplication::exec();
}

// With a display: the console window on the main thread, the service on its own.
int runWithConsole(const CommandLine& cl, const ServerHost::Options& options) {
    LogHub::instance().setHeadless(false);
    ConsoleWindow window(options.prog);
    ServiceThread service;
    int status = 0;
    QObject::connect(&service, &ServiceThread::exitFinished, QCoreApplication::instance(),
                     [&status](int code) {
                         status = code;
                         QCoreApplication::exit(code);
                     });
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::terminationRequested, &service,
                     &ServiceThread::requestExit);
    if (!service.startUp(options, &window)) return 1;
    WebConsole web(service.host()->monitor());
    web.start(processSettings().IniFile, options.folder, options.prog); // without it the service goes on
    window.showAtStartUp();
    if (!cl.screenshot.isEmpty()) {
        // A picture of the console for the installer (or a test) once it has drawn its first entries.
        QTimer::singleShot(1500, &window, [&window, path = cl.screenshot] {
            window.showNormal();
            QTimer::singleShot(500, &window, [&window, path] { window.grab().save(path, "PNG"); });
        });
    }
    const int code = QApplication::exec();
    return code != 0 ? code : status;
}

int runServer(const CommandLine& cl, const QString& argv0, bool withConsole) {
    const QString prog = QFileInfo(argv0).completeBaseName();
    const QString folder =
        QDir(cl.home.isEmpty() ? QCoreApplication::applicationDirPath() : cl.home).absolutePath();

    // A server that cannot start says why and ends with a failure, so a
    // service manager restarts it (unless another instance runs: code 3,
    // which the unit names as no reason to restart).
    InstanceLock lock;
    if (!lock.acquire(folder, prog)) {
        QTextStream err(stderr);
        if (lock.heldByAnother()) {
            err << prog << ": another instance runs on " << folder;
            if (lock.holderPid() > 0) err << " (pid " << lock.holderPid() << ')';
            err << '\n';
            return 3;
        }
        err << prog << ": cannot start on " << folder << ": " << lock.failure() << '\n';
        return 1;
    }
    lock.recordHolder();

    ServerHost::Options options;
    options.folder = folder;
    options.prog = prog;
    options.executablePath = QCoreApplication::applicationFilePath();
    options.startDelaySeconds = cl.startDelaySeconds;
    options.debug = cl.debug;
    // Without a window nobody could press the start button again.
    options.exitWhenStartFails = !withConsole;
    return withConsole ? runWithConsole(cl, options) : runHeadless(cl, options);
}

// Qt's GUI start-up asks for the user's runtime folder and, when the
// environment names none (a system service, a container), warns on stderr
// before using /tmp/runtime-USER. Name that folder quietly instead, so a
// command or a second instance stays silent.
void nameRuntimeFolder() {
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) return;
    const passwd* user = getpwuid(geteuid());
    if (!user) return;
    const QByteArray dir = QFile::encodeName(QDir::tempPath()) + "/runtime-" + user->pw_name;
    mkdir(dir.constData(), 0700);
    struct stat info {};
    // Only a folder of ours that nobody else can enter; otherwise Qt says what is wrong.
    if (lstat(dir.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 0777) != 0700)
        return;
    qputenv("XDG_RUNTIME_DIR", dir);
}

// A window needs a display and a server run that did not ask to go without one.
bool wantsConsole(const CommandLine& cl) {
    if (cl.mode != CommandLine::Mode::Run || cl.headless) return false;
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen")) return false;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// The printer commands work on a home: its INI decides where each port leads
// and which shop database holds the print jobs.
int runPrinterCommand(const CommandLine& cl, const QString& argv0, QTextStream& out, QTextStream& err) {
    OperatorHome home;
    home.prog = QFileInfo(argv0).completeBaseName();
    home.folder = QDir(cl.home.isEmpty() ? QCoreApplication::applicationDirPath() : cl.home).absolutePath();
    if (!InitGlobal(home.prog + QStringLiteral(".INI"), home.folder, home.prog)) return 1;
    switch (cl.mode) {
    case CommandLine::Mode::Printers:
        return runPrintersCommand(home, cl.arguments, out, err);
    case CommandLine::Mode::Jobs:
        return runJobsCommand(home, cl.arguments, out, err);
    case CommandLine::Mode::Intake:
        return runIntakeCommand(home, cl.arguments, out, err);
    default:
        return runPrintTestCommand(home, cl.arguments, out, err);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    rememberStartArguments(argc, argv); // RSTART starts the server again with them
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine cl = parseCommandLine(arguments);
    const bool withConsole = wantsConsole(cl);
    // Qt's own event loop, not GLib's: with GLib every reply and every new
    // connection costs extra wake-ups of the service thread, and the server
    // needs nothing that only GLib's loop gives.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    // Without TZ the C library looks at /etc/localtime again on every clock
    // reading, and an order reads the clock hundreds of times. A change of
    // the machine's time zone then takes a restart, as it does for the shop.
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
    if (qEnvironmentVariableIsSet("TCPSRV_TEST_CLOCK_FILE"))
        useClockOffsetFile(qEnvironmentVariable("TCPSRV_TEST_CLOCK_FILE"));
    // Without a console the program still paints page documents (fonts, PDF),
    // which needs a GUI application: one on the offscreen platform, no display.
    if (!withConsole) qputenv("QT_QPA_PLATFORM", "offscreen");
    nameRuntimeFolder();
    QApplication app(argc, argv);
    installPageFontSubstitutions();
    QTextStream out(stdout);
    QTextStream err(stderr);

    switch (cl.mode) {
    case CommandLine::Mode::Invalid:
        err << cl.error << '\n' << usageText();
        return 2;
    case CommandLine::Mode::Help:
        out << usageText();
        return 0;
    case CommandLine::Mode::Settings:
        return runSettingsCommand(cl.arguments, out, err);
    case CommandLine::Mode::PrintTest:
    case CommandLine::Mode::Printers:
    case CommandLine::Mode::Jobs:
    case CommandLine::Mode::Intake:
        return runPrinterCommand(cl, QString::fromLocal8Bit(argv[0]), out, err);
    case CommandLine::Mode::CreateDemo: {
        QString why;
        if (!createDemoHome(cl.demoFolder, &why)) {
            err << why << '\n';
            return 1;
        }
        // The demo's web console opens with the password "demo".
        const QString ini = QDir(cl.demoFolder).absoluteFilePath(QStringLiteral("tcpsrv.INI"));
        if (!WriteIni(ini, QStringLiteral("PARAM"), QStringLiteral("WebPasswordHash"),
                      hashWebPassword(QStringLiteral("demo")))) {
            err << "cannot write " << ini << '\n';
            return 1;
        }
        return 0;
    }
    case CommandLine::Mode::Screens: {
        const QString folder =
            QDir(cl.home.isEmpty() ? QCoreApplication::applicationDirPath() : cl.home).absolutePath();
        const QString ini = folder + u'/' + QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName() +
                            QStringLiteral(".INI");
        if (!QFileInfo::exists(ini)) {
            err << "screens: no " << ini << " (is " << folder << " a server's home?)\n";
            return 1;
        }
        return runScreensCommand(folder, ini, cl.arguments, out, err);
    }
    case CommandLine::Mode::WebPassword: {
        const QString folder =
            QDir(cl.home.isEmpty() ? QCoreApplication::applicationDirPath() : cl.home).absolutePath();
        const QString ini = folder + u'/' + QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName() +
                            QStringLiteral(".INI");
        if (!cl.arguments.isEmpty()) {
            err << "usage: tcpsrv [--home DIR] web-password   (the password comes on standard input)\n";
            return 2;
        }
        if (!QFileInfo::exists(ini)) {
            err << "web-password: no " << ini << " (is " << folder << " a server's home?)\n";
            return 1;
        }
        return runWebPasswordCommand(ini, out, err);
    }
    case CommandLine::Mode::Run:
        break;
    }
    return runServer(cl, QString::fromLocal8Bit(argv[0]), withConsole);
}
