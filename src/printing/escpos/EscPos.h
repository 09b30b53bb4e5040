#pragma once

#include <QByteArray>

namespace tcpsrv::EscPos {

// The ESC/POS commands the receipt printers are driven with. Nothing else
// is ever sent to them besides code page 950 text and CR LF.
QByteArray initialise();           // ESC @
QByteArray leftJustification();    // ESC a 0
QByteArray lineSpacing(int dots);  // ESC 3 n
QByteArray rightCharSpacing1();    // ESC SP 1
QByteArray chineseCharSpacing11(); // FS S 1 1
QByteArray feedLines(int lines);   // ESC d n
QByteArray cut();                  // ESC i, and the byte 01 that goes with it

// Print sizes: always the ESC ! and FS ! pair, the ESC sequence first.
QByteArray sizeNormal(); // ESC ! 0,  FS ! 0
QByteArray sizeWide();   // ESC ! 32, FS ! 4: 21 columns a line
QByteArray sizeBig();    // ESC ! 48, FS ! 12: double width and height

QByteArray lineEnd(); // CR LF

} // namespace tcpsrv::EscPos
