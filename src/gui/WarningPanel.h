#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;

namespace tcpsrv {

// Where loud error entries and printer alerts reach the operator without
// stopping anything: one non-modal window that collects them, newest last.
// Several in a row stack in the same window; it keeps the last 200.
class WarningPanel : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxMessages = 200;

    explicit WarningPanel(QWidget* parent = nullptr);

    void addWarning(const QString& text);
    QStringList messages() const;

private:
    QListWidget* list_;
};

} // namespace tcpsrv
