#include "printing/PrintTest.h"

#include "printing/EscPos.h"
#include "printing/EscPosWriter.h"
#include "printing/RawPort.h"

#include <QStringList>

namespace tcpsrv {

bool printTestTicket(const QString& portName, QString* why) {
    RawPort port;
    if (!port.open(portName)) {
        *why = port.errorText();
        return false;
    }
    try {
        EscPosWriter out(port);
        out.jobStart();
        out.control(EscPos::sizeNormal());
        out.line(QStringLiteral("印表機測試 ") + portName.toUpper() + QStringLiteral(" -> ") +
                 rawPortTarget(portName));
        out.line(QStringLiteral("中文測試: 點單 出菜單 打包單 號碼單 服務費"));
        // Ten-column marks, then every column: 42 columns at normal size.
        out.line(QStringLiteral("         1         2         3         4  "));
        out.line(QStringLiteral("123456789012345678901234567890123456789012"));
        out.line(QStringLiteral("正常字 SizeNormal 12345"));
        out.control(EscPos::sizeWide());
        out.line(QStringLiteral("寬字 SizeWide 123"));
        out.control(EscPos::sizeBig());
        out.line(QStringLiteral("大字 SizeBig 123"));
        out.control(EscPos::sizeNormal());
        out.jobEnd(5);
        return true;
    } catch (const PortWriteFault& fault) {
        *why = fault.description;
        return false;
    }
}

int runPrintTestCommand(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    if (arguments.size() != 1 || !isRawPortName(arguments.first())) {
        err << "usage: tcpsrv [--home DIR] print-test PORT   (PORT is LPT1..LPT9 or COM1..COM9, mapped in "
               "INI [PORTS])\n";
        return 2;
    }
    const QString port = arguments.first().toUpper();
    QString why;
    if (!printTestTicket(port, &why)) {
        err << "print-test " << port << ": " << why << '\n';
        return 1;
    }
    out << "print-test " << port << ": test ticket sent to " << rawPortTarget(port) << '\n';
    return 0;
}

} // namespace tcpsrv
