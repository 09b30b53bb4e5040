/*
 * Runs a batch of statements on a libpq connection in pipeline mode and fills one ResultState per
 * statement, reading values the way Qt's driver would. runPipeline first prepares, in one round
 * trip, each distinct statement the PgPreparedSet does not hold yet, and keeps the parameter types
 * the server describes for it. A second round trip sends the whole batch: prepared statements by
 * name with text parameters, and statements marked asText rendered with their arguments inline.
 * Answers are read in sending order. A lost link fails every statement still waiting, and a
 * refused statement leaves the ones after it marked as not run.
 */
#include "db/PgPipeline.h"

#include "db/DbTypeCode.h"
#include "db/ResultState.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <libpq-fe.h>

#include <cmath>
#include <optional>
#include <vector>

namespace tcpsrv::detail {

namespace {

// The type numbers of the server's catalogue that rows are read by.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kRegproc = 24, kOid = 26,
              kXid = 28, kCid = 29, kFloat4 = 700, kFloat8 = 701, kDate = 1082, kTime = 1083,
              kTimestamp = 1114, kTimestampTz = 1184, kTimeTz = 1266, kNumeric = 1700;

// The value type a column of the type is read as, the same as through
// Qt's driver, so a row reads alike whichever way its statement went.
QMetaType metaTypeOf(Oid type) {
    // Example: a column of type 23 (int4) reads as int, one of 1700 (numeric) as double, and a
    // type not listed falls through to QString.
    switch (type) {
    case kBool:
        return QMetaType::fromType<bool>();
    case kInt8:
        return QMetaType::fromType<qlonglong>();
    case kInt2:
    case kInt4:
    case kOid:
    case kRegproc:
    case kXid:
    case kCid:
        return QMetaType::fromType<int>();
    case kNumeric:
    case kFloat4:
    case kFloat8:
        return QMetaType::fromType<double>();
    case kDate:
        return QMetaType::fromType<QDate>();
    case kTime:
    case kTimeTz:
        return QMetaType::fromType<QTime>();
    case kTimestamp:
    case kTimestampTz:
        return QMetaType::fromType<QDateTime>();
    case kBytea:
        return QMetaType::fromType<QByteArray>();
    default:
        return QMetaType::fromType<QString>();
    }
}

QVariant valueOf(const PGresult* result, int row, int column, Oid type) {
    const QMetaType meta = metaTypeOf(type);
    // A SQL NULL still comes back typed, as a null QVariant of the column's meta type, so callers
    // can see the column's type even when it holds no value.
    if (PQgetisnull(result, row, column)) return QVariant(meta);
    const char* text = PQgetvalue(result, row, column);
    const int length = PQgetlength(result, row, column);
    switch (meta.id()) {
    case QMetaType::Bool:
        // In text format the server writes a boolean as t or f, so any other first character reads
        // as false.
        return QVariant(text[0] == 't');
    case QMetaType::LongLong:
        return QVariant(QByteArray::fromRawData(text, length).toLongLong());
    case QMetaType::Int:
        return QVariant(QByteArray::fromRawData(text, length).toInt());
    case QMetaType::Double: {
        const QByteArray digits = QByteArray::fromRawData(text, length);
        bool ok = false;
        const double value = digits.toDouble(&ok);
        if (ok) return QVariant(value);
        if (digits == "NaN") return QVariant(std::nan(""));
        if (digits == "Infinity") return QVariant(HUGE_VAL);
        if (digits == "-Infinity") return QVariant(-HUGE_VAL);
        return QVariant();
    }
    case QMetaType::QDate:
        return QVariant(QDate::fromString(QString::fromLatin1(text, length), Qt::ISODate));
    case QMetaType::QTime:
        return QVariant(QTime::fromString(QString::fromLatin1(text, length), Qt::ISODate));
    case QMetaType::QDateTime: {
        QString stamp = QString::fromLatin1(text, length);
        // "+08" as the server writes a whole-hour offset reads as "+08:00".
        if (stamp.size() > 3 && (stamp.at(stamp.size() - 3) == u'+' || stamp.at(stamp.size() - 3) == u'-'))
            stamp += QStringLiteral(":00");
        return QVariant(QDateTime::fromString(stamp, Qt::ISODate));
    }
    case QMetaType::QByteArray: {
        size_t size = 0;
        // The text form of bytea is decoded into memory libpq allocates; it is copied into the
        // QByteArray first and then freed with PQfreemem.
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
        const QByteArray value(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
        PQfreemem(bytes);
        return QVariant(value);
    }
    default:
        return QVariant(QString::fromUtf8(text, length));
    }
}

QString failureText(const PGresult* result) {
    QString text = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    // A failed result with no message still gets a text, naming the result status the server
    // returned.
    if (text.isEmpty())
        text = QStringLiteral("The database gave an answer of an unexpected kind (%1).")
                   .arg(QString::fromLatin1(PQresStatus(PQresultStatus(result))));
    // The SQLSTATE is appended to the text, and the 0A000 check in runPipeline finds it there.
    if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE))
        text += QStringLiteral(" (SQLSTATE %1)").arg(QString::fromLatin1(state));
    return text;
}

bool isIntegerType(unsigned type) {
    return type == kInt2 || type == kInt4 || type == kInt8;
}

// The argument as the parameter's input reads it: the text the literal
// would have had. A real number given to a whole-number parameter is
// rounded half away from zero, as the engine rounds a literal it assigns.
std::optional<QByteArray> parameterText(const SqlArg& arg, unsigned type) {
    // A null argument gives nullopt, which runPipeline sends as a null pointer, and libpq takes
    // that as SQL NULL.
    const QVariant value = boundValue(arg);
    if (value.isNull()) return std::nullopt;
    if (arg.kind != SqlArgKind::Number) return value.toString().toUtf8();
    if (value.typeId() == QMetaType::LongLong) return QByteArray::number(value.toLongLong());
    // Example: 2.5 given to an int4 parameter is sent as 3, and -2.5 as -3. When there is no
    // described type, 0 is passed, which is not an integer type, so the value goes on to
    // literalOf.
    if (isIntegerType(type)) return QByteArray::number(static_cast<qint64>(std::round(value.toDouble())));
    return literalOf(arg, QStringLiteral("'")).toUtf8();
}

// Marks the state finished with a database error, so readers see a failure instead of waiting for
// rows.
void failWith(ResultState& state, const QString& text) {
    state.ok = false;
    state.error = OpError{ErrNo::Database, text};
    state.finish();
}

// Given to statements the server skipped after an earlier failure in the same pipeline, and to the
// whole batch when a prepare was refused.
const QString kNotRun =
    QStringLiteral("The statement was not run: an earlier statement of its batch failed.");

// Reads one statement's answer (its results up to the empty one that ends
// it) into the state; false when the link gave nothing. The rows may come
// one result each: the session's single-row mode, which Qt's driver sets
// for its own statements, holds on for the first statement of a batch.
bool readAnswer(pg_conn* conn, ResultState& state, const QString& sql,
                const std::function<QString(const QString&, const QString&)>& spelling, bool* failed) {
    // Each statement's results end with a null from PQgetResult, so this loop reads exactly one
    // statement's answer. answered stays false only when the first call already returns null.
    bool answered = false;
    while (PGresult* result = PQgetResult(conn)) {
        answered = true;
        switch (PQresultStatus(result)) {
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK: {
            const int columns = PQnfields(result);
            // The columns are set up only from the first result; in single-row mode every later
            // result repeats the same columns and only adds its rows.
            if (!state.hasRows) {
                for (int c = 0; c < columns; ++c) {
                    const QString name = QString::fromUtf8(PQfname(result, c));
                    state.names.append(spelling ? spelling(name, sql) : name);
                    const Oid type = PQftype(result, c);
                    state.types.append(type == kNumeric ? DbTypeCode::Numeric
                                                        : DbTypeCode::fromMetaType(metaTypeOf(type)));
                    state.declaredTypes.append(true);
                }
                state.ok = true;
                state.hasRows = true;
                state.buffered = true;
                state.typesSettled = true;
            }
            for (int r = 0; r < PQntuples(result); ++r) {
                QVector<QVariant> row(columns);
                for (int c = 0; c < columns; ++c)
                    row[c] = valueOf(result, r, c, PQftype(result, c));
                state.buffer.push_back(std::move(row));
            }
            break;
        }
        case PGRES_COMMAND_OK: {
            const char* count = PQcmdTuples(result);
            state.ok = true;
            // PQcmdTuples gives the count as text, for example 3 for an UPDATE of three rows, and
            // an empty string for commands without a count, which becomes -1.
            state.affected = count && *count ? QByteArray(count).toLongLong() : -1;
            state.finish();
            break;
        }
        case PGRES_PIPELINE_ABORTED:
            failWith(state, kNotRun);
            *failed = true;
            break;
        default:
            failWith(state, failureText(result));
            *failed = true;
            break;
        }
        PQclear(result);
    }
    return answered;
}

// The answer to the sync that closes a message.
bool readSync(pg_conn* conn) {
    // Only a PGRES_PIPELINE_SYNC result counts. A null or any other status means the answers and
    // the syncs no longer line up.
    PGresult* result = PQgetResult(conn);
    if (!result) return false;
    const bool synced = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
    PQclear(result);
    return synced;
}

// Uses the connection's last libpq error, or a fixed text when libpq gave none.
QString linkText(pg_conn* conn) {
    QString text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return text.isEmpty() ? QStringLiteral("The database did not answer the batch.") : text;
}

} // namespace

