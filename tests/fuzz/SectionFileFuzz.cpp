// libFuzzer target for the menu section files: what UPDDAT reads (any bytes
// a client put in the file) and what DDMENU writes for UPDDAT to read back.
// Every row read must become an INSERT of literals only, and a row DDMENU
// writes must read back as the values it wrote.
#include "FuzzCheck.h"

#include "commands/QueryReplies.h"
#include "commands/SectionFile.h"
#include "db/DbResult.h"
#include "db/DbTypeCode.h"
#include "db/ValueText.h"
#include "text/Big5.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

using namespace tcpsrv;
using namespace tcpsrv::fuzz;

namespace {

// The values as a file in code page 950 gives them back.
QStringList throughBig5(const QStringList& values) {
    QStringList out;
    for (const QString& value : values)
        out << fromBig5(toBig5(value));
    return out;
}

// Takes the sections as UPDDAT's database side would, checking each
// statement instead of running it.
class CheckingSink : public SectionSink {
public:
    Expected<void> begin(const QString& table) override {
        check(!open_, "a section begins after the one before it ended", [&] { return QString(table); });
        check(isPlainTableName(table), "a section's table is a plain name", [&] { return QString(table); });
        open_ = true;
        return {};
    }
    Expected<void> insert(const QString& table, const QString& columns,
                          const QStringList& literals) override {
        check(open_, "a row belongs to a section", [&] { return QString(table); });
        for (const QString& literal : literals)
            check(isOneLiteral(literal), "each value is one literal", [&] { return QString(literal); });
        const QStringList values = insertValues(sectionInsertSql(table, columns, literals));
        check(values == literals, "the INSERT carries the values as read",
              [&] { return QString(literals.join(u'|')); });
        rows << literals;
        return {};
    }
    Expected<void> commit() override {
        open_ = false;
        return {};
    }

    QList<QStringList> rows;

private:
    bool open_ = false;
};

QList<QStringList> readRows(const QByteArray& bytes, bool* ok = nullptr) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    CheckingSink sink;
    const Expected<void> read = readSectionFile(buffer, sink);
    if (ok) *ok = bool(read);
    return sink.rows;
}

// A row as DDMENU writes it: the values of text, number and date columns
// in turn, from the lines of the input.
void checkWrittenRow(const QString& text) {
    static const int types[] = {DbTypeCode::VarWChar, DbTypeCode::Double, DbTypeCode::DBTimeStamp,
                                DbTypeCode::Char};
    QStringList written;
    QStringList columns;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size() && i < 8; ++i) {
        QString value = lines[i];
        value.remove(u'\r'); // a line break inside a value cannot be written in a line
        written << csvValueText(DbField{QString(), types[i % 4], value});
        columns << QStringLiteral("C%1").arg(i);
    }
    const QString file = QStringLiteral("TABLECSV_MENUITEM\r\n") + columns.join(u',') +
                         QStringLiteral("\r\n") + written.join(u',') + QStringLiteral("\r\n");
    bool ok = false;
    const QList<QStringList> rows = readRows(toBig5(file), &ok);
    // What the file can carry: the text as code page 950 gives it back.
    const QStringList expected = throughBig5(written);
    check(ok && rows.size() == 1 && rows.first() == expected, "a row DDMENU writes reads back as written",
          [&] {
              return QString(written.join(u',') + QStringLiteral("\n") +
                             (rows.isEmpty() ? QString() : rows.first().join(u',')));
          });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // A file as a client left it. The rows read, written back as a file of
    // one section each, read back the same.
    const QList<QStringList> rows = readRows(bytes);
    for (const QStringList& row : rows) {
        QStringList columns;
        for (qsizetype i = 0; i < row.size(); ++i)
            columns << QStringLiteral("C%1").arg(i);
        const QString file = QStringLiteral("TABLECSV_T\r\n") + columns.join(u',') + QStringLiteral("\r\n") +
                             row.join(u',') + QStringLiteral("\r\n");
        const QList<QStringList> again = readRows(toBig5(file));
        check(again.size() == 1 && again.first() == throughBig5(row),
              "a row read writes back as the same row", [&] { return QString(row.join(u',')); });
    }

    checkWrittenRow(fromBig5(bytes));
    return 0;
}
