#include "commands/DataUpdate.h"

#include "base/Clock.h"
#include "commands/QueryReplies.h"
#include "db/AuditLog.h"
#include "db/DbConnection.h"
#include "db/ReplyContext.h"
#include "logs/ErrorLog.h"
#include "text/Big5.h"
#include "text/Blanks.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <exception>

namespace tcpsrv {

namespace {

// A fault while applying the file: the error entry's description.
struct UpdateFault : std::exception {
    explicit UpdateFault(OpError e) : error(std::move(e)) {}
    const char* what() const noexcept override { return "section file update failed"; }
    OpError error;
};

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

class SectionApplier {
public:
    explicit SectionApplier(DbConnection& db) : db_(db) {}
    ~SectionApplier() { rollback(); }

    void begin(const QString& table) {
        if (!isPlainTableName(table))
            throw UpdateFault({ErrNo::InvalidCall, QStringLiteral("Not a table name: ") + table});
        OpError error;
        if (!db_.beginTrans(&error)) throw UpdateFault(error);
        open_ = true;
        table_ = table;
        run(QStringLiteral("Delete from ") + table);
    }
    void setColumns(const QString& columns) {
        if (!plainColumns(columns))
            throw UpdateFault({ErrNo::InvalidCall, QStringLiteral("Not a column list: ") + columns});
        columns_ = columns;
    }
    void insert(const QString& rowLine) {
        if (!open_)
            throw UpdateFault({ErrNo::InvalidCall, QStringLiteral("A row comes before any section.")});
        QStringList values;
        for (const QString& field : rowLine.split(u',')) {
            QString literal;
            if (!updateValueLiteral(field, &literal))
                throw UpdateFault({ErrNo::InvalidCall, QStringLiteral("Not a value: ") + field});
            values << literal;
        }
        run(QStringLiteral("INSERT INTO ") + table_ + QStringLiteral(" ( ") + columns_ +
            QStringLiteral(" ) ") + QStringLiteral(" Values ( ") + values.join(u',') + QStringLiteral(" ) "));
    }
    void commit() {
        if (!open_) return;
        OpError error;
        if (!db_.commitTrans(&error)) throw UpdateFault(error);
        open_ = false;
    }
    void rollback() {
        if (open_) db_.rollbackTrans();
        open_ = false;
    }

private:
    void run(const QString& sql) {
        const DbResult r = db_.execute(sql);
        if (!r.ok()) throw UpdateFault(r.error());
    }

    DbConnection& db_;
    bool open_ = false;
    QString table_;
    QString columns_;
};

const QString kTag = QStringLiteral("TABLECSV");

UpdateFault endedEarly() {
    return UpdateFault({ErrNo::InvalidCall, QStringLiteral("The file ends inside a section.")});
}

// Applies every section; stops early at a section without a column line.
void applyFile(SectionFile& in, SectionApplier& apply) {
    QString line;
    bool haveLine = in.next(&line);
    while (haveLine) {
        if (line.startsWith(kTag)) {
            apply.commit();
            apply.begin(line.mid(9));
            QString columns;
            if (!in.next(&columns)) throw endedEarly();
            if (columns.isEmpty()) {
                apply.commit();
                return;
            }
            apply.setColumns(columns);
            if (!in.next(&line)) throw endedEarly();
        }
        apply.insert(line);
        haveLine = in.next(&line);
    }
    apply.commit();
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

bool MsgUPDDAT(ReplyContext& c, const ClientPathResolver& resolve, const QString& progId) {
    const QString label = QStringLiteral("fmTCPSrv_MsgUPDDAT");
    c.failure.clear();
    const QString path = trimBlanks(c.data.mid(6));
    QString local;
    if (!resolve(path, &local)) {
        c.failure = QStringLiteral("不接受的路徑: ") + path;
        QuietError(label, OpError{ErrNo::PathNotFound, c.failure});
        return false;
    }
    if (!QFileInfo(local).isFile()) {
        c.failure = QStringLiteral("檔案不存在");
        return false;
    }
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly)) {
        LoudError(label, OpError{ErrNo::FileAccess, file.errorString() + QStringLiteral(": ") + path});
        return false;
    }
    try {
        SectionFile in(file);
        SectionApplier apply(c.db);
        applyFile(in, apply);
    } catch (const UpdateFault& fault) {
        LoudError(label, fault.error);
        return false;
    }
    WriteAPLog(c.db, progId, QStringLiteral("UPDMenu"),
               currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
    const bool sent = c.send(c.header(QStringLiteral("UPDDAT")) + QStringLiteral("00000000") +
                             QStringLiteral("成功更新資料庫") + QChar(3));
    file.close();
    if (!file.remove())
        QuietError(label, OpError{ErrNo::FileAccess, file.errorString() + QStringLiteral(": ") + path});
    return sent;
}

} // namespace tcpsrv
