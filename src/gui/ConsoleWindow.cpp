/*
 * Builds and drives the operator console: a header, the listening details, the control buttons,
 * the activity grid and a status line. It shows only what its slots are given and reports operator
 * actions through signals. The keypad, file chooser, print preview and exit question all open
 * without a nested event loop and answer through callbacks. Where a system tray exists, the window
 * hides behind its icon when minimised, and closing it only asks to exit.
 */
#include "gui/ConsoleWindow.h"

#include "base/ProcessSettings.h"
#include "gui/ActivityPrint.h"
#include "gui/Keypad.h"
#include "gui/SettingsDialog.h"
#include "gui/WarningPanel.h"
#include "logs/ActivityLog.h"
#include "text/Big5.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace tcpsrv {

namespace {

// A sunken panel label, used for every read-only field on the console.
QLabel* panel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    return l;
}

// The object name is what button() searches for.
QPushButton* bigButton(const QString& objectName, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setMinimumSize(110, 44);
    return b;
}

} // namespace

// The model, keypad, warning panel and flash timer exist before buildWindow, which gives activity_
// to the grid. The timeout lambda reads status_, which is created later, but it cannot fire before
// showStatus starts the timer.
ConsoleWindow::ConsoleWindow(const QString& prog, QWidget* parent) : QWidget(parent), prog_(prog) {
    activity_ = new ActivityLog(this);
    passwordKeypad_ = new Keypad(Keypad::Kind::LettersAndDigits, this);
    warnings_ = new WarningPanel(this);
    flash_ = new QTimer(this);
    flash_->setSingleShot(true);
    connect(flash_, &QTimer::timeout, this, [this] { status_->setStyleSheet(QString()); });
    // An empty entry is dropped. A password that passwordRefusal refuses shows the refusal with
    // two beeps and is not sent on.
    connect(passwordKeypad_, &Keypad::entered, this, [this](const QString& typed) {
        if (typed.isEmpty()) return;
        const QString refusal = passwordRefusal(typed);
        if (!refusal.isEmpty()) {
            showStatus(refusal, 2);
            return;
        }
        emit passwordChangeRequested(typed);
    });
    buildWindow();

    // Without a tray, tray_ stays null; showAtStartUp, changeEvent and the destructor all check
    // for that.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        tray_->setToolTip(QStringLiteral("TCP通訊服務"));
        // Only a plain click (Trigger) restores and raises the window; other activation reasons
        // are ignored.
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason != QSystemTrayIcon::Trigger) return;
            showNormal();
            activateWindow();
            raise();
        });
        tray_->show();
    }
}

ConsoleWindow::~ConsoleWindow() {
    if (tray_) tray_->hide();
}

