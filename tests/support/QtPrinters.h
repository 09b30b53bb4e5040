/*
 * GoogleTest picks these PrintTo overloads by argument type, so failed assertions show a QString
 * in quotes and a QByteArray as its size plus escaped text.
 */
#pragma once

// Readable failure messages for Qt strings and bytes in every test.
#include <QByteArray>
#include <QString>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << "bytes[" << b.size() << "] \"";
    for (char c : b) {
        const auto u = static_cast<unsigned char>(c);
        // A backslash is sent to the hex branch, so every backslash in the output starts an
        // escape.
        if (u >= 0x20 && u < 0x7F && u != '\\')
            *os << c;
        else if (c == '\r')
            *os << "\\r";
        else if (c == '\n')
            *os << "\\n";
        else {
            static const char* hex = "0123456789ABCDEF";
            *os << "\\x" << hex[u >> 4] << hex[u & 15];
        }
    }
    *os << '"';
}
