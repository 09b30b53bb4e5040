#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tcpsrv {

// The on-screen keypads for the touch screen: digits ("數字輸入視窗") or
// letters and digits ("英文/數字輸入視窗"). Window-modal without a nested
// event loop: the answer comes through accepted(text) or rejected().
class Keypad : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Numeric, LettersAndDigits };

    explicit Keypad(Kind kind, QWidget* parent = nullptr);

    // ShowInput2: the heading as caption ("數字輸入視窗" when empty), the
    // display unmasked and filled with the default.
    void showInput(const QString& heading, const QString& defaultText = QString());
    // EnterPWD: no caption, the display masked with "*".
    void enterPassword(const QString& defaultText = QString());

    QString text() const;
    Kind kind() const { return kind_; }
    // The key with this caption ("7", "00", "清除", "確定", ...), for the tests.
    QPushButton* key(const QString& caption) const;

signals:
    void entered(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void append(const QString& text);
    void backspace();
    void clearDisplay();
    void confirm();
    void present(const QString& caption, const QString& defaultText, bool masked);

    Kind kind_;
    QLineEdit* display_;
    QLabel* status_;
    QPushButton* ok_;
};

} // namespace tcpsrv