void ConsoleWindow::buildWindow() {
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    auto* layout = new QVBoxLayout(this);

    auto* header = new QHBoxLayout;
    const char* headTexts[] = {"TCPSrv", "通訊服務", ""};
    for (int i = 0; i < 3; ++i) {
        // Heads 0 and 1 are bold and 6 points above the default size; head 2, later filled with
        // HeadDate, is plain and 2 points larger. The middle head gets twice the stretch of the
        // others.
        head_[i] = panel(QString::fromUtf8(headTexts[i]), this);
        QFont f = head_[i]->font();
        f.setPointSize(f.pointSize() + (i == 2 ? 2 : 6));
        f.setBold(i < 2);
        head_[i]->setFont(f);
        header->addWidget(head_[i], i == 1 ? 2 : 1);
    }
    head_[1]->installEventFilter(this); // a click paints it in the button colour
    layout->addLayout(header);

    auto* frame = new QGroupBox(this);
    auto* frameGrid = new QGridLayout(frame);
    hostIp_ = panel(QString(), frame);
    portNo_ = panel(QString(), frame);
    maxClients_ = panel(QString(), frame);
    // Starts at "0" to agree with connections_ before the first setConnections.
    connectionsLabel_ = panel(QStringLiteral("0"), frame);
    frameGrid->addWidget(new QLabel(QStringLiteral("Host IP:"), frame), 0, 0);
    frameGrid->addWidget(hostIp_, 0, 1);
    frameGrid->addWidget(new QLabel(QStringLiteral("通訊Port No:"), frame), 0, 2);
    frameGrid->addWidget(portNo_, 0, 3);
    frameGrid->addWidget(new QLabel(QStringLiteral("最多連線數:"), frame), 1, 0);
    frameGrid->addWidget(maxClients_, 1, 1);
    frameGrid->addWidget(new QLabel(QStringLiteral("目前連線數:"), frame), 1, 2);
    frameGrid->addWidget(connectionsLabel_, 1, 3);
    layout->addWidget(frame);

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("連線密碼:"), this));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("txtPWD"));
    password_->setEchoMode(QLineEdit::Password);
    // Read-only and masked: the password changes only through the keypad and
    // passwordChangeRequested.
    password_->setReadOnly(true);
    password_->setMaximumWidth(120);
    controls->addWidget(password_);
    auto* setPassword = bigButton(QStringLiteral("cmdSetPWD"), QStringLiteral("設定密碼"), this);
    start_ = bigButton(QStringLiteral("cmdStart"), QStringLiteral("啟動服務"), this);
    stop_ = bigButton(QStringLiteral("cmdStop"), QStringLiteral("暫停服務"), this);
    // Start and stop share one place; setRunning shows exactly one of them.
    stop_->hide();
    auto* appSetting = bigButton(QStringLiteral("cmdAppSetting"), QStringLiteral("系統設定"), this);
    for (QPushButton* b : {setPassword, start_, stop_, appSetting})
        controls->addWidget(b);
    controls->addStretch();
    layout->addLayout(controls);

    auto* gridBar = new QHBoxLayout;
    debug_ = new QCheckBox(QStringLiteral("偵錯記錄模式"), this);
    debug_->setObjectName(QStringLiteral("chkDebug"));
    gridBar->addWidget(debug_);
    gridBar->addStretch();
    auto* save = bigButton(QStringLiteral("cmdSave"), QStringLiteral("存檔"), this);
    auto* clear = bigButton(QStringLiteral("cmdClear"), QStringLiteral("清除"), this);
    auto* print = bigButton(QStringLiteral("cmdPrint"), QStringLiteral("列印"), this);
    for (QPushButton* b : {save, clear, print})
        gridBar->addWidget(b);
    layout->addLayout(gridBar);

    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("fgLog"));
    grid_->setModel(activity_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid_->horizontalHeader()->setStretchLastSection(true);
    // Fixed widths for the time and kind columns; the message column takes the rest through the
    // stretched last section.
    grid_->setColumnWidth(0, 170);
    grid_->setColumnWidth(1, 150);
    layout->addWidget(grid_, 1);

    auto* statusBar = new QHBoxLayout;
    mode_ = panel(QString(), this);
    status_ = panel(QString(), this);
    status_->setObjectName(QStringLiteral("elaMsg"));
    status_->setAutoFillBackground(true);
    connectionState_ = panel(QStringLiteral("連線狀態"), this);
    auto* exit = bigButton(QStringLiteral("cmdExit"), QStringLiteral("&Z結束"), this);
    statusBar->addWidget(mode_);
    statusBar->addWidget(status_, 1);
    statusBar->addWidget(connectionState_);
    statusBar->addWidget(exit);
    layout->addLayout(statusBar);
    resize(820, 600);

    // Start, stop and debug go straight out as signals; password, save, print and exit go through
    // local slots first.
    connect(start_, &QPushButton::clicked, this, &ConsoleWindow::startRequested);
    connect(stop_, &QPushButton::clicked, this, &ConsoleWindow::stopRequested);
    connect(debug_, &QCheckBox::toggled, this, &ConsoleWindow::debugModeChanged);
    connect(setPassword, &QPushButton::clicked, this, &ConsoleWindow::askPassword);
    connect(appSetting, &QPushButton::clicked, this, [this] { settingsDialog().showForm(); });
    connect(clear, &QPushButton::clicked, this, [this] { activity_->clear(); });
    connect(save, &QPushButton::clicked, this, &ConsoleWindow::saveClicked);
    connect(print, &QPushButton::clicked, this, &ConsoleWindow::printClicked);
    connect(exit, &QPushButton::clicked, this, &ConsoleWindow::askExit);
}

// Created on the first call and parented to the window. Its closed signal is joined to
// settingsChanged only at creation, so the connection is never doubled.
SettingsDialog& ConsoleWindow::settingsDialog() {
    if (!settings_) {
        settings_ = new SettingsDialog(this);
        connect(settings_, &SettingsDialog::closed, this, &ConsoleWindow::settingsChanged);
    }
    return *settings_;
}

// Null when no push button has that object name.
QPushButton* ConsoleWindow::button(const QString& objectName) const {
    return findChild<QPushButton*>(objectName);
}

QString ConsoleWindow::statusText() const {
    return status_->text();
}

void ConsoleWindow::showAtStartUp() {
    if (tray_) {
        hide(); // only the tray icon remains
    } else {
        showMinimized();
    }
}

// Keeps a copy of the state. An empty caption falls back to the service heading, and an empty
// status label to "連線狀態".
void ConsoleWindow::showConsole(const ConsoleState& state) {
    state_ = state;
    head_[0]->setToolTip(state.HeadTitleTip);
    head_[1]->setText(state.HeadService);
    head_[1]->setToolTip(state.HeadServiceTip);
    head_[2]->setText(state.HeadDate);
    setWindowTitle(state.Caption.isEmpty() ? state.HeadService : state.Caption);
    hostIp_->setText(state.HostIP);
    portNo_->setText(state.ListenPort);
    maxClients_->setText(QString::number(state.MaxClients));
    password_->setText(state.ConnectionPassword);
    mode_->setText(state.Mode);
    connectionState_->setText(state.StatusLabel.isEmpty() ? QStringLiteral("連線狀態") : state.StatusLabel);
    connectionState_->setToolTip(state.StatusTip);
}

