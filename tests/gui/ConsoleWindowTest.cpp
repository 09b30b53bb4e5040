/*
 * Drives the console window and the settings dialog through their own buttons and keypads, and
 * checks what each entry leaves behind: the status line, the emitted signals, the INI file and the
 * per-user settings. Every keypad entry goes through type(), which clicks each named key and then
 * the OK key, so a key list is always submitted. Later tests cover the activity grid's limit and
 * CSV save, the exit question, a running ServiceThread that answers a TCP terminal while warnings
 * stay open, and the printed log, which is read back with pdftotext.
 */
#include "gui/ConsoleWindow.h"
#include "base/Ini.h"
#include "base/UserSettings.h"
#include "gui/ActivityPrint.h"
#include "gui/Keypad.h"
#include "gui/ServiceThread.h"
#include "gui/SettingsDialog.h"
#include "gui/WarningPanel.h"
#include "logs/ActivityLog.h"
#include "logs/LogHub.h"
#include "server/DemoHome.h"
#include "support/TestHome.h"
#include "text/Big5.h"

#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace tcpsrv;
using tcpsrv::test::ConsoleTestHome;
using tcpsrv::test::TestHome;

namespace {

// Presses the keys of a keypad in turn, then OK.
void type(Keypad& keypad, const QStringList& keys) {
    // Keys are looked up by their caption. A missing caption fails at that key, and the ASSERT
    // returns from this helper before OK is pressed.
    for (const QString& k : keys) {
        QPushButton* key = keypad.key(k);
        ASSERT_NE(key, nullptr) << k.toStdString();
        key->click();
    }
    // Pressing "確定" submits whatever was typed, so an empty key list submits an empty entry.
    keypad.key(QStringLiteral("確定"))->click();
}

class ConsoleWindowTest : public ConsoleTestHome {
protected:
    // Reads one key of the ECHO section from the process's INI file, which is where the settings
    // dialog stores the echo server's values.
    QString ini(const char* key) const {
        return ReadIni(processSettings().IniFile, QStringLiteral("ECHO"), QLatin1String(key));
    }
};

TEST_F(ConsoleWindowTest, ConnectionPasswordOfMoreThanEightCharactersIsRefused) {
    ConsoleWindow window(QStringLiteral("tcpsrv"));
    QSignalSpy requested(&window, &ConsoleWindow::passwordChangeRequested);
    // The password button opens a keypad of letters and digits. Every later click of the button
    // reopens the same keypad object.
    window.button(QStringLiteral("cmdSetPWD"))->click();
    Keypad& keypad = window.passwordKeypad();
    ASSERT_TRUE(keypad.isVisible());
    EXPECT_EQ(keypad.kind(), Keypad::Kind::LettersAndDigits);

    // Nine keys are one more than the eight-character limit, so the status line shows the refusal
    // and passwordChangeRequested is not emitted.
    type(keypad, {"A", "B", "C", "D", "1", "2", "3", "4", "5"});
    EXPECT_EQ(window.statusText(), QStringLiteral("密碼不可大於八碼"));
    EXPECT_TRUE(requested.isEmpty());

    window.button(QStringLiteral("cmdSetPWD"))->click();
    // Exactly eight characters are accepted, and the signal's first argument is the typed text.
    type(keypad, {"A", "B", "C", "D", "1", "2", "3", "4"});
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested[0][0].toString(), QStringLiteral("ABCD1234"));

    // An empty entry and a cancel change nothing.
    window.button(QStringLiteral("cmdSetPWD"))->click();
    // An empty entry presses only OK, and "離開" closes the keypad without submitting. Neither adds
    // a signal, so the count stays at 1.
    type(keypad, {});
    window.button(QStringLiteral("cmdSetPWD"))->click();
    keypad.key(QStringLiteral("離開"))->click();
    EXPECT_EQ(requested.size(), 1);
}

