#pragma once

#include <QString>
#include <QStringList>

namespace tcpsrv {

// What the command line asks for.
struct CommandLine {
    enum class Mode {
        Run,
        Settings,
        CreateDemo,
        PrintTest,
        Printers,
        Jobs,
        Intake,
        WebPassword,
        Screens,
        Help,
        Invalid
    };
    Mode mode = Mode::Run;
    QString home;               // --home DIR, else the executable's folder
    bool headless = false;      // --headless
    bool debug = false;         // --debug: every received piece and message goes to the activity log
    int startDelaySeconds = 30; // --start-delay SECONDS
    QString demoFolder;         // --create-demo DIR
    QString screenshot;         // --screenshot FILE: a picture of the console once it shows the first entries
    QStringList arguments;      // the words after a subcommand
    QString error;              // why the line is invalid
};

CommandLine parseCommandLine(const QStringList& arguments);

QString usageText();

} // namespace tcpsrv
