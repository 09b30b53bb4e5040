/*
 * Shows a touch keypad dialog that builds a text in a read-only display from its own keys or the
 * physical keyboard, and sends it out through entered when confirmed. The key set depends on the
 * kind given at construction. showInput and enterPassword both go through present, which resets
 * the display, places the dialog and opens it window-modal without blocking.
 */
#include "gui/Keypad.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tcpsrv {

namespace {

// Large enough for a finger.
constexpr int kKeySize = 64;

// With autoDefault off, a focused key does not take Return, so Return reaches keyPressEvent and
// confirms.
QPushButton* makeKey(const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setMinimumSize(kKeySize, kKeySize);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoDefault(false);
    QFont f = b->font();
    f.setPointSize(f.pointSize() + 4);
    b->setFont(f);
    return b;
}

} // namespace

Keypad::Keypad(Kind kind, QWidget* parent) : QDialog(parent), kind_(kind) {
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    display_ = new QLineEdit(this);
    display_->setReadOnly(true);
    QFont big = display_->font();
    big.setPointSize(big.pointSize() + 6);
    display_->setFont(big);
    display_->setMinimumHeight(kKeySize);
    layout->addWidget(display_);

    auto* grid = new QGridLayout;
    int row = 0;
    int column = 0;
    // Wraps to a new row once a row holds the given number of keys. In letters mode the 26 letters
    // and "-" fill rows 0 to 2 at 9 a row. The digits then put 7 through 3 on row 3 and "0", "00"
    // on row 4. Numeric mode gives four rows of three, ending "0", "00", ".".
    auto place = [&](QPushButton* b, int columns) {
        if (column >= columns) {
            column = 0;
            ++row;
        }
        grid->addWidget(b, row, column++);
    };
    if (kind_ == Kind::LettersAndDigits) {
        for (char c = 'A'; c <= 'Z'; ++c) {
            auto* b = makeKey(QString(QLatin1Char(c)), this);
            connect(b, &QPushButton::clicked, this, [this, c] { append(QString(QLatin1Char(c))); });
            place(b, 9);
        }
        auto* dash = makeKey(QStringLiteral("-"), this);
        connect(dash, &QPushButton::clicked, this, [this] { append(QStringLiteral("-")); });
        place(dash, 9);
        ++row;
        column = 0;
    }
    const int digitColumns = kind_ == Kind::Numeric ? 3 : 9;
    for (const char* caption : {"7", "8", "9", "4", "5", "6", "1", "2", "3", "0", "00"}) {
        auto* b = makeKey(QLatin1String(caption), this);
        const QString text = QLatin1String(caption);
        connect(b, &QPushButton::clicked, this, [this, text] {
            append(text);
            ok_->setFocus(); // a digit moves the focus to OK, as on the old keypad
        });
        place(b, digitColumns);
    }
    if (kind_ == Kind::Numeric) {
        auto* point = makeKey(QStringLiteral("."), this);
        connect(point, &QPushButton::clicked, this, [this] { append(QStringLiteral(".")); });
        place(point, digitColumns);
    }
    auto* actions = new QGridLayout;
    auto* clearKey = makeKey(QStringLiteral("清除"), this);
    auto* back = makeKey(QStringLiteral("←"), this);
    auto* leave = makeKey(QStringLiteral("離開"), this);
    ok_ = makeKey(QStringLiteral("確定"), this);
    connect(clearKey, &QPushButton::clicked, this, &Keypad::clearDisplay);
    connect(back, &QPushButton::clicked, this, &Keypad::backspace);
    connect(leave, &QPushButton::clicked, this, &Keypad::reject);
    connect(ok_, &QPushButton::clicked, this, &Keypad::confirm);
    actions->addWidget(clearKey, 0, 0);
    actions->addWidget(back, 0, 1);
    actions->addWidget(leave, 0, 2);
    actions->addWidget(ok_, 0, 3);
    layout->addLayout(grid);
    layout->addLayout(actions);

    status_ = new QLabel(
        kind_ == Kind::Numeric ? QStringLiteral("數字輸入視窗") : QStringLiteral("英文/數字輸入視窗"), this);
    status_->setFrameShape(QFrame::Panel);
    status_->setFrameShadow(QFrame::Sunken);
    layout->addWidget(status_);
}

QString Keypad::text() const {
    return display_->text();
}

// Returns the first push button whose caption matches, or null; the action keys are found the same
// way.
QPushButton* Keypad::key(const QString& caption) const {
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == caption) return b;
    return nullptr;
}

void Keypad::showInput(const QString& heading, const QString& defaultText) {
    present(heading.isEmpty() ? QStringLiteral("數字輸入視窗") : heading, defaultText, false);
}

void Keypad::enterPassword(const QString& defaultText) {
    present(QString(), defaultText, true);
}

// adjustSize runs before move so width() and height() are final. The lift is logicalDpiY() * 375 /
// 1440 pixels, which is 25 at 96 dpi. With no primary screen the position is left as it was.
void Keypad::present(const QString& caption, const QString& defaultText, bool masked) {
    setWindowTitle(caption);
    status_->setText(QStringLiteral("請輸入數字.."));
    display_->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    display_->setText(defaultText);
    adjustSize();
    // Bottom-right corner of the screen, a quarter inch above its edge.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.right() - width(), area.bottom() - height() - logicalDpiY() * 375 / 1440);
    }
    QDialog::open();
}

void Keypad::append(const QString& text) {
    display_->setText(display_->text() + text);
}

void Keypad::backspace() {
    QString t = display_->text();
    // Chopping an empty text leaves it empty.
    t.chop(1);
    display_->setText(t);
}

void Keypad::clearDisplay() {
    display_->clear();
}

// The text is read before accept() hides the dialog. The display is not cleared, since present
// sets it again on the next opening.
void Keypad::confirm() {
    const QString t = display_->text();
    accept();
    emit entered(t);
}

// Editing keys are handled first. Keys that fall through are never passed to
// QDialog::keyPressEvent, so unmatched keys are ignored.
void Keypad::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const QString typed = event->text();
    switch (key) {
    case Qt::Key_Backspace:
        backspace();
        return;
    case Qt::Key_Delete:
        clearDisplay();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        confirm();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        break;
    }
    // Only one-character texts are typed in; keys with no text or longer text are dropped.
    if (typed.size() != 1) return;
    const QChar c = typed[0];
    if (kind_ == Kind::Numeric) {
        if (c.isDigit() || c == u'.') append(typed);
        return;
    }
    // Codes 48 to 63 (digits and ":;<=>?") and letters, small ones as capitals;
    // the numeric pad's decimal key empties the display.
    if (c == u'.' && (event->modifiers() & Qt::KeypadModifier)) {
        clearDisplay();
        return;
    }
    // In letters mode a typed "-" (45) or "." (46) lies outside 48 to 63 and is not added, while
    // "b" is added as "B".
    if ((c.unicode() >= 48 && c.unicode() <= 63) || (c >= u'A' && c <= u'Z'))
        append(typed);
    else if (c >= u'a' && c <= u'z')
        append(typed.toUpper());
}

} // namespace tcpsrv
