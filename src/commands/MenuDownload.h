#pragma once

#include <QString>

#include <functional>

namespace tcpsrv {

struct ReplyContext;

// The MenuItem filter for the kitchen printer types a pad loads
// (LoadKPType "K1,K2" gives " Where 1 = 1  And KPType IN ( 'K1','K2' )").
QString menuItemFilter(const QString& loadKPType);

// DLMENU: the title line, one piece per menu item passing the filter, in
// category and item order, and the RECORD_ count. trace, when set, gets
// every item piece and the last piece (the debug log).
bool MsgDownLoadMenu(ReplyContext& c, const QString& loadKPType,
                     const std::function<void(const QString&)>& trace = {});

} // namespace tcpsrv
