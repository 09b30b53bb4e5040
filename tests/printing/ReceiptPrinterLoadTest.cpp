/*
 * Checks what ReceiptPrinter reads on ensureLoaded, on SQLite and PostgreSQL: layout numbers,
 * parameters, KP and TM settings, and the page set-up that later documents start from. It also
 * checks that a loaded form keeps its values until a new form loads.
 */
#include "base/UserSettings.h"
#include "printing/RawPrintDbTest.h"
#include "printing/forms/ReceiptPrinter.h"

using namespace tcpsrv;
using namespace tcpsrv::test;

namespace {

// An empty subclass that gives these parameterised tests their own suite name.
class ReceiptPrinterLoad : public RawPrintDbTest {};

TEST_P(ReceiptPrinterLoad, SettingsAndParametersAreReadOnce) {
    setParam(QStringLiteral("PackSumKPTYPE"), QStringLiteral("y"));
    setKpSetting(QStringLiteral("chkPrintOrderListAll"), QStringLiteral("Y"));
    ReceiptPrinter form(shop.main, day, queue);
    form.ensureLoaded();
    EXPECT_EQ(form.BoxTop, 100);
    EXPECT_EQ(form.ContentWidth, 3680);
    EXPECT_EQ(form.BoxHeight, 8000);
    // Stored as a lower-case y and read as Y.
    EXPECT_EQ(form.PackSumKPType, QStringLiteral("Y"));
    EXPECT_EQ(form.TakeOutNS, QStringLiteral("N"));
    EXPECT_EQ(form.PrintOrderListAll, QStringLiteral("Y"));
    EXPECT_EQ(form.LeftMargin, 90);
    // The page printer starts every later document from the load's set-up.
    PagePrinter& page = form.pagePrinter();
    EXPECT_FALSE(page.PagePreview());
    // Starting and ending an empty page is enough to produce a document whose set-up can be
    // inspected.
    page.PageStart();
    page.PageEnd();
    const QList<PageOperation> setup = page.takeDocument().setup;
    for (const PageOperation& expected :
         {PageOperation{QStringLiteral("PageOrientation"), {QStringLiteral("0")}},
          PageOperation{QStringLiteral("PageTableBorder"), {QStringLiteral("10")}},
          PageOperation{
              QStringLiteral("PageMargins"),
              {QStringLiteral("90"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}},
          PageOperation{QStringLiteral("PageFontName"), {QStringLiteral("細明體")}}})
        EXPECT_TRUE(setup.contains(expected)) << expected.toString().toStdString();

    // A later change reaches printing only after the next start.
    setParam(QStringLiteral("TakeOutNS"), QStringLiteral("Y"));
    // A second ensureLoaded on the same form reads nothing again, so TakeOutNS stays N.
    form.ensureLoaded();
    EXPECT_EQ(form.TakeOutNS, QStringLiteral("N"));

    setKpSetting(QStringLiteral("chkPrintOrderListAll"), QStringLiteral("y"));
    ReceiptPrinter next(shop.main, day, queue);
    next.ensureLoaded();
    EXPECT_EQ(next.TakeOutNS, QStringLiteral("Y"));
    EXPECT_EQ(next.PrintOrderListAll, QString()); // only an exact "Y" lists every submission
}

TEST_P(ReceiptPrinterLoad, LeftMarginFromTheTmSetting) {
    // A TMXLT from 0 to 300 is kept. Empty, 350 and -5 give the default 90, and abc gives 0.
    const QList<std::pair<QString, int>> cases = {{QString(), 90},
                                                  {QStringLiteral("abc"), 0},
                                                  {QStringLiteral("350"), 90},
                                                  {QStringLiteral("-5"), 90},
                                                  {QStringLiteral("300"), 300},
                                                  {QStringLiteral("0"), 0},
                                                  {QStringLiteral("120"), 120}};
    for (const auto& [setting, margin] : cases) {
        SaveUserSetting(QStringLiteral("ZE3"), QStringLiteral("TM"), QStringLiteral("TMXLT"), setting);
        ReceiptPrinter form(shop.main, day, queue);
        form.ensureLoaded();
        EXPECT_EQ(form.LeftMargin, margin) << setting.toStdString();
        // The page printer receives the same margin as the form.
        EXPECT_EQ(form.pagePrinter().leftMargin(), margin) << setting.toStdString();
    }
}

// engineName names each instance after its database engine.
INSTANTIATE_TEST_SUITE_P(Engines, ReceiptPrinterLoad,
                         ::testing::Values(DbEngine::SQLite, DbEngine::PostgreSQL), engineName);

} // namespace
