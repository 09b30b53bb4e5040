/*
 * Keeps activity entries as a flat three-column table model for the grid. add() appends with
 * row-insert notices so that views update, and toCsv() renders the same rows for saving.
 */
#include "logs/ActivityLog.h"

#include <QLocale>

namespace tcpsrv {

ActivityLog::ActivityLog(QObject* parent) : QAbstractTableModel(parent) {}

QStringList ActivityLog::headerTexts() {
    return {QStringLiteral("時  間"), QStringLiteral("作業別"), QStringLiteral("作  業  訊  息")};
}

QString ActivityLog::timeText(const QDateTime& when) {
    return QLocale::system().toString(when, QLocale::ShortFormat);
}

void ActivityLog::add(const QDateTime& when, const QString& kind, const QString& message) {
    // Full at 1000: the 1001st add empties the model first, leaving one row.
    if (entries_.size() >= kMaxEntries) clear();
    const int row = static_cast<int>(entries_.size());
    beginInsertRows(QModelIndex(), row, row);
    entries_.append(Entry{when, kind, message});
    endInsertRows();
}

void ActivityLog::clear() {
    if (entries_.isEmpty()) return;
    beginResetModel();
    entries_.clear();
    endResetModel();
}

int ActivityLog::rowCount(const QModelIndex& parent) const {
    // A valid parent means a child row, and this flat table has none.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int ActivityLog::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant ActivityLog::data(const QModelIndex& index, int role) const {
    // Only display text is given; other roles and rows past the end get an empty value.
    if (!index.isValid() || index.row() >= entries_.size() || role != Qt::DisplayRole) return {};
    const Entry& e = entries_[index.row()];
    switch (index.column()) {
    case 0:
        return timeText(e.when);
    case 1:
        return e.kind;
    case 2:
        return e.message;
    default:
        return {};
    }
}

QVariant ActivityLog::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
        return headerTexts()[section];
    // Headers are centred in every section.
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
}

namespace {
QString csvField(const QString& text) {
    // Quoted only when needed: text with a comma, quote or newline gets its quotes doubled inside,
    // so a"b,c becomes "a""b,c".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
} // namespace

QString ActivityLog::toCsv() const {
    // Each row ends with CR LF, and the time uses the same system short format as the grid.
    QString out = headerTexts().join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const Entry& e : entries_)
        out += csvField(timeText(e.when)) + QLatin1Char(',') + csvField(e.kind) + QLatin1Char(',') +
               csvField(e.message) + QStringLiteral("\r\n");
    return out;
}

} // namespace tcpsrv
