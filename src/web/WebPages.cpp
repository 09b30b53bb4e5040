/*
 * Builds the console's HTML as strings: whole pages with navigation, the login and kitchen shells,
 * and the live fragments for the overview, printers, orders, log and settings views. Text taken
 * from the data passes through toHtmlEscaped before it goes into markup. Error texts and settings
 * files first go through secret masking. page() wraps a ready fragment in the div with id "live",
 * and the kitchen page is only a shell that its script fills. Small helpers format times,
 * durations and amounts, and build the job forms that post to /printers/jobs.
 */
#include "web/WebPages.h"

#include "logs/SecretMask.h"
#include "text/ControlChars.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace tcpsrv {

namespace {

QString esc(const QString& text) {
    return text.toHtmlEscaped();
}

// An invalid (null) time shows as "-". timeText gives the date and clock, while shortTime gives
// only the clock.
QString timeText(const QDateTime& t) {
    return t.isValid() ? t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QStringLiteral("-");
}

QString shortTime(const QDateTime& t) {
    return t.isValid() ? t.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("-");
}

// A negative age counts as 0. Below 2 minutes the result is in seconds, below 2 hours in whole
// minutes, and otherwise in hours and minutes. For example, 119 gives "119 s", 125 gives "2 min",
// and 7384 gives "2 h 3 min".
QString durationText(qint64 seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds < 120) return QString::number(seconds) + QStringLiteral(" s");
    if (seconds < 7200) return QString::number(seconds / 60) + QStringLiteral(" min");
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

// A whole amount prints with no decimals, and any other with two: 120.0 gives "120" and 12.5 gives
// "12.50".
QString amountText(double amount) {
    return QString::number(amount, 'f', amount == static_cast<qint64>(amount) ? 0 : 2);
}

// tone goes into the class attribute unescaped, so callers pass fixed words; only the text is
// escaped.
QString badge(const QString& text, const QString& tone) {
    return QStringLiteral("<span class=\"badge %1\">%2</span>").arg(tone, esc(text));
}

// Down outranks everything, then a failed last job, then "busy" when any job waits; otherwise
// "ok".
QString printerTone(const PrinterView& p) {
    if (!p.up) return QStringLiteral("bad");
    if (p.state == QLatin1String("last job failed")) return QStringLiteral("warn");
    return p.waiting > 0 ? QStringLiteral("busy") : QStringLiteral("ok");
}

// Each button is its own POST form carrying the csrf token, the action and the job id. extra goes
// inside the form as raw HTML, for the redirect's printer field.
QString jobButton(const QString& action, qint64 id, const QString& csrf, const QString& label,
                  const QString& extra = {}) {
    return QStringLiteral("<form method=\"post\" action=\"/printers/jobs\" class=\"inline\">"
                          "<input type=\"hidden\" name=\"csrf\" value=\"%1\">"
                          "<input type=\"hidden\" name=\"action\" value=\"%2\">"
                          "<input type=\"hidden\" name=\"id\" value=\"%3\">%4"
                          "<button type=\"submit\" data-action=\"%2\" data-job=\"%3\">%5</button></form>")
        .arg(esc(csrf), action, QString::number(id), extra, esc(label));
}

// The buttons a job's state allows, as "jobs" takes them.
QString jobActions(const PrintJob& j, const QString& csrf) {
    QString html;
    const bool waiting = j.state == PrintJobState::Queued || j.state == PrintJobState::Printing;
    const bool done = j.state == PrintJobState::Done;
    // Buttons by state: failed or cancelled gets Retry, any state but done or cancelled gets
    // Cancel, done gets Reprint, and anything not done gets Redirect. For example, a queued job
    // shows Cancel and Redirect, a failed one shows Retry, Cancel and Redirect, and a done one
    // shows only Reprint.
    if (j.state == PrintJobState::Failed || j.state == PrintJobState::Cancelled)
        html += jobButton(QStringLiteral("retry"), j.id, csrf, QStringLiteral("Retry"));
    if (!done && j.state != PrintJobState::Cancelled)
        html += jobButton(QStringLiteral("cancel"), j.id, csrf, QStringLiteral("Cancel"));
    if (done) html += jobButton(QStringLiteral("reprint"), j.id, csrf, QStringLiteral("Reprint"));
    if (!done)
        html += jobButton(QStringLiteral("redirect"), j.id, csrf, QStringLiteral("Redirect"),
                          QStringLiteral("<input name=\"printer\" size=\"5\" placeholder=\"LPT2\" "
                                         "pattern=\"[A-Za-z]{3}[1-9]\" required aria-label=\"to printer\">"));
    Q_UNUSED(waiting);
    return html;
}

// The state serves both as the row's class and as the cell text. The last error is masked and its
// control characters escaped before HTML escaping.
QString jobRow(const PrintJob& j, const QString& csrf) {
    return QStringLiteral("<tr class=\"job %1\" data-job=\"%2\"><td>%2</td><td>%3</td><td>%4</td><td>%5</td>"
                          "<td>%6</td><td>%7</td><td>%8</td><td class=\"actions\">%9</td></tr>")
        .arg(esc(j.state), QString::number(j.id), esc(j.state), esc(j.kind),
             esc(j.orderPID.isEmpty() ? QStringLiteral("-") : j.orderPID + u' ' + j.orderTime),
             esc(shortTime(j.queued)), QString::number(j.attempts), esc(WebPages::maskedText(j.lastError)),
             jobActions(j, csrf));
}

// Tries UTF-8 first. Bytes that are not valid UTF-8 are decoded with the windows-950 codec when
// this Qt build has it, and as Latin-1 otherwise. A missing or unreadable file gives an empty
// string.
QString readFileText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    QStringDecoder big5("windows-950");
    return big5.isValid() ? QString(big5.decode(bytes)) : QString::fromLatin1(bytes);
}

