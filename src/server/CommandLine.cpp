/*
 * Turns the process arguments into a CommandLine: options are taken in any order, an option that
 * needs a value consumes the next word, and the first subcommand word ends parsing with every word
 * after it kept as that subcommand's arguments. Any error returns at once with mode Invalid and a
 * reason. usageText gives the fixed help text for the accepted forms.
 */
#include "server/CommandLine.h"

namespace tcpsrv {

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine cl;
    // Returns a copy of cl marked Invalid, so each branch can return it directly.
    auto invalid = [&cl](const QString& why) {
        cl.mode = CommandLine::Mode::Invalid;
        cl.error = why;
        return cl;
    };
    // Index 0 is the program name and is skipped.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Moves i past the value it takes, so the loop resumes after it; false when the option is
        // the last word.
        auto value = [&](QString* out) {
            if (i + 1 >= arguments.size()) return false;
            *out = arguments[++i];
            return true;
        };
        if (a == QLatin1String("--home")) {
            if (!value(&cl.home)) return invalid(QStringLiteral("--home needs a folder"));
        } else if (a == QLatin1String("--headless")) {
            cl.headless = true;
        } else if (a == QLatin1String("--debug")) {
            cl.debug = true;
        } else if (a == QLatin1String("--start-delay")) {
            QString text;
            bool ok = false;
            if (value(&text)) cl.startDelaySeconds = text.toInt(&ok);
            // A missing value leaves ok false, so --start-delay at the end, --start-delay abc and
            // --start-delay -5 all make the line invalid.
            if (!ok || cl.startDelaySeconds < 0)
                return invalid(QStringLiteral("--start-delay needs seconds (0 or more)"));
        } else if (a == QLatin1String("--screenshot")) {
            if (!value(&cl.screenshot)) return invalid(QStringLiteral("--screenshot needs a file"));
        } else if (a == QLatin1String("--create-demo")) {
            if (!value(&cl.demoFolder)) return invalid(QStringLiteral("--create-demo needs a folder"));
            // A later subcommand word is then no longer recognised, since those branches need mode
            // Run, and falls through to unknown argument.
            cl.mode = CommandLine::Mode::CreateDemo;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Parsing goes on after --help, so an unknown word after it still makes the line
            // invalid.
            cl.mode = CommandLine::Mode::Help;
        } else if (a == QLatin1String("print-test") && cl.mode == CommandLine::Mode::Run) {
            cl.mode = CommandLine::Mode::PrintTest;
            // Options after the subcommand are not parsed here: tcpsrv jobs --home X gives Jobs
            // with arguments --home and X.
            cl.arguments = arguments.mid(i + 1);
            break;
        } else if (a == QLatin1String("printers") && cl.mode == CommandLine::Mode::Run) {
            cl.mode = CommandLine::Mode::Printers;
            cl.arguments = arguments.mid(i + 1);
            break;
        } else if (a == QLatin1String("jobs") && cl.mode == CommandLine::Mode::Run) {
            cl.mode = CommandLine::Mode::Jobs;
            cl.arguments = arguments.mid(i + 1);
            break;
        } else if (a == QLatin1String("intake") && cl.mode == CommandLine::Mode::Run) {
            cl.mode = CommandLine::Mode::Intake;
            cl.arguments = arguments.mid(i + 1);
            break;
        } else if (a == QLatin1String("web-password") && cl.mode == CommandLine::Mode::Run) {
            cl.mode = CommandLine::Mode::WebPassword;
            cl.arguments = arguments.mid(i + 1);
            break;
        } else if (a == QLatin1String("screens") && cl.mode == CommandLine::Mode::Run) {
            cl.mode = CommandLine::Mode::Screens;
            cl.arguments = arguments.mid(i + 1);
            break;
        } else if (a == QLatin1String("settings") && cl.mode == CommandLine::Mode::Run) {
            cl.mode = CommandLine::Mode::Settings;
            cl.arguments = arguments.mid(i + 1);
            break;
        } else {
            return invalid(QStringLiteral("unknown argument: ") + a);
        }
    }
    return cl;
}

QString usageText() {
    return QStringLiteral(
        "usage: tcpsrv [--home DIR] [--headless] [--debug] [--start-delay SECONDS] [--screenshot FILE]\n"
        "       tcpsrv --create-demo DIR\n"
        "       tcpsrv settings list | get APP SECTION KEY | set APP SECTION KEY VALUE | delete APP SECTION "
        "KEY\n"
        "       tcpsrv [--home DIR] print-test PRINTER\n"
        "       tcpsrv [--home DIR] printers\n"
        "       tcpsrv [--home DIR] jobs [--all] | retry ID | cancel ID | reprint ID | redirect ID "
        "PRINTER\n"
        "       tcpsrv [--home DIR] intake [--all] | intake store ID | intake drop ID\n"
        "       tcpsrv [--home DIR] web-password   (the web console's password, read from standard input)\n"
        "       tcpsrv [--home DIR] screens add STATION | list | remove STATION [NUMBER]   (kitchen "
        "screens)\n");
}

} // namespace tcpsrv
