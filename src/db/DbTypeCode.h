#pragma once

#include <QMetaType>

namespace tcpsrv {

// The data-type codes terminals and file formats know a column by (the
// common data-access enumeration of the Windows programs).
namespace DbTypeCode {
constexpr int SmallInt = 2;
constexpr int Integer = 3;
constexpr int Single = 4;
constexpr int Double = 5;
constexpr int Currency = 6;
constexpr int Date = 7;
constexpr int BStr = 8;
constexpr int Boolean = 11;
constexpr int Decimal = 14;
constexpr int TinyInt = 16;
constexpr int BigInt = 20;
constexpr int Binary = 128;
constexpr int Char = 129;
constexpr int WChar = 130;
constexpr int Numeric = 131;
constexpr int DBDate = 133;
constexpr int DBTime = 134;
constexpr int DBTimeStamp = 135;
constexpr int VarChar = 200;
constexpr int LongVarChar = 201;
constexpr int VarWChar = 202;
constexpr int LongVarWChar = 203;
constexpr int VarBinary = 204;
constexpr int LongVarBinary = 205;

bool isDate(int code);   // 7, 133, 134, 135
bool isText(int code);   // 8, 129, 130, 200 to 203
bool isNumber(int code); // the integer, decimal and floating codes

// The code for a value type Qt reports for a column.
int fromMetaType(QMetaType type);

// The code for a column type as a table declares it ("DATETIME",
// "NUMERIC(12,2)", "VARCHAR(20)"); 0 when the text names no known type.
int fromDeclaredType(const QString& declared);
} // namespace DbTypeCode

} // namespace tcpsrv