QString maskedSettingsText(const QString& text) {
    // The web password's hash is no one's business either.
    static const QRegularExpression hash(QStringLiteral("^(\\s*WebPasswordHash\\s*=).*$"),
                                         QRegularExpression::MultilineOption |
                                             QRegularExpression::CaseInsensitiveOption);
    // The hash line is replaced before the per-line masking, keeping everything up to the equals
    // sign: "  WebPasswordHash = abc" becomes "  WebPasswordHash =***".
    QString masked = text;
    masked.replace(hash, QStringLiteral("\\1***"));
    QStringList lines;
    // Splitting on \r?\n drops Windows line ends, so the joined result uses \n only.
    for (const QString& line : masked.split(QRegularExpression(QStringLiteral("\\r?\\n"))))
        lines << maskSecrets(line);
    return lines.join(u'\n');
}

} // namespace

namespace WebPages {

// Secrets are masked first and control characters escaped second; the result is still plain text,
// which callers escape for HTML.
QString maskedText(const QString& text) {
    return escapeControlCharacters(maskSecrets(text));
}

// name picks the highlighted link and the body's data-page, and goes in unescaped. live is
// inserted as ready HTML, while title, csrf and notice are escaped. The notice paragraph appears
// only when notice is non-empty.
QString page(const QString& name, const QString& title, const QString& live, const QString& csrf,
             const QString& notice) {
    struct Nav {
        const char* path;
        const char* page;
        const char* label;
    };
    // path is the link target, and page is what name is matched against to mark the current link.
    static const Nav nav[] = {{"/", "overview", "Overview 總覽"},
                              {"/printers", "printers", "Printers 印表機"},
                              {"/orders", "orders", "Orders 點單"},
                              {"/log", "log", "Log 記錄"},
                              {"/settings", "settings", "Settings 設定"}};
    QString links;
    for (const Nav& n : nav)
        links += QStringLiteral("<a href=\"%1\"%2>%3</a>")
                     .arg(QLatin1String(n.path),
                          name == QLatin1String(n.page) ? QStringLiteral(" class=\"here\"") : QString(),
                          QString::fromUtf8(n.label));
    return QStringLiteral("<!DOCTYPE html><html lang=\"zh-Hant\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>%1 - tcpsrv</title><link rel=\"stylesheet\" href=\"/assets/console.css\">"
                          "<script src=\"/assets/console.js\" defer></script></head>"
                          "<body data-page=\"%2\"><header><strong>tcpsrv 通訊服務</strong><nav>%3</nav>"
                          "<form method=\"post\" action=\"/logout\" class=\"inline\"><input type=\"hidden\" "
                          "name=\"csrf\" value=\"%4\"><button type=\"submit\">Log out</button></form>"
                          "<span id=\"link\" class=\"badge\">…</span></header><main><h1>%1</h1>%5"
                          "<div id=\"live\">%6</div></main></body></html>")
        .arg(esc(title), name, links, esc(csrf),
             notice.isEmpty() ? QString()
                              : QStringLiteral("<p class=\"notice\" id=\"notice\">%1</p>").arg(esc(notice)),
             live);
}

// Only a shell: the cards, count and clock are left empty for the page script to fill. The escaped
// station name serves as both the title and data-station.
QString kitchen(const QString& station) {
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"zh-Hant\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<title>%1 - 廚房</title><link rel=\"stylesheet\" href=\"/assets/kitchen.css\">"
               "<script src=\"/assets/kitchen.js\" defer></script></head>"
               "<body class=\"kitchen\" data-station=\"%1\"><header><strong class=\"station\">%1</strong>"
               "<span id=\"count\" class=\"count\"></span><span id=\"clock\" class=\"clock\"></span>"
               "<button type=\"button\" id=\"recall\" class=\"recall\">↶ 回復 Recall</button>"
               "<span id=\"link\" class=\"link off\">…</span></header>"
               "<main id=\"cards\" class=\"cards\"></main></body></html>")
        .arg(esc(station));
}

