#include "commands/DataUpdate.h"

#include "base/Clock.h"
#include "commands/QueryReplies.h"
#include "commands/SectionFile.h"
#include "db/AuditLog.h"
#include "db/DbConnection.h"
#include "db/ReplyContext.h"
#include "db/Transaction.h"
#include "text/Blanks.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <optional>

namespace tcpsrv {

namespace {

// Each section in a transaction of its own: begun with the section,
// committed when the next one begins or the file ends, rolled back when the
// section fails.
class SectionApplier : public SectionSink {
public:
    explicit SectionApplier(DbConnection& db) : db_(db) {}

    Expected<void> begin(const QString& table) override {
        transaction_.emplace(db_);
        if (!transaction_->began()) {
            const OpError error = transaction_->error();
            transaction_.reset();
            return error;
        }
        return run(QStringLiteral("Delete from ") + table);
    }
    Expected<void> insert(const QString& table, const QString& columns,
                          const QStringList& literals) override {
        return run(sectionInsertSql(table, columns, literals));
    }
    // A commit that fails leaves its table as it was.
    Expected<void> commit() override {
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
};

} // namespace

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
    SectionApplier apply(c.db);
    if (Expected<void> applied = readSectionFile(file, apply); !applied) {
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
