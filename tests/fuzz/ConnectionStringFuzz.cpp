// libFuzzer target for ADO connection strings as the INI holds them: the
// items parsed, joined back for the ODBC driver manager and parsed again
// keep their keys and values, and the driver settings made from them pass
// no ADO-only key to an ODBC driver, nor any key of the string's own to a
// PostgreSQL link's connect options.
#include "FuzzCheck.h"

#include "db/ConnectionString.h"
#include "db/DriverSettings.h"
#include "text/Big5.h"

#include <QByteArray>
#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

using namespace tcpsrv;
using namespace tcpsrv::fuzz;

namespace {

QString show(const QList<ConnectionItem>& items) {
    QStringList out;
    for (const ConnectionItem& item : items)
        out << u'<' + item.key + QStringLiteral(">=<") + item.value + u'>';
    return out.join(u' ');
}

bool sameKey(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fromBig5(QByteArrayView(data, static_cast<qsizetype>(size)));
    const QList<ConnectionItem> items = parseConnectionString(text);
    for (const ConnectionItem& item : items) {
        check(!item.key.isEmpty() && item.key == item.key.trimmed() && !item.key.contains(u'=') &&
                  !item.key.contains(u';'),
              "a key is a trimmed name without = or ;", [&] { return QString(show(items)); });
    }
    // Each lookup parses the whole text again: the first items are enough
    // to see that keys find their values, and keep a long input cheap.
    for (const ConnectionItem& item : items.mid(0, 8)) {
        const QString property = connectionProperty(text, item.key);
        check(!property.isNull() || item.value.trimmed().isEmpty(), "an item's key finds a value",
              [&] { return QString(item.key + QStringLiteral("\n") + show(items)); });
    }

    // Joined and parsed again: the same keys, each value as it was or in braces.
    const QString joined = joinConnectionItems(items);
    const QList<ConnectionItem> again = parseConnectionString(joined);
    check(again.size() == items.size(), "joining keeps every item", [&] {
        return QString(show(items) + QStringLiteral("\n") + joined + QStringLiteral("\n") + show(again));
    });
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString& value = items[i].value;
        QString braced = value;
        braced.replace(u'}', QLatin1String("}}"));
        check(again[i].key == items[i].key &&
                  (again[i].value == value || again[i].value == u'{' + braced + u'}'),
              "joining keeps every value", [&] {
                  return QString(show(items) + QStringLiteral("\n") + joined + QStringLiteral("\n") +
                                 show(again));
              });
    }

    // The ODBC string of each ODBC provider names no key of ADO's own.
    const DriverSettings settings =
        translateConnectionString(text, QStringLiteral("Oracle in OraClient19Home1"));
    if (settings.driver == u"QODBC") {
        for (const ConnectionItem& item : parseConnectionString(settings.databaseName)) {
            check(!sameKey(item.key, "Provider") && !sameKey(item.key, "Persist Security Info") &&
                      !sameKey(item.key, "Extended Properties") && !sameKey(item.key, "Mode") &&
                      !sameKey(item.key, "Connect Timeout"),
                  "an ODBC driver is given no ADO-only key", [&] { return QString(settings.databaseName); });
        }
    }
    // The driver passes a PostgreSQL link's connect options on as written:
    // whatever the string says, they hold only the keys set here, each with
    // a value of digits, commas, letters and "-".
    if (settings.driver == u"QPSQL") {
        static const QRegularExpression option(QStringLiteral(
            "^(connect_timeout|keepalives|keepalives_idle|keepalives_interval|keepalives_count|"
            "tcp_user_timeout|port|target_session_attrs)=[0-9a-z,-]+$"));
        for (const QString& item : settings.connectOptions.split(u';'))
            check(option.match(item).hasMatch(), "a PostgreSQL link gets only its own connect options",
                  [&] { return QString(settings.connectOptions); });
    }
    return 0;
}