// A fixed page with no data in it, so nothing needs escaping.
QString kitchenRefused() {
    return QStringLiteral(
        "<!DOCTYPE html><html lang=\"zh-Hant\"><head><meta charset=\"utf-8\">"
        "<title>tcpsrv</title></head><body><h1>This screen's address is not valid.</h1>"
        "<p>Ask for a new one: tcpsrv screens add STATION on the server.</p></body></html>");
}

// The message shows as a notice above the password form only when it is non-empty.
QString login(const QString& message) {
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"zh-Hant\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<title>Log in - tcpsrv</title><link rel=\"stylesheet\" href=\"/assets/console.css\">"
               "</head><body class=\"login\"><main><h1>tcpsrv 通訊服務</h1>%1"
               "<form method=\"post\" action=\"/login\"><label>Password 密碼 "
               "<input type=\"password\" name=\"password\" autofocus autocomplete=\"current-password\">"
               "</label><button type=\"submit\">Log in</button></form></main></body></html>")
        .arg(message.isEmpty() ? QString() : QStringLiteral("<p class=\"notice\">%1</p>").arg(esc(message)));
}

// Builds the service, database and today cards, then the alerts, then the connections table.
// Uptime is measured from serviceStarted to d.now, not to the current clock.
QString overviewLive(const OverviewData& d) {
    const ServiceView& s = d.service;
    QString html = QStringLiteral("<section class=\"cards\">");
    html += QStringLiteral("<div class=\"card\"><h2>Service</h2><p id=\"service-state\">%1</p><p>Port %2 "
                           "at %3</p><p>Up %4</p><p>%5</p></div>")
                .arg(s.running ? badge(QStringLiteral("running"), QStringLiteral("ok"))
                               : badge(QStringLiteral("stopped"), QStringLiteral("bad")),
                     esc(s.listenPort), esc(s.hostAddress),
                     s.serviceStarted.isValid() ? durationText(s.serviceStarted.secsTo(d.now))
                                                : QStringLiteral("-"),
                     esc(s.statusText));
    QString links;
    // Each link shows its role, up or lost, and the time since it changed when that time is known.
    for (const LinkStates::Link& link : d.links)
        links += QStringLiteral("<li>%1: %2%3</li>")
                     .arg(esc(link.role),
                          link.up ? badge(QStringLiteral("up"), QStringLiteral("ok"))
                                  : badge(QStringLiteral("lost"), QStringLiteral("bad")),
                          link.since.isValid() ? QStringLiteral(" since ") +
                                                     esc(link.since.toString(QStringLiteral("HH:mm:ss")))
                                               : QString());
    // With no links, the list is left out entirely rather than shown empty.
    if (!links.isEmpty()) links = QStringLiteral("<ul id=\"db-links\">") + links + QStringLiteral("</ul>");
    html +=
        QStringLiteral("<div class=\"card\"><h2>Database</h2><p id=\"db-state\">%1</p><p>%2</p>%3%4</div>")
            .arg(d.databaseUp ? badge(QStringLiteral("linked"), QStringLiteral("ok"))
                              : badge(QStringLiteral("no link"), QStringLiteral("bad")),
                 esc(maskedText(s.database)),
                 d.databaseError.isEmpty()
                     ? QString()
                     : QStringLiteral("<p>%1</p>").arg(esc(maskedText(d.databaseError))),
                 links);
    html +=
        QStringLiteral("<div class=\"card\"><h2>Today %1</h2><p><span id=\"order-count\">%2</span> orders, "
                       "amount <span id=\"order-amount\">%3</span></p></div>")
            .arg(esc(d.day.businessDay), QString::number(d.day.orders.size()), amountText(d.day.amount));
    html += QStringLiteral("</section><h2>Alerts</h2><ul id=\"alerts\">");
    // An empty alert list shows a single "none" item.
    if (d.alerts.isEmpty()) html += QStringLiteral("<li class=\"quiet\">none</li>");
    for (const QString& a : d.alerts)
        html += QStringLiteral("<li class=\"alert\">%1</li>").arg(esc(a));
    // The heading counts the listed connections against maxClients, for example "Connections (3 of
    // 10)".
    html +=
        QStringLiteral("</ul><h2>Connections (%1 of %2)</h2><div class=\"scroll\"><table id=\"connections\">"
                       "<tr><th>Slot</th><th>Address</th><th>Connected</th><th>Logged in</th>"
                       "<th>Last command</th></tr>")
            .arg(s.connections.size())
            .arg(s.maxClients);
    for (const ConnectionView& c : s.connections)
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5 %6</td></tr>")
                    .arg(c.slot)
                    .arg(esc(c.address), timeText(c.connected), timeText(c.loggedIn), esc(c.lastCommand),
                         c.lastCommandAt.isValid() ? shortTime(c.lastCommandAt) : QString());
    html += QStringLiteral("</table></div>");
    return html;
}

