/*
 * Reads a section file line by line, decoded from Big5, into a SectionSink. A TABLECSV line
 * commits the section before it and begins the named table. The next line gives that table's
 * checked columns. Each further line is split by splitRowLine, checked value by value by
 * updateValueLiteral and inserted. The first failure is returned as it stands, and the end of the
 * file commits the last section.
 */
#include "commands/SectionFile.h"

#include "commands/QueryReplies.h"
#include "text/Big5.h"

#include <QIODevice>
#include <QRegularExpression>

namespace tcpsrv {

namespace {

// The next line without its end; false at the end of the file.
bool nextLine(QIODevice& in, QString* line) {
    // The end is tested before reading, so a last line without a line break still counts as a
    // line.
    if (in.atEnd()) return false;
    QByteArray bytes = in.readLine();
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    *line = fromBig5(bytes);
    return true;
}

bool plainColumns(const QString& columnLine) {
    // Blanks may surround each name; an empty name, as in "ID,,Name", fails the whole line.
    static const QRegularExpression name(QStringLiteral("^\\s*[\\p{L}\\p{N}_]+\\s*$"));
    for (const QString& column : columnLine.split(u',')) {
        if (!name.match(column).hasMatch()) return false;
    }
    return true;
}

const QString kTag = QStringLiteral("TABLECSV");

OpError endedEarly() {
    return OpError{ErrNo::InvalidCall, QStringLiteral("The file ends inside a section.")};
}

// The section read so far.
struct Section {
    bool open = false;
    QString table;
    QString columns;
};

// One value that is not a literal rejects the whole row before the sink sees any of it.
Expected<void> insertRow(SectionSink& sink, const Section& section, const QString& rowLine) {
    if (!section.open) return OpError{ErrNo::InvalidCall, QStringLiteral("A row comes before any section.")};
    QStringList literals;
    for (const QString& field : splitRowLine(rowLine)) {
        QString literal;
        if (!updateValueLiteral(field, &literal))
            return OpError{ErrNo::InvalidCall, QStringLiteral("Not a value: ") + field};
        literals << literal;
    }
    return sink.insert(section.table, section.columns, literals);
}

} // namespace

QStringList splitRowLine(const QString& line) {
    // A text value DDMENU writes may hold commas: 'Beef, large'. Its
    // apostrophes come doubled, so an odd count before a comma means the
    // comma is inside the text.
    QStringList values;
    QString value;
    bool quoted = false;
    for (const QChar c : line) {
        // A doubled apostrophe flips the state twice and leaves it as it was: "1,'Beef, large',2"
        // gives "1", "'Beef, large'" and "2", apostrophes kept.
        if (c == u'\'') quoted = !quoted;
        if (c == u',' && !quoted) {
            values << value;
            value.clear();
            continue;
        }
        value += c;
    }
    values << value;
    return values;
}

bool updateValueLiteral(const QString& field, QString* literal) {
    // Accepts only quoted text with doubled apostrophes, a number such as "-1.5e3" or ".5", or
    // NULL in any letter case.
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

QString sectionInsertSql(const QString& table, const QString& columns, const QStringList& literals) {
    return QStringLiteral("INSERT INTO ") + table + QStringLiteral(" ( ") + columns + QStringLiteral(" ) ") +
           QStringLiteral(" Values ( ") + literals.join(u',') + QStringLiteral(" ) ");
}

Expected<void> readSectionFile(QIODevice& in, SectionSink& sink) {
    Section section;
    QString line;
    bool haveLine = nextLine(in, &line);
    while (haveLine) {
        if (line.startsWith(kTag)) {
            if (Expected<void> done = sink.commit(); !done) return done;
            section = Section();
            // Skips the tag and the one character after it: "TABLECSV_Menu" gives "Menu".
            const QString table = line.mid(9);
            if (!isPlainTableName(table))
                return OpError{ErrNo::InvalidCall, QStringLiteral("Not a table name: ") + table};
            if (Expected<void> begun = sink.begin(table); !begun) return begun;
            section.open = true;
            section.table = table;
            QString columns;
            if (!nextLine(in, &columns)) return endedEarly();
            // An empty columns line commits the section just begun and ends the reading without
            // looking at later lines.
            if (columns.isEmpty()) return sink.commit();
            if (!plainColumns(columns))
                return OpError{ErrNo::InvalidCall, QStringLiteral("Not a column list: ") + columns};
            section.columns = columns;
            // The line after the columns is read as the section's first row.
            if (!nextLine(in, &line)) return endedEarly();
        }
        if (Expected<void> inserted = insertRow(sink, section, line); !inserted) return inserted;
        haveLine = nextLine(in, &line);
    }
    return sink.commit();
}

} // namespace tcpsrv
