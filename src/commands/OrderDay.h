#pragma once

#include <QDate>

namespace tcpsrv {

class DbConnection;
struct BusinessDay;

// The business date of an order or a return: the shop parameter "OPDATE"
// when it holds a date, else today. Its "YYYYMMDD" form becomes the shared
// numbering day the tickets and slips are numbered in.
QDate settleBusinessDate(DbConnection& db, BusinessDay& day);

} // namespace tcpsrv