QString printersLive(const QList<PrinterView>& printers, const QString& why, const QString& csrf,
                     double alertSeconds, const QDateTime& now) {
    // A non-empty why replaces the whole fragment with the masked error; no printers at all gives
    // a fixed hint instead.
    if (!why.isEmpty()) return QStringLiteral("<p class=\"alert\">%1</p>").arg(esc(maskedText(why)));
    if (printers.isEmpty())
        return QStringLiteral("<p>No printers mapped in INI [PORTS] and no print jobs.</p>");
    QString html;
    for (const PrinterView& p : printers) {
        // Age in seconds of the oldest waiting job at now, or 0 when none waits. It is only
        // compared with alertSeconds: with an alert time of 600, an age of 700 adds the
        // over-the-alert-time mark.
        const qint64 age = p.oldestSince.isValid() ? p.oldestSince.secsTo(now) : 0;
        html += QStringLiteral("<section class=\"printer\" data-printer=\"%1\" data-up=\"%2\"><h2>%1 "
                               "<small>%3</small> <span class=\"printer-state\">%4</span></h2><p>%5 queued")
                    .arg(esc(p.name), p.up ? QStringLiteral("1") : QStringLiteral("0"), esc(p.target),
                         badge(p.state, printerTone(p)))
                    .arg(p.waiting);
        if (p.oldestId)
            // A time, not an age: the page changes when the queue does, not every second.
            html += QStringLiteral(", oldest job %1%2 waiting since %3%4")
                        .arg(p.oldestId)
                        .arg(p.oldestOrder.isEmpty() ? QString()
                                                     : QStringLiteral(" (order ") + esc(p.oldestOrder) + u')',
                             esc(shortTime(p.oldestSince)),
                             age > alertSeconds ? QStringLiteral(" <strong>(over the alert time)</strong>")
                                                : QString());
        html += QStringLiteral("</p>");
        if (!p.lastError.isEmpty())
            html += QStringLiteral("<p>Last error: <span class=\"last-error\">%1</span></p>")
                        .arg(esc(maskedText(p.lastError)));
        // The backup chain: the printers that would take its jobs.
        html +=
            QStringLiteral("<p class=\"chain\">Backup chain: %1</p>")
                .arg(p.chain.isEmpty() ? QStringLiteral("none") : esc(p.chain.join(QStringLiteral(" → "))));
        // The job table is left out when the printer has no waiting or recent finished jobs.
        if (!p.jobs.isEmpty()) {
            html +=
                QStringLiteral("<div class=\"scroll\"><table class=\"jobs\"><tr><th>Job</th><th>State</th>"
                               "<th>Kind</th><th>Order</th><th>Queued</th><th>Tries</th><th>Last error</th>"
                               "<th></th></tr>");
            for (const PrintJob& j : p.jobs)
                html += jobRow(j, csrf);
            html += QStringLiteral("</table></div>");
        }
        html += QStringLiteral("</section>");
    }
    return html;
}

