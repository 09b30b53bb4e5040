/*
 * Maps the verb in the first argument, together with an exact argument count, to one UserSettings
 * call, and writes its result to out or a message to err. The return is the exit status: 0 on
 * success, 1 when a key is not set or the store cannot be written, and 2 for any other verb or
 * count.
 */
#include "server/SettingsCommand.h"

#include "base/UserSettings.h"

namespace tcpsrv {

namespace {
bool looksSecret(const QString& key) {
    return key.contains(QLatin1String("PWD"), Qt::CaseInsensitive) ||
           key.contains(QLatin1String("Password"), Qt::CaseInsensitive);
}
} // namespace

int runSettingsCommand(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    UserSettings store;
    // value(0) gives an empty string for an empty list, which matches no verb and ends in the
    // usage text.
    const QString verb = arguments.value(0);
    if (verb == QLatin1String("list") && arguments.size() == 1) {
        // A listing is for looking around: passwords stay hidden, "get" shows one on purpose.
        for (const UserSettings::Entry& e : store.entries())
            out << e.application << '\\' << e.section << '\\' << e.key << '='
                << (looksSecret(e.key) ? QStringLiteral("***") : e.value) << '\n';
        return 0;
    }
    if (verb == QLatin1String("get") && arguments.size() == 4) {
        const QString none = QStringLiteral("\x01");
        const QString value = store.read(arguments[1], arguments[2], arguments[3], none);
        // A read that returns the sentinel default counts as not set; any other value, empty text
        // included, is printed.
        if (value == none) {
            err << "not set\n";
            return 1;
        }
        out << value << '\n';
        return 0;
    }
    if (verb == QLatin1String("set") && arguments.size() == 5) {
        if (store.save(arguments[1], arguments[2], arguments[3], arguments[4])) return 0;
        err << "cannot write " << store.path() << '\n';
        return 1;
    }
    if (verb == QLatin1String("delete") && arguments.size() == 4) {
        if (store.remove(arguments[1], arguments[2], arguments[3])) return 0;
        err << "cannot write " << store.path() << '\n';
        return 1;
    }
    err << "usage: tcpsrv settings list | get APP SECTION KEY | set APP SECTION KEY VALUE | delete APP "
           "SECTION KEY\n";
    return 2;
}

} // namespace tcpsrv
