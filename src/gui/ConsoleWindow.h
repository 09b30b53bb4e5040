#pragma once

#include "protocol/ConsoleState.h"

#include <QDateTime>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSystemTrayIcon;
class QTableView;
class QTimer;

namespace tcpsrv {

class ActivityLog;
class Keypad;
class SettingsDialog;
class WarningPanel;

// The server console: what the running service is doing, and the operator's
// buttons. It only shows the state it is sent and asks for changes through
// its signals; nothing here waits for the service, nor the service for it.
class ConsoleWindow : public QWidget {
    Q_OBJECT
public:
    explicit ConsoleWindow(const QString& prog, QWidget* parent = nullptr);
    ~ConsoleWindow() override;

    // The state as start-up leaves it: minimised to the tray where there is
    // one, else minimised as a normal window.
    void showAtStartUp();

    ActivityLog& activity() { return *activity_; }
    WarningPanel& warnings() { return *warnings_; }
    SettingsDialog& settingsDialog();
    Keypad& passwordKeypad() { return *passwordKeypad_; }
    QString statusText() const;
    QPushButton* button(const QString& objectName) const;
    // Writes the grid as comma-separated text (code page 950, CR LF).
    bool saveActivity(const QString& path);

public slots:
    void showConsole(const tcpsrv::ConsoleState& state);
    void setRunning(bool running);
    void setConnections(int connections);
    void addActivity(const QDateTime& when, const QString& kind, const QString& message);
    void showStatus(const QString& text, int beeps);
    void showLoudError(const QString& text);
    void onPasswordChanged(bool saved);

signals:
    void startRequested();
    void stopRequested();
    void debugModeChanged(bool on);
    void passwordChangeRequested(const QString& password);
    void settingsChanged();
    // The operator confirmed the exit (or there was nobody to ask about).
    void exitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void askExit();
    void askPassword();
    void saveClicked();
    void printClicked();

    QString prog_;
    ConsoleState state_;
    int connections_ = 0;
    ActivityLog* activity_;
    QLabel* head_[3];
    QLabel* hostIp_;
    QLabel* portNo_;
    QLabel* maxClients_;
    QLabel* connectionsLabel_;
    QLineEdit* password_;
    QPushButton* start_;
    QPushButton* stop_;
    QCheckBox* debug_;
    QTableView* grid_;
    QLabel* mode_;
    QLabel* status_;
    QLabel* connectionState_;
    QTimer* flash_;
    QSystemTrayIcon* tray_ = nullptr;
    Keypad* passwordKeypad_;
    SettingsDialog* settings_ = nullptr;
    WarningPanel* warnings_;
};

} // namespace tcpsrv