QString ordersLive(const DayOrders& day, const QString& why) {
    // Same error rule as printersLive. After that, the day's header shows the listed count and the
    // full amount, followed by one section per listed order.
    if (!why.isEmpty()) return QStringLiteral("<p class=\"alert\">%1</p>").arg(esc(maskedText(why)));
    QString html =
        QStringLiteral("<p>Business day %1: <span id=\"order-count\">%2</span> orders, amount %3</p>")
            .arg(esc(day.businessDay))
            .arg(day.orders.size())
            .arg(amountText(day.amount));
    for (const OrderView& o : day.orders) {
        html += QStringLiteral("<section class=\"order\" data-order=\"%1\"><h2>%1 <small>table %2, %3, %4 "
                               "guests, amount %5</small></h2><div class=\"scroll\"><table><tr><th>Time</th>"
                               "<th>Item</th><th>Qty</th><th>Amount</th><th>Kitchen</th><th>Ticket</th></tr>")
                    .arg(esc(o.orderPID), esc(o.table), esc(o.time))
                    .arg(o.guests)
                    .arg(amountText(o.amount));
        for (const OrderItemView& i : o.items)
            html +=
                QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td></tr>")
                    .arg(esc(i.orderTime), esc(i.name), amountText(i.qty), amountText(i.amount), esc(i.kport),
                         esc(i.ticket));
        html += QStringLiteral("</table></div><p class=\"tickets\">Tickets: ");
        // An order without print jobs shows "none" after "Tickets:".
        if (o.tickets.isEmpty()) html += QStringLiteral("none");
        for (const PrintJob& j : o.tickets)
            html += QStringLiteral("<span class=\"ticket %1\">%2 job %3 on %4: %1</span> ")
                        .arg(esc(j.state), esc(j.kind), QString::number(j.id), esc(j.printer));
        html += QStringLiteral("</p></section>");
    }
    return html;
}

QString logLive(const QList<LogEntryView>& entries) {
    QString html = QStringLiteral("<div class=\"scroll\"><table id=\"log\"><tr><th>Time</th><th>Level</th>"
                                  "<th>Kind</th><th>Message</th></tr>");
    // Writes the entries from last to first. The row class and the Level cell both read "error" or
    // "activity".
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const LogEntryView& e = entries[i];
        html +=
            QStringLiteral("<tr class=\"%1\"><td>%2</td><td>%1</td><td>%3</td><td><pre>%4</pre></td></tr>")
                .arg(e.error ? QStringLiteral("error") : QStringLiteral("activity"), timeText(e.when),
                     esc(e.kind), esc(e.text));
    }
    return html + QStringLiteral("</table></div>");
}

// Both files are read fresh on each call and masked before escaping; a missing file shows as an
// empty block.
QString settingsLive(const QString& iniFile, const QString& userSettingsFile) {
    return QStringLiteral(
               "<h2>%1</h2><pre id=\"ini\">%2</pre><h2>Per-user settings: %3</h2><pre id=\"user\">%4</pre>")
        .arg(esc(iniFile), esc(maskedSettingsText(readFileText(iniFile))), esc(userSettingsFile),
             esc(maskedSettingsText(readFileText(userSettingsFile))));
}

} // namespace WebPages

} // namespace tcpsrv
