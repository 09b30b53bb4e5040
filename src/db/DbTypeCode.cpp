/*
 * Sorts the integer column type codes into date, text and number groups, and turns a Qt value type
 * or a declared column type text into one of those codes. The result reader tries fromDeclaredType
 * first and uses fromMetaType only when it gives 0.
 */
#include "db/DbTypeCode.h"

#include <QString>

namespace tcpsrv::DbTypeCode {

bool isDate(int code) {
    return code == Date || code == DBDate || code == DBTime || code == DBTimeStamp;
}

bool isText(int code) {
    // The range covers VarChar through LongVarWChar (200 to 203), so VarBinary (204) is not text.
    return code == BStr || code == Char || code == WChar || (code >= VarChar && code <= LongVarWChar);
}

bool isNumber(int code) {
    switch (code) {
    case SmallInt:
    case Integer:
    case Single:
    case Double:
    case Currency:
    case Decimal:
    case TinyInt:
    case 17:
    case 18:
    case 19:
    case BigInt:
    case 21:
    case Numeric:
        return true;
    default:
        return false;
    }
}

int fromMetaType(QMetaType type) {
    switch (type.id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
        return SmallInt;
    case QMetaType::Int:
    case QMetaType::UInt:
        return Integer;
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return BigInt;
    case QMetaType::Float:
        return Single;
    case QMetaType::Double:
        return Double;
    case QMetaType::Bool:
        return Boolean;
    case QMetaType::QDate:
        return DBDate;
    case QMetaType::QTime:
        return DBTime;
    case QMetaType::QDateTime:
        return DBTimeStamp;
    case QMetaType::QByteArray:
        return LongVarBinary;
    default:
        // Any type not listed above, QString included, is treated as wide text.
        return VarWChar;
    }
}

int fromDeclaredType(const QString& declared) {
    const QString t = declared.trimmed().toUpper();
    if (t.isEmpty()) return 0;
    // Date and time are tested first, so "DATETIME" and "TIMESTAMP" never reach the later tests.
    if (t.contains(u"DATE") || t.contains(u"TIME")) return DBTimeStamp;
    if (t.contains(u"CHAR") || t.contains(u"TEXT") || t.contains(u"CLOB")) return VarWChar;
    if (t.startsWith(u"BIGINT")) return BigInt;
    if (t.startsWith(u"SMALLINT")) return SmallInt;
    if (t.startsWith(u"TINYINT")) return TinyInt;
    // The BIGINT, SMALLINT and TINYINT prefixes must come before this test, because any text
    // containing INT lands here; "MEDIUMINT" gives Integer.
    if (t.contains(u"INT")) return Integer;
    if (t.startsWith(u"NUMERIC") || t.startsWith(u"DECIMAL") || t.startsWith(u"MONEY")) return Numeric;
    if (t.contains(u"REAL") || t.contains(u"FLOA") || t.contains(u"DOUB")) return Double;
    if (t.startsWith(u"BOOL") || t == u"BIT") return Boolean;
    if (t.contains(u"BLOB") || t.contains(u"BINARY")) return LongVarBinary;
    return 0;
}

} // namespace tcpsrv::DbTypeCode