void ConsoleWindow::setRunning(bool running) {
    start_->setVisible(!running);
    stop_->setVisible(running);
}

// The stored count is what askExit checks before quitting.
void ConsoleWindow::setConnections(int connections) {
    connections_ = connections;
    connectionsLabel_->setText(QString::number(connections));
}

void ConsoleWindow::addActivity(const QDateTime& when, const QString& kind, const QString& message) {
    activity_->add(when, kind, message);
    grid_->scrollToBottom();
}

// The text is always replaced. Only non-empty text with beeps above zero gives the highlight
// colours for 200 ms, until the timer clears the style sheet. It also sounds the bell at most five
// times: beeps 2 gives two, beeps 9 gives five.
void ConsoleWindow::showStatus(const QString& text, int beeps) {
    status_->setText(text);
    if (text.isEmpty() || beeps <= 0) return;
    // The flash and the beeps never hold anything up.
    status_->setStyleSheet(
        QStringLiteral("background-color: palette(highlight); color: palette(highlighted-text);"));
    flash_->start(200);
    for (int i = 0; i < beeps && i < 5; ++i)
        QApplication::beep();
}

void ConsoleWindow::showLoudError(const QString& text) {
    warnings_->addWarning(text);
}

// A false result shows nothing.
void ConsoleWindow::onPasswordChanged(bool saved) {
    if (saved) showStatus(QStringLiteral("密碼設定完成"), 2);
}

void ConsoleWindow::askPassword() {
    passwordKeypad_->enterPassword();
}

// QSaveFile writes to a temporary file and replaces path only when commit succeeds, so a failed
// write leaves any earlier file in place. False means open or commit failed.
bool ConsoleWindow::saveActivity(const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(toBig5(activity_->toCsv()));
    return file.commit();
}

void ConsoleWindow::saveClicked() {
    // A non-blocking dialog, deleted on close, opening in processSettings().Folder with the name
    // prog_ + "Log.txt". A failed write goes to the warning panel.
    auto* dialog = new QFileDialog(this, QString(), processSettings().Folder, QString());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(prog_ + QStringLiteral("Log.txt"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (!saveActivity(path))
            showLoudError(QStringLiteral("cmdSave_Click: ") + QStringLiteral("無法寫入檔案: ") + path);
    });
    dialog->open();
}

void ConsoleWindow::printClicked() {
    auto* preview = new QPrintPreviewDialog(this);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setWindowTitle(QStringLiteral("報表預覽畫面"));
    // A copy: the grid goes on filling while the preview is open.
    const QList<ActivityLog::Entry> rows = activity_->entries();
    const QString prog = prog_;
    // The lambda holds the snapshot and the program id by value, so every repaint of the preview
    // prints the same rows.
    connect(preview, &QPrintPreviewDialog::paintRequested, this,
            [rows, prog](QPrinter* printer) { printActivity(*printer, rows, prog); });
    preview->open();
}

// Clears the status first. With no connections the exit is requested at once. Otherwise a
// non-blocking Yes/No box names the count (3 connections put 3 in the question), and only Yes
// emits exitRequested.
void ConsoleWindow::askExit() {
    showStatus(QString(), 0);
    if (connections_ <= 0) {
        emit exitRequested();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, windowTitle(),
                                QStringLiteral("尚有") + QString::number(connections_) +
                                    QStringLiteral("位使用者連線至資料庫，是否要結束程式?"),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("exitQuestion"));
    connect(box, &QMessageBox::finished, this, [this](int answer) {
        if (answer == QMessageBox::Yes) emit exitRequested();
    });
    box->open();
}

// A press gives the service heading the button background, which stays. The event still goes on to
// the base filter, so nothing is swallowed.
bool ConsoleWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == head_[1] && event->type() == QEvent::MouseButtonPress) {
        head_[1]->setAutoFillBackground(true);
        head_[1]->setBackgroundRole(QPalette::Button);
    }
    return QWidget::eventFilter(watched, event);
}

// With a tray, the hide is queued through a zero timer so it runs after this state change has been
// handled, not inside it. Without a tray the window stays minimised.
void ConsoleWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Minimised, the console hides itself behind its tray icon.
    if (event->type() == QEvent::WindowStateChange && tray_ && isMinimized())
        QTimer::singleShot(0, this, &QWidget::hide);
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
    // The close box asks like the exit button; the process ends when the
    // service has said goodbye to its clients, not here.
    event->ignore();
    askExit();
}

} // namespace tcpsrv
