#include "server/IntakeCommand.h"

#include "orders/IntakeJournal.h"

#include <QDir>

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

QString tableOf(const IntakeRequest& r) {
    if (r.command == QLatin1String("ORDERB"))
        return u"table "_s + r.data.section(QLatin1Char(';'), 0, 0).section(QLatin1Char('\t'), 2, 2);
    if (r.command == QLatin1String("RTNODR")) return u"item RNo "_s + r.data.section(QLatin1Char('\t'), 0, 0);
    return QString();
}

} // namespace

int runIntakeCommand(const OperatorHome& home, const QStringList& arguments, QTextStream& out,
                     QTextStream& err) {
    const bool all = arguments == QStringList{u"--all"_s};
    if (!arguments.isEmpty() && !all) {
        err << "usage: tcpsrv [--home DIR] intake [--all]\n";
        return 2;
    }
    IntakeJournal journal(QDir(home.folder).filePath(QString::fromLatin1(IntakeJournal::kFileName)));
    if (const Expected<void> opened = journal.open(true); !opened) {
        err << opened.error().description << '\n';
        return 1;
    }
    const Expected<QList<IntakeRow>> rows =
        all ? journal.since(QDateTime::currentDateTime().addDays(-1)) : journal.unstored();
    if (!rows) {
        err << rows.error().description << '\n';
        return 1;
    }
    if (rows->isEmpty()) {
        out << (all ? "no requests in the intake journal since yesterday\n"
                    : "every request of the intake journal is stored\n");
        return 0;
    }
    for (const IntakeRow& row : *rows) {
        const IntakeRequest& r = row.request;
        out << row.id << "  " << r.received.toString(u"yyyy/MM/dd HH:mm:ss.zzz"_s) << "  " << row.state
            << "  " << r.command << "  " << tableOf(r) << "  from " << r.address << " slot " << r.slot;
        if (!row.error.isEmpty()) out << "  error: " << row.error;
        out << '\n';
    }
    return 0;
}

} // namespace tcpsrv
