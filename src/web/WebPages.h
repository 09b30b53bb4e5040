#pragma once

#include "db/LinkStates.h"
#include "server/ServiceMonitor.h"
#include "web/WebData.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace tcpsrv {

// One entry of the web console's log: an activity line or an error entry.
struct LogEntryView {
    QDateTime when;
    bool error = false;
    QString kind; // the activity kind, or the failing routine's label
    QString text; // secrets masked
};

// What the overview shows besides the service's own state.
struct OverviewData {
    ServiceView service;
    bool databaseUp = false;
    QString databaseError;
    QList<LinkStates::Link> links; // the service's database links as they last found it
    DayOrders day;
    QList<PrinterView> printers;
    QStringList alerts;
    QDateTime now;
};

// The pages of the web console, drawn on the server: whole pages, and the
// live part of each (the element "live") that the page's socket replaces
// when it changes.
namespace WebPages {

QString page(const QString& name, const QString& title, const QString& live, const QString& csrf,
             const QString& notice = {});
QString login(const QString& message);

QString overviewLive(const OverviewData& data);
QString printersLive(const QList<PrinterView>& printers, const QString& why, const QString& csrf,
                     double alertSeconds, const QDateTime& now);
QString ordersLive(const DayOrders& day, const QString& why);
QString logLive(const QList<LogEntryView>& entries);
QString settingsLive(const QString& iniFile, const QString& userSettingsFile);

// A kitchen station's screen: the frame its script fills from the socket.
QString kitchen(const QString& station);
// The answer to an address whose key opens no screen of the station.
QString kitchenRefused();

// "\r\n" and other control characters shown as text, secrets as "***".
QString maskedText(const QString& text);

} // namespace WebPages

} // namespace tcpsrv
