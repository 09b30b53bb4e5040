#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tcpsrv {

class Keypad;

// The settings dialog "系統設定": shutdown time and the echo-server link,
// each typed on a keypad and kept where the server reads it (per-user
// settings and the INI). Closing it emits closed() so the console has the
// service read them again.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr);

    // ShowForm: fills the boxes from the saved values and shows the dialog.
    void showForm();

    QString shutDownTimeText() const;
    QString echoServerText() const;
    QString echoPortText() const;
    QString cycleTimeText() const;
    QString statusText() const;
    QPushButton* button(const QString& caption) const;
    Keypad& numericKeypad() { return *numeric_; }
    Keypad& letterKeypad() { return *letters_; }

signals:
    void closed();

private:
    void askShutDownTime();
    void askIniValue(QPushButton* button, QLineEdit* box, const QString& key);
    void askEchoPassword();
    void saveIni(const QString& key, const QString& value);
    void showStatus(const QString& text);
    // One keypad answer at a time goes to the row that asked.
    void ask(Keypad* keypad, std::function<void(const QString&)> onEntered);

    QLineEdit* shutDownTime_;
    QLineEdit* echoServer_;
    QLineEdit* echoPort_;
    QLineEdit* cycleTime_;
    QLineEdit* echoPassword_;
    QLabel* status_;
    Keypad* numeric_;
    Keypad* letters_;
    QMetaObject::Connection pending_;
};

// The connection password rules of the console and the echo link: not
// empty and at most 8 characters. Empty text when acceptable, else the
// message for the status line (empty input is simply ignored: "").
QString passwordRefusal(const QString& password);

} // namespace tcpsrv
