/*
 * Shows five saved settings in read-only boxes, each beside a button that opens a keypad, and
 * writes the checked answer back. ask() sends one keypad answer to the row that asked. That row
 * saves the shutdown time to the per-user settings, or the other four values to the ECHO section
 * of the INI file. showForm() loads the current values before the dialog appears, and closing it
 * by any route emits closed().
 */
#include "gui/SettingsDialog.h"

#include "base/Ini.h"
#include "base/ProcessSettings.h"
#include "base/UserSettings.h"
#include "commands/CheckTime.h"
#include "gui/Keypad.h"
#include "logs/ErrorLog.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace tcpsrv {

// Only the length is checked here: 9 or more characters gives the status message, and anything
// shorter, empty included, gives an empty string.
QString passwordRefusal(const QString& password) {
    if (password.size() > 8) return QStringLiteral("密碼不可大於八碼");
    return {};
}

namespace {

// Read-only, so a value changes only through a keypad answer; masked boxes use password echo.
QLineEdit* valueBox(QWidget* parent, bool masked = false) {
    auto* box = new QLineEdit(parent);
    box->setReadOnly(true);
    box->setMinimumHeight(48);
    if (masked) box->setEchoMode(QLineEdit::Password);
    return box;
}

// Not auto-default, so focusing a row button never makes it the button that Enter presses.
QPushButton* rowButton(const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setMinimumSize(160, 48);
    b->setAutoDefault(false);
    return b;
}

} // namespace

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("系統設定"));
    setWindowModality(Qt::WindowModal);
    // Both keypads are made once and reused: the numeric one for the time, server, port and
    // interval, the letter one for the password.
    numeric_ = new Keypad(Keypad::Kind::Numeric, this);
    letters_ = new Keypad(Keypad::Kind::LettersAndDigits, this);

    auto* grid = new QGridLayout(this);
    shutDownTime_ = valueBox(this);
    echoServer_ = valueBox(this);
    echoPort_ = valueBox(this);
    cycleTime_ = valueBox(this);
    echoPassword_ = valueBox(this, true);
    auto* shutDown = rowButton(QStringLiteral("自動關機時間"), this);
    auto* server = rowButton(QStringLiteral("ECHO Server"), this);
    auto* port = rowButton(QStringLiteral("ECHO Port"), this);
    auto* cycle = rowButton(QStringLiteral("連線檢查間隔"), this);
    auto* password = rowButton(QStringLiteral("連線密碼"), this);
    auto* leave = rowButton(QStringLiteral("離開"), this);
    int row = 0;
    // Each row puts a caption button in column 0 and its value box in column 1, in this
    // top-to-bottom order.
    for (auto [b, box] : {std::pair{shutDown, shutDownTime_},
                          {server, echoServer_},
                          {port, echoPort_},
                          {cycle, cycleTime_},
                          {password, echoPassword_}}) {
        grid->addWidget(b, row, 0);
        grid->addWidget(box, row++, 1);
    }
    grid->addWidget(leave, row++, 1, Qt::AlignRight);
    status_ = new QLabel(this);
    status_->setFrameShape(QFrame::Panel);
    status_->setFrameShadow(QFrame::Sunken);
    grid->addWidget(status_, row, 0, 1, 2);
    // Fixed at the laid-out size, so the dialog cannot be resized.
    setFixedSize(sizeHint());

    connect(shutDown, &QPushButton::clicked, this, &SettingsDialog::askShutDownTime);
    // The button is captured so that its caption becomes the keypad prompt.
    connect(server, &QPushButton::clicked, this,
            [this, server] { askIniValue(server, echoServer_, QStringLiteral("ServerIP")); });
    connect(port, &QPushButton::clicked, this,
            [this, port] { askIniValue(port, echoPort_, QStringLiteral("PortNo")); });
    connect(cycle, &QPushButton::clicked, this,
            [this, cycle] { askIniValue(cycle, cycleTime_, QStringLiteral("CycleTime")); });
    connect(password, &QPushButton::clicked, this, &SettingsDialog::askEchoPassword);
    connect(leave, &QPushButton::clicked, this, &SettingsDialog::accept);
    // finished fires for accept and for reject alike, so closing from the title bar also emits
    // closed().
    connect(this, &QDialog::finished, this, &SettingsDialog::closed);
}

