#pragma once

#include "base/Expected.h"

#include <QString>
#include <QStringList>

class QIODevice;

namespace tcpsrv {

// Where the sections of a file go, checked: a plain table name, a list of
// plain column names and values that are each one SQL literal.
class SectionSink {
public:
    virtual ~SectionSink() = default;
    // A new section: the one before it has ended (commit() was called).
    virtual Expected<void> begin(const QString& table) = 0;
    // One row of the section begun last, its values in the order of the
    // columns line.
    virtual Expected<void> insert(const QString& table, const QString& columns,
                                  const QStringList& literals) = 0;
    // Ends the section in progress, if any.
    virtual Expected<void> commit() = 0;
};

// Reads a section file as DDMENU writes it (code page 950, CR LF): a line
// "TABLECSV_<table>", a line of column names, then one line of values per
// row, comma-separated, until the next section. A section with an empty
// columns line ends the file. The first failure (of the file or of the
// sink) ends the reading.
Expected<void> readSectionFile(QIODevice& in, SectionSink& sink);

// The values of a row line: split at the commas outside quoted text.
// Only apostrophes quote: a value written with "#" marks holds no comma.
QStringList splitRowLine(const QString& line);

// One value of a row line as it goes into the INSERT: empty gives NULL,
// "#" marks become apostrophes. False when the result is not a plain SQL
// literal (quoted text, a number or NULL), so a file cannot carry SQL of
// its own into the statement.
bool updateValueLiteral(const QString& field, QString* literal);

// The INSERT of one row.
QString sectionInsertSql(const QString& table, const QString& columns, const QStringList& literals);

} // namespace tcpsrv