const PgPreparedSet::Entry* PgPreparedSet::find(const QString& sql) const {
    const auto found = entries_.constFind(sql);
    return found == entries_.cend() ? nullptr : &*found;
}

const PgPreparedSet::Entry& PgPreparedSet::add(const QString& sql, QList<unsigned> parameterTypes,
                                               const QByteArray& name) {
    // Returns the entry as stored in the set, so callers can read its name and parameter types.
    return *entries_.insert(sql, Entry{name, std::move(parameterTypes)});
}

QString numberedPlaceholders(const QString& sql) {
    // Turns the question marks into numbered parameters by their position, for example Select ?, ?
    // into Select $1, $2, because libpq's prepare only accepts numbered placeholders.
    return replaceMarks(sql, sql.count(u'?'), [](qsizetype i) { return u'$' + QString::number(i + 1); });
}

PipelineRun runPipeline(pg_conn* conn, PgPreparedSet& prepared, const QList<PipelineStatement>& statements,
                        const QList<std::shared_ptr<ResultState>>& states,
                        const std::function<QString(const QString&, const QString&)>& spelling) {
    PipelineRun run;
    // Qt's driver reads the end of its last statement's answer only when
    // its next statement starts: it is read here, so the session is idle.
    while (PGresult* left = PQgetResult(conn))
        PQclear(left);
    // Statements that already failed with their own error keep it; every other statement from the
    // index on, including those that succeeded, is overwritten with the given text.
    const auto failAllFrom = [&](qsizetype from, const QString& text) {
        for (qsizetype i = from; i < states.size(); ++i)
            if (!states[i]->finished || states[i]->ok) failWith(*states[i], text);
    };
    // First the statements this session has not prepared yet, with the
    // types the server gives their parameters.
    struct Fresh {
        qsizetype index;
        QByteArray name;
    };
    // One entry per distinct SQL text. Duplicates in the batch share a single prepare and name,
    // and asText statements are never prepared.
    std::vector<Fresh> fresh;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const PipelineStatement& s = statements[i];
        if (s.asText || prepared.find(s.sql)) continue;
        bool listed = false;
        for (const Fresh& f : fresh)
            listed = listed || statements[f.index].sql == s.sql;
        if (!listed) fresh.push_back({i, prepared.nextName()});
    }
    if (!fresh.empty()) {
        // If pipeline mode cannot be entered, nothing has been sent, so every statement fails with
        // the link's message.
        if (!PQenterPipelineMode(conn)) {
            run.linkFailure = linkText(conn);
            failAllFrom(0, run.linkFailure);
            return run;
        }
        for (const Fresh& f : fresh) {
            const QByteArray text = numberedPlaceholders(statements[f.index].sql).toUtf8();
            // No parameter types are given, so the server infers them. The describe that follows
            // reports them back as OIDs, for example 23 for int4.
            PQsendPrepare(conn, f.name.constData(), text.constData(), 0, nullptr);
            PQsendDescribePrepared(conn, f.name.constData());
        }
        // One sync closes all prepares and describes, so the whole preparation costs one round
        // trip.
        PQpipelineSync(conn);
        ++run.roundTrips;
        std::optional<QString> refused;
        for (const Fresh& f : fresh) {
            // Each fresh statement yields, in order: the prepare result, its closing null, the
            // describe result, and its closing null. The inner while loops consume the closing
            // nulls and anything else before them.
            PGresult* made = PQgetResult(conn);
            if (!made) {
                run.linkFailure = linkText(conn);
                break;
            }
            const ExecStatusType madeStatus = PQresultStatus(made);
            // Only the first refusal is recorded and given to its own statement. After it the
            // server aborts the rest of the pipeline, so later results would only say not run.
            if (madeStatus != PGRES_COMMAND_OK && !refused) {
                refused = madeStatus == PGRES_PIPELINE_ABORTED ? kNotRun : failureText(made);
                failWith(*states[f.index], *refused);
            }
            PQclear(made);
            while (PGresult* extra = PQgetResult(conn))
                PQclear(extra);
            PGresult* described = PQgetResult(conn);
            if (!described) {
                run.linkFailure = linkText(conn);
                break;
            }
            // Types are kept only when both the prepare and the describe succeeded, so a failed
            // prepare is never entered in the set.
            if (PQresultStatus(described) == PGRES_COMMAND_OK && madeStatus == PGRES_COMMAND_OK) {
                QList<unsigned> types;
                for (int p = 0; p < PQnparams(described); ++p)
                    types.append(PQparamtype(described, p));
                prepared.add(statements[f.index].sql, types, f.name);
                ++run.prepared;
            }
            PQclear(described);
            while (PGresult* extra = PQgetResult(conn))
                PQclear(extra);
        }
        // Even when every result was read, the sync must follow; without it the link is treated as
        // lost and the whole batch fails.
        if (run.linkFailure.isEmpty() && !readSync(conn)) run.linkFailure = linkText(conn);
        if (!run.linkFailure.isEmpty()) {
            failAllFrom(0, run.linkFailure);
            return run;
        }
        // The pipeline is left, so the batch itself is sent in a fresh pipeline below.
        PQexitPipelineMode(conn);
        if (refused) {
            // In a transaction the failed prepare ended it: nothing of the
            // batch runs.
            failAllFrom(0, kNotRun);
            return run;
        }
    }

    // Second round trip: every statement of the batch is sent, in order.
    if (!PQenterPipelineMode(conn)) {
        run.linkFailure = linkText(conn);
        failAllFrom(0, run.linkFailure);
        return run;
    }
    for (const PipelineStatement& s : statements) {
        if (s.asText) {
            const QByteArray text = renderStatement(s.sql, s.args, QStringLiteral("'")).toUtf8();
            // A text statement carries its arguments inline, so it is sent with zero parameters
            // and no prepared name.
            PQsendQueryParams(conn, text.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
            continue;
        }
        const PgPreparedSet::Entry* entry = prepared.find(s.sql);
        std::vector<std::optional<QByteArray>> texts;
        texts.reserve(static_cast<size_t>(s.args.size()));
        for (qsizetype a = 0; a < s.args.size(); ++a)
            texts.push_back(
                parameterText(s.args[a], a < entry->parameterTypes.size() ? entry->parameterTypes[a] : 0));
        std::vector<const char*> values;
        std::vector<int> lengths;
        for (const std::optional<QByteArray>& t : texts) {
            // A null argument is sent as a null pointer; its length is not read for text
            // parameters.
            values.push_back(t ? t->constData() : nullptr);
            lengths.push_back(t ? static_cast<int>(t->size()) : 0);
        }
        // Passing a null for the formats and 0 for the result format makes every parameter and
        // result text, which is the form valueOf parses.
        PQsendQueryPrepared(conn, entry->name.constData(), static_cast<int>(values.size()), values.data(),
                            lengths.data(), nullptr, 0);
    }
    PQpipelineSync(conn);
    ++run.roundTrips;
    bool failed = false;
    // Answers arrive in sending order, so states[i] is filled from the i-th answer. A missing
    // answer means the link dropped, and this statement and all later ones fail with its message.
    for (qsizetype i = 0; i < statements.size(); ++i) {
        if (!readAnswer(conn, *states[i], statements[i].sql, spelling, &failed)) {
            run.linkFailure = linkText(conn);
            failAllFrom(i, run.linkFailure);
            return run;
        }
        // A statement whose prepared form no longer fits its table (its
        // columns changed) is prepared anew next time.
        if (!states[i]->ok && states[i]->error.description.contains(QStringLiteral("0A000")))
            prepared.forget(statements[i].sql);
    }
    // A missing sync reports a link failure but leaves each statement's state as it was already
    // read.
    if (!readSync(conn)) {
        run.linkFailure = linkText(conn);
        return run;
    }
    // The session leaves pipeline mode idle, so ordinary statements can follow on the same
    // connection.
    PQexitPipelineMode(conn);
    return run;
}

} // namespace tcpsrv::detail
