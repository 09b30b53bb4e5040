#pragma once

#include <QString>

namespace tcpsrv {

// A message the receipt printer would put in front of the operator ("port
// cannot be used", "cannot read the order data"). The service never waits
// for anyone: the text becomes the operation's error entry under its label
// and an entry of the activity grid.
void showPrinterMessage(const QString& label, const QString& text);

} // namespace tcpsrv
