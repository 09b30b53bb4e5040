#include "logs/ErrorLog.h"

#include "base/Clock.h"
#include "base/ProcessSettings.h"
#include "logs/LogHub.h"
#include "logs/LogRotation.h"
#include "logs/SecretMask.h"
#include "text/Big5.h"
#include "text/ControlChars.h"

namespace tcpsrv {

namespace {

const QString kEol = QStringLiteral("\r\n");

// Numbers are written with a sign position: a blank for zero and above.
QString signedNumber(int n) {
    return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n);
}

void appendRecord(const QString& label, const OpError& error) {
    LogHub::instance().publishErrorEntry(errorMessageText(label, error));
    const QString& file = processSettings().ErrFile;
    if (file.isEmpty()) return;
    // An entry that cannot be written is lost.
    LogRotation::appendEntry(file, errorRecordBytes(currentDateTime(), label, error));
}

} // namespace

QString errorMessageText(const QString& label, const OpError& error) {
    // The description often carries client text (a statement, a name): its
    // control characters are written out so the record keeps its six lines.
    return QStringLiteral("處理程序: (") + escapeControlCharacters(label) + QLatin1Char(')') + kEol +
           QStringLiteral("執行錯誤, 代碼: ") + signedNumber(error.number) + kEol + QStringLiteral("訊息: ") +
           kEol + QStringLiteral("     ") + escapeControlCharacters(maskSecrets(error.description)) + kEol +
           kEol;
}

QByteArray errorRecordBytes(const QDateTime& when, const QString& label, const OpError& error) {
    const QString first = QStringLiteral("**記錄時間 - ") +
                          when.toString(QStringLiteral("yy/MM/dd, HH:mm:ss")) + QLatin1Char(' ') + kEol;
    return toBig5(first + errorMessageText(label, error));
}

void QuietError(const QString& label, const OpError& error) {
    appendRecord(label, error);
}

void LoudError(const QString& label, const OpError& error) {
    appendRecord(label, error);
    LogHub::instance().publishLoudError(errorMessageText(label, error).trimmed());
}

void writeErrorEntry(const OpError& error, const QString& boundaryLabel) {
    const QString& label = error.label.isEmpty() ? boundaryLabel : error.label;
    if (error.loud)
        LoudError(label, error);
    else
        QuietError(label, error);
}

void writeErrorEntries(const OpErrors& errors, const QString& boundaryLabel) {
    for (const OpError& error : errors)
        writeErrorEntry(error, boundaryLabel);
}

} // namespace tcpsrv
