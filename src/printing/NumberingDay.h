#pragma once

#include <QString>

namespace tcpsrv {

// The shared numbering day ("YYYYMMDD"): every order submission and return
// stores its business date here, and ticket and slip numbers run in it.
QString& sharedNumberingDay();

// The period a ticket or slip number is drawn for: the shared numbering
// day, or before any order was taken the business date of the start of
// service, else today.
QString numberingPeriod();

} // namespace tcpsrv
