#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>

namespace tcpsrv {

// The activity grid: time, kind and message of the last entries. It holds at
// most 1000 entries; the next one first clears them all, as the console always did.
class ActivityLog : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 1000;

    struct Entry {
        QDateTime when;
        QString kind;
        QString message;
    };

    explicit ActivityLog(QObject* parent = nullptr);

    void add(const QDateTime& when, const QString& kind, const QString& message);
    void clear();
    const QList<Entry>& entries() const { return entries_; }

    // The rows as comma-separated text, header first, for saving the grid.
    QString toCsv() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QStringList headerTexts();
    static QString timeText(const QDateTime& when);

private:
    QList<Entry> entries_;
};

} // namespace tcpsrv