TEST_F(ConsoleWindowTest, ShutdownTimeThroughTheKeypad) {
    SettingsDialog dialog;
    dialog.showForm();
    // Returns "unset" when ShutDownTime was never written, so a refused entry can be told apart
    // from one that was cleared to an empty string.
    auto saved = [] {
        return GetUserSetting(QStringLiteral("ZORBINE"), settingsSection(), QStringLiteral("ShutDownTime"),
                              QStringLiteral("unset"));
    };
    // The cases run in order on one dialog, so each starts from the state the previous one left.
    // The three-digit entry is refused while box and setting still hold "07:30" from the case
    // before it, and the empty entry then clears both.
    const struct {
        QStringList keys;
        QString box;
        QString setting;
        QString status; // the refusal on the status line; empty: accepted
    } cases[] = {
        {{"2", "4", "6", "0"}, QString(), QStringLiteral("unset"), QStringLiteral("小時要在0-23之間")},
        {{"0", "7", "3", "0"}, QStringLiteral("07:30"), QStringLiteral("07:30"), QString()},
        {{"7", "3", "0"}, QStringLiteral("07:30"), QStringLiteral("07:30"), QStringLiteral("請輸入四碼數字")},
        {{}, QString(), QString(), QString()}, // empty: no automatic shutdown
    };
    for (const auto& c : cases) {
        dialog.button(QStringLiteral("自動關機時間"))->click();
        ASSERT_TRUE(dialog.numericKeypad().isVisible());
        // The keypad's title asks for four digits each time the button opens it.
        EXPECT_EQ(dialog.numericKeypad().windowTitle(), QStringLiteral("關機時間(四碼數字)"));
        type(dialog.numericKeypad(), c.keys);
        EXPECT_EQ(dialog.shutDownTimeText(), c.box) << c.keys.join(QString()).toStdString();
        EXPECT_EQ(saved(), c.setting) << c.keys.join(QString()).toStdString();
        // Only refusals are checked on the status line; an accepted case leaves it unchecked.
        if (!c.status.isEmpty()) {
            EXPECT_EQ(dialog.statusText(), c.status) << c.keys.join(QString()).toStdString();
        }
    }
}

TEST_F(ConsoleWindowTest, EchoSettingsAreWrittenToTheIniAndReloadedOnLeave) {
    // This CycleTime, written before the window exists, is what the dialog loads and the keypad
    // shows as its starting text.
    WriteIni(processSettings().IniFile, QStringLiteral("ECHO"), QStringLiteral("CycleTime"),
             QStringLiteral("60"));
    ConsoleWindow window(QStringLiteral("tcpsrv"));
    QSignalSpy changed(&window, &ConsoleWindow::settingsChanged);
    window.button(QStringLiteral("cmdAppSetting"))->click();
    SettingsDialog& dialog = window.settingsDialog();
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.echoPortText(), QStringLiteral("1777")); // an empty port shows its default

    dialog.button(QStringLiteral("連線檢查間隔"))->click();
    EXPECT_EQ(dialog.numericKeypad().text(), QStringLiteral("60")); // the box's text is the default
    // The clear key empties the prefilled 60 first, so the submitted entry is only the digits
    // typed after it.
    dialog.numericKeypad().key(QStringLiteral("清除"))->click();
    type(dialog.numericKeypad(), {"1", "2", "0"});
    dialog.button(QStringLiteral("ECHO Server"))->click();
    dialog.numericKeypad().key(QStringLiteral("清除"))->click();
    // The echo server's address is typed key by key on the numeric keypad, dots included.
    type(dialog.numericKeypad(), {"1", "0", ".", "0", ".", "0", ".", "7"});
    dialog.button(QStringLiteral("連線密碼"))->click();
    // Nine characters are refused here too. The second attempt, four letters, is accepted.
    type(dialog.letterKeypad(), {"1", "2", "3", "4", "5", "6", "7", "8", "9"});
    EXPECT_EQ(dialog.statusText(), QStringLiteral("密碼不可大於八碼"));
    dialog.button(QStringLiteral("連線密碼"))->click();
    type(dialog.letterKeypad(), {"E", "C", "H", "O"});

    // Each accepted entry is already in the INI while the dialog is still open, but
    // settingsChanged is emitted only once, when the leave button is pressed.
    EXPECT_EQ(ini("CycleTime"), QStringLiteral("120"));
    EXPECT_EQ(ini("ServerIP"), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(ini("Password"), QStringLiteral("ECHO"));
    EXPECT_TRUE(changed.isEmpty());
    dialog.button(QStringLiteral("離開"))->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(ConsoleWindowTest, GridKeepsAThousandEntriesAndSavesThemAsCsv) {
    ConsoleWindow window(QStringLiteral("tcpsrv"));
    const QDateTime when(QDate(2024, 1, 5), QTime(14, 5, 9));
    for (int i = 1; i <= 1000; ++i)
        window.addActivity(when, QStringLiteral("START"), QStringLiteral("entry %1").arg(i));
    // A thousand entries fit. The next entry empties the grid and becomes its only row.
    EXPECT_EQ(window.activity().rowCount(), 1000);
    // The message holds a comma and double quotes so that the CSV quoting is exercised.
    window.addActivity(when, QStringLiteral("127.0.0.1(1)"), QStringLiteral("接受連線, \"第一\""));
    ASSERT_EQ(window.activity().rowCount(), 1);

    ASSERT_TRUE(window.saveActivity(path(QStringLiteral("tcpsrvLog.txt"))));
    // The saved file is Big5 and is decoded back before it is checked.
    const QString saved = fromBig5(readBytes(QStringLiteral("tcpsrvLog.txt")));
    const QStringList lines = saved.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3); // header, the entry, the empty rest after the last CR LF
    EXPECT_EQ(lines[0], ActivityLog::headerTexts().join(QLatin1Char(',')));
    // A field with a comma is wrapped in quotes and each inner quote is doubled, so 接受連線, "第一" is
    // saved as "接受連線, ""第一""".
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",127.0.0.1(1),\"接受連線, \"\"第一\"\"\"")))
        << lines[1].toStdString();

    // The clear button empties the grid.
    window.button(QStringLiteral("cmdClear"))->click();
    EXPECT_EQ(window.activity().rowCount(), 0);
}