void SettingsDialog::showForm() {
    const QString ini = processSettings().IniFile;
    const QString echo = QStringLiteral("ECHO");
    shutDownTime_->setText(
        GetUserSetting(QStringLiteral("ZORBINE"), settingsSection(), QStringLiteral("ShutDownTime")));
    echoServer_->setText(ReadIni(ini, echo, QStringLiteral("ServerIP")));
    const QString port = ReadIni(ini, echo, QStringLiteral("PortNo"));
    // A missing or empty PortNo shows 1777, and that shown value is not written back unless the
    // operator enters one.
    echoPort_->setText(port.isEmpty() ? QStringLiteral("1777") : port);
    cycleTime_->setText(ReadIni(ini, echo, QStringLiteral("CycleTime")));
    echoPassword_->setText(ReadIni(ini, echo, QStringLiteral("Password")));
    status_->clear();
    // Centred, a quarter inch above the middle of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Example at 96 dpi: 96 * 375 / 1440 = 25, so the dialog's centre sits 25 pixels above the
        // centre of the available area.
        move(area.center().x() - width() / 2, area.center().y() - logicalDpiY() * 375 / 1440 - height() / 2);
    }
    // open() shows the dialog window-modal and returns at once; answers arrive later through
    // keypad signals.
    open();
}

QString SettingsDialog::shutDownTimeText() const {
    return shutDownTime_->text();
}
QString SettingsDialog::echoServerText() const {
    return echoServer_->text();
}
QString SettingsDialog::echoPortText() const {
    return echoPort_->text();
}
QString SettingsDialog::cycleTimeText() const {
    return cycleTime_->text();
}
QString SettingsDialog::statusText() const {
    return status_->text();
}

QPushButton* SettingsDialog::button(const QString& caption) const {
    // Only direct children are searched, so buttons inside the keypads never match; the first
    // button with exactly this caption wins, else null.
    for (QPushButton* b : findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (b->text() == caption) return b;
    return nullptr;
}

void SettingsDialog::ask(Keypad* keypad, std::function<void(const QString&)> onEntered) {
    // Dropping the earlier connection means only the latest request gets the next answer, so a
    // keypad opened for the port cannot fill the server box.
    disconnect(pending_);
    pending_ = connect(keypad, &Keypad::entered, this, [this, onEntered](const QString& text) {
        // Disconnected before the handler runs, so each request takes at most one answer.
        disconnect(pending_);
        onEntered(text);
    });
}

void SettingsDialog::showStatus(const QString& text) {
    status_->setText(text);
}

void SettingsDialog::saveIni(const QString& key, const QString& value) {
    // The operator must know when a setting did not reach the file.
    if (!WriteIni(processSettings().IniFile, QStringLiteral("ECHO"), key, value))
        LoudError(QStringLiteral("fmSetParam_SaveIni"),
                  OpError{ErrNo::FileAccess, QStringLiteral("無法寫入設定檔: ") + processSettings().IniFile});
}

void SettingsDialog::askShutDownTime() {
    ask(numeric_, [this](const QString& typed) {
        QString time = typed;
        if (time.isEmpty()) {
            // An empty entry means no automatic shutdown.
            shutDownTime_->clear();
        } else {
            QString message;
            // On a refused time only the status line changes; the box and the saved setting keep
            // their previous value.
            if (!CheckTime(time, message, false)) {
                showStatus(message);
                return;
            }
            shutDownTime_->setText(time);
        }
        // Reached for both an empty entry and an accepted time, so clearing saves an empty value.
        if (!SaveUserSetting(QStringLiteral("ZORBINE"), settingsSection(), QStringLiteral("ShutDownTime"),
                             time))
            LoudError(QStringLiteral("fmSetParam_cmdShutDowm_Click"),
                      OpError{ErrNo::FileAccess,
                              QStringLiteral("無法儲存使用者設定: ") + UserSettings::defaultPath()});
    });
    numeric_->showInput(QStringLiteral("關機時間(四碼數字)"));
}

void SettingsDialog::askIniValue(QPushButton* button, QLineEdit* box, const QString& key) {
    ask(numeric_, [this, box, key](const QString& typed) {
        // No check is made here: any typed text, empty included, is shown and saved under the key.
        box->setText(typed);
        saveIni(key, typed);
    });
    // The row's caption is the prompt, and the box's current text is offered as the starting
    // value.
    numeric_->showInput(button->text(), box->text());
}

void SettingsDialog::askEchoPassword() {
    ask(letters_, [this](const QString& typed) {
        // An empty entry leaves the password as it was rather than clearing it.
        if (typed.isEmpty()) return;
        const QString refusal = passwordRefusal(typed);
        if (!refusal.isEmpty()) {
            showStatus(refusal);
            return;
        }
        echoPassword_->setText(typed);
        saveIni(QStringLiteral("Password"), typed);
    });
    letters_->enterPassword();
}

} // namespace tcpsrv
