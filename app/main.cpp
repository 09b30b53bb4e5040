// tcpsrv: the shop's communication server.
#include "base/InstanceLock.h"
#include "base/ProcessSettings.h"
#include "base/TerminationSignals.h"
#include "logs/LogHub.h"
#include "printing/PrintTest.h"
#include "server/CommandLine.h"
#include "server/DemoHome.h"
#include "server/ProcessStartup.h"
#include "server/ServerHost.h"
#include "server/SettingsCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

using namespace tcpsrv;

namespace {

int runServer(const CommandLine& cl, const QString& argv0) {
    const QString prog = QFileInfo(argv0).completeBaseName();
    const QString folder = QDir(cl.home.isEmpty() ? QCoreApplication::applicationDirPath() : cl.home).absolutePath();

    InstanceLock lock;
    if (!lock.acquire(folder, prog)) return 0; // another server owns this folder: leave quietly

    // There is no console window yet: the server always reports headless.
    LogHub::instance().setHeadless(true);

    ServerHost host;
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::terminationRequested, &host, &ServerHost::exitServer);
    QObject::connect(&host, &ServerHost::exitFinished, qApp, [](int status) { QCoreApplication::exit(status); });

    ServerHost::Options options;
    options.folder = folder;
    options.prog = prog;
    options.executablePath = QCoreApplication::applicationFilePath();
    options.startDelaySeconds = cl.startDelaySeconds;
    options.debug = cl.debug;
    if (!host.startUp(options)) return 1;
    return QCoreApplication::exec();
}

// The test ticket goes through the same port mapping as the server's jobs:
// the INI of the home folder decides where each port leads.
int runPrintTest(const CommandLine& cl, const QString& argv0, QTextStream& out, QTextStream& err) {
    const QString prog = QFileInfo(argv0).completeBaseName();
    const QString folder = QDir(cl.home.isEmpty() ? QCoreApplication::applicationDirPath() : cl.home).absolutePath();
    if (!InitGlobal(prog + QStringLiteral(".INI"), folder, prog)) return 1;
    return runPrintTestCommand(cl.arguments, out, err);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = QCoreApplication::arguments();
    const CommandLine cl = parseCommandLine(arguments);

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
        return runPrintTest(cl, QString::fromLocal8Bit(argv[0]), out, err);
    case CommandLine::Mode::CreateDemo: {
        QString why;
        if (createDemoHome(cl.demoFolder, &why)) return 0;
        err << why << '\n';
        return 1;
    }
    case CommandLine::Mode::Run:
        break;
    }
    return runServer(cl, QString::fromLocal8Bit(argv[0]));
}