TEST_F(ConsoleWindowTest, ExitAsksOnlyWhenClientsAreConnected) {
    ConsoleWindow window(QStringLiteral("tcpsrv"));
    QSignalSpy exit(&window, &ConsoleWindow::exitRequested);
    // With no connections the exit button emits exitRequested at once, without a question.
    window.button(QStringLiteral("cmdExit"))->click();
    EXPECT_EQ(exit.size(), 1);

    window.setConnections(2);
    // With two connections a box named exitQuestion shows the count. No leaves the exit count at
    // 1, and Yes raises it to 2; the box is looked up again after each click.
    window.button(QStringLiteral("cmdExit"))->click();
    auto* question = window.findChild<QMessageBox*>(QStringLiteral("exitQuestion"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), QStringLiteral("尚有2位使用者連線至資料庫，是否要結束程式?"));
    question->button(QMessageBox::No)->click();
    EXPECT_EQ(exit.size(), 1);

    window.button(QStringLiteral("cmdExit"))->click();
    question = window.findChild<QMessageBox*>(QStringLiteral("exitQuestion"));
    ASSERT_NE(question, nullptr);
    question->button(QMessageBox::Yes)->click();
    EXPECT_EQ(exit.size(), 2);
}

// The whole console over a running service on its own thread: a loud entry
// shows in the warning window while a terminal is served as usual.
TEST_F(ConsoleWindowTest, ALoudEntryNeverHoldsUpAProtocolRequest) {
    QString why;
    // Fills the test folder with what the service needs to start, and prints the reason when that
    // fails.
    ASSERT_TRUE(createDemoHome(folder(), &why)) << why.toStdString();
    // A free port is found by listening on port 0 and closing again. It is then written as PORTNO
    // in the PARAM section of tcpsrv.INI for the service to listen on.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    WriteIni(path(QStringLiteral("tcpsrv.INI")), QStringLiteral("PARAM"), QStringLiteral("PORTNO"),
             QString::number(port));

    ConsoleWindow window(QStringLiteral("tcpsrv"));
    QSignalSpy running(&window, &ConsoleWindow::startRequested);
    {
        // The service lives in this inner block, so it is destroyed before the window it reports
        // to.
        ServiceThread service;
        ServerHost::Options options{folder(), QStringLiteral("tcpsrv"), QString(), 0, false};
        ASSERT_TRUE(service.startUp(options, &window));
        // The stop button becoming visible is what shows that the service has started.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window.button(QStringLiteral("cmdStop"))->isVisibleTo(&window); }, 5000));

        LogHub::instance().publishLoudError(QStringLiteral("印表機無回應"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.warnings().isVisible(); }, 3000));
        EXPECT_EQ(window.warnings().messages(), QStringList{QStringLiteral("印表機無回應")});
        // The second loud error joins the first in the same warning window's list.
        LogHub::instance().publishLoudError(QStringLiteral("第二個"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.warnings().messages().size() == 2; }, 3000));

        // The warnings stay open, unanswered, while a terminal logs in and is answered.
        QTcpSocket terminal;
        terminal.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(terminal.waitForConnected(3000));
        // Both messages go in one write, each ending in byte 0x03, so the service has to split the
        // stream itself.
        terminal.write(toBig5(QStringLiteral("QV35TCPCNT009416\x03QV35ECHOSV00\x03")));
        QByteArray got;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                got += terminal.readAll();
                return got.count('\x03') >= 2;
            },
            3000));
        // The two replies arrive in the order of the requests.
        EXPECT_TRUE(got.startsWith("QV35TCPCNT00000000\x03QV35ECHOSV00000000127.0.0.1\x03"));
        // The warnings were never answered and stay visible through the whole exchange, yet the
        // terminal was still served.
        EXPECT_TRUE(window.warnings().isVisible());
        // The connection is also recorded in the activity grid.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.activity().rowCount() > 0; }, 3000));
    }
}

