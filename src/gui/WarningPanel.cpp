/*
 * Gathers warning lines in one non-modal window. addWarning() beeps, adds a time-stamped line,
 * trims the list and brings the window forward; OK clears the list and hides the window.
 */
#include "gui/WarningPanel.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tcpsrv {

WarningPanel::WarningPanel(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("TCPSrv"));
    setModal(false);
    setWindowIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setWordWrap(true);
    list_->setMinimumSize(480, 200);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setMinimumSize(96, 48);
    layout->addWidget(buttons);
    // OK closes the window and forgets what was read.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        list_->clear();
        hide();
    });
}

void WarningPanel::addWarning(const QString& text) {
    QApplication::beep();
    auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_MessageBoxWarning),
                                     QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")) +
                                         QLatin1Char(' ') + text);
    list_->addItem(item);
    // Oldest lines go first: with kMaxMessages at 200, the 201st warning removes the first one.
    while (list_->count() > kMaxMessages)
        delete list_->takeItem(0);
    list_->scrollToBottom();
    // Raised every time, so a new warning comes to the front even when the window is already open.
    if (!isVisible()) show();
    raise();
}

QStringList WarningPanel::messages() const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i)
        out << list_->item(i)->text().section(QLatin1Char(' '), 1);
    return out;
}

} // namespace tcpsrv
