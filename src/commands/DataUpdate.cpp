#include "commands/DataUpdate.h"

#include "base/Clock.h"
#include "commands/QueryReplies.h"
#include "db/AuditLog.h"
#include "db/DbConnection.h"
#include "db/ReplyContext.h"
#include "db/Transaction.h"
#include "text/Big5.h"
#include "text/Blanks.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace tcpsrv {

namespace {

class SectionFile {
public:
    explicit SectionFile(QFile& file) : file_(file) {}
    // The next line without its end; false at the end of the file.
    bool next(QString* line) {
        if (file_.atEnd()) return false;
        QByteArray bytes = file_.readLine();
        while (bytes.endsWith('\n') || bytes.endsWith('\r'))
            bytes.chop(1);
        *line = fromBig5(bytes);
        return true;
    }

private:
    QFile& file_;
};

bool plainColumns(const QString& columnLine) {
    static const QRegularExpression name(QStringLiteral("^\\s*[\\p{L}\\p{N}_]+\\s*$"));
    for (const QString& column : columnLine.split(u',')) {
        if (!name.match(column).hasMatch()) return false;
    }
    return true;
}

// One section at a time, each in a transaction of its own: begun with the
// section, committed when the next one begins or the file ends, rolled back
// when the section fails.
class SectionApplier {
public:
    explicit SectionApplier(DbConnection& db) : db_(db) {}

    Expected<void> begin(const QString& table) {
        if (!isPlainTableName(table))
            return OpError{ErrNo::InvalidCall, QStringLiteral("Not a table name: ") + table};
        transaction_.emplace(db_);
        if (!transaction_->began()) {
            const OpError error = transaction_->error();
            transaction_.reset();
            return error;
        }
        table_ = table;
        return run(QStringLiteral("Delete from ") + table);
    }
    Expected<void> setColumns(const QString& columns) {
        if (!plainColumns(columns))
            return OpError{ErrNo::InvalidCall, QStringLiteral("Not a column list: ") + columns};
        columns_ = columns;
        return {};
    }
    Expected<void> insert(const QString& rowLine) {
        if (!transaction_)
            return OpError{ErrNo::InvalidCall, QStringLiteral("A row comes before any section.")};
        QStringList values;
        for (const QString& field : rowLine.split(u',')) {
            QString literal;
            if (!updateValueLiteral(field, &literal))
                return OpError{ErrNo::InvalidCall, QStringLiteral("Not a value: ") + field};
            values << literal;
        }
        return run(QStringLiteral("INSERT INTO ") + table_ + QStringLiteral(" ( ") + columns_ +
                   QStringLiteral(" ) ") + QStringLiteral(" Values ( ") + values.join(u',') +
                   QStringLiteral(" ) "));
    }
    // Ends the section in progress; a commit that fails leaves its table as it was.
    Expected<void> commit() {
        if (!transaction_) return {};
        const Expected<void> committed = transaction_->commit();
        transaction_.reset();
        return committed;
    }

private:
    Expected<void> run(const QString& sql) {
        const DbResult r = db_.execute(sql);
        if (!r.ok()) return r.error();
        return {};
    }

    DbConnection& db_;
    std::optional<Transaction> transaction_;
    QString table_;
    QString columns_;
};

const QString kTag = QStringLiteral("TABLECSV");

OpError endedEarly() {
    return OpError{ErrNo::InvalidCall, QStringLiteral("The file ends inside a section.")};
}

// Applies every section; stops early at a section without a column line.
// The first failure ends it, its section rolled back.
Expected<void> applyFile(SectionFile& in, SectionApplier& apply) {
    QString line;
    bool haveLine = in.next(&line);
    while (haveLine) {
        if (line.startsWith(kTag)) {
            if (Expected<void> done = apply.commit(); !done) return done;
            if (Expected<void> begun = apply.begin(line.mid(9)); !begun) return begun;
            QString columns;
            if (!in.next(&columns)) return endedEarly();
            if (columns.isEmpty()) return apply.commit();
            if (Expected<void> set = apply.setColumns(columns); !set) return set;
            if (!in.next(&line)) return endedEarly();
        }
        if (Expected<void> inserted = apply.insert(line); !inserted) return inserted;
        haveLine = in.next(&line);
    }
    return apply.commit();
}

} // namespace

bool updateValueLiteral(const QString& field, QString* literal) {
    static const QRegularExpression allowed(QStringLiteral(
        "^(?:'(?:[^']|'')*'|[+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?|[Nn][Uu][Ll][Ll])$"));
    QString value = field;
    if (value.isEmpty())
        value = QStringLiteral("NULL");
    else if (value.startsWith(u'#'))
        value.replace(u'#', u'\'');
    if (!allowed.match(value).hasMatch()) return false;
    *literal = value;
    return true;
}

bool MsgUPDDAT(ReplyContext& c, const ClientPathResolver& resolve, const QString& progId, OpErrors& errors) {
    const QString label = QStringLiteral("fmTCPSrv_MsgUPDDAT");
    c.failure.clear();
    const QString path = trimBlanks(c.data.mid(6));
    QString local;
    if (!resolve(path, &local)) {
        c.failure = QStringLiteral("不接受的路徑: ") + path;
        errors.append(OpError{ErrNo::PathNotFound, c.failure, label});
        return false;
    }
    if (!QFileInfo(local).isFile()) {
        c.failure = QStringLiteral("檔案不存在");
        return false;
    }
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly)) {
        errors.append(
            OpError{ErrNo::FileAccess, file.errorString() + QStringLiteral(": ") + path, label, true});
        return false;
    }
    SectionFile in(file);
    SectionApplier apply(c.db);
    if (Expected<void> applied = applyFile(in, apply); !applied) {
        OpError error = std::move(applied).error().by(label);
        error.loud = true;
        errors.append(error);
        return false;
    }
    WriteAPLog(c.db, progId, QStringLiteral("UPDMenu"),
               currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
    const bool sent = c.send(c.header(QStringLiteral("UPDDAT")) + QStringLiteral("00000000") +
                             QStringLiteral("成功更新資料庫") + QChar(3));
    file.close();
    if (!file.remove())
        errors.append(OpError{ErrNo::FileAccess, file.errorString() + QStringLiteral(": ") + path, label});
    return sent;
}

} // namespace tcpsrv