TEST_F(ConsoleWindowTest, PrintedLogCarriesItsPageDecorations) {
    // The customer name must appear on every printed page.
    processSettings().CustName = QStringLiteral("好吃小館");
    QList<ActivityLog::Entry> rows;
    // 150 rows at a fixed time, enough to force at least two pages.
    for (int i = 1; i <= 150; ++i)
        rows.append({QDateTime(QDate(2024, 1, 5), QTime(14, 5, 9)), QStringLiteral("START"),
                     QStringLiteral("第%1筆").arg(i)});
    QPrinter printer(QPrinter::HighResolution);
    // PDF output lets the printed text be read back as text.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path(QStringLiteral("log.pdf")));
    const int pages = printActivity(printer, rows, QStringLiteral("tcpsrv"));
    ASSERT_GE(pages, 2);

    QProcess text;
    // pdftotext with -layout writes the text to standard output ("-") and puts a form feed between
    // pages; the test needs the tool installed.
    text.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-layout"), path(QStringLiteral("log.pdf")), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString pdf = QString::fromUtf8(text.readAllStandardOutput());
    // Splitting on form feeds and skipping empty parts gives one text per page, and that count
    // must match the page count that printActivity returned.
    const QStringList pageTexts = pdf.split(QChar(u'\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pageTexts.size(), pages);
    for (int p = 0; p < pages; ++p) {
        const QString& t = pageTexts[p];
        EXPECT_TRUE(t.contains(QStringLiteral("好吃小館"))) << p;
        EXPECT_TRUE(t.contains(QStringLiteral("LOG列印"))) << p;
        EXPECT_TRUE(t.contains(QStringLiteral("列印時間:"))) << p;
        EXPECT_TRUE(t.contains(QStringLiteral("程式編號:tcpsrv"))) << p;
        // The page number is printed as current/total and counted from 1.
        EXPECT_TRUE(t.contains(QStringLiteral("頁次:%1/%2").arg(p + 1).arg(pages))) << p;
    }
    // Every row once, in order, across the pages.
    qsizetype at = 0;
    for (int i = 1; i <= 150; ++i) {
        // Each search starts at the previous match, so a row that is missing or out of order makes
        // indexOf return -1, which is below at and fails the test.
        const qsizetype found = pdf.indexOf(QStringLiteral("第%1筆").arg(i), at);
        ASSERT_GE(found, at) << i;
        at = found;
    }
}

} // namespace
