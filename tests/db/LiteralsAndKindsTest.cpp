/*
 * Pins the exact text the database layer builds without a live server: SQL literals for text,
 * dates and numbers; the kind key and dialect row chosen from a connection string; the menu
 * connection string; the driver settings a provider string is translated to; the left/right
 * rewrite for SQLite; number texts and row-locking queries; the shop schema scripts; and the audit
 * insert. Most checks are tables of input and expected output, run in a loop with the input named
 * in the failure message. Only the audit test needs a test home, for the process settings it
 * reads.
 */
#include "db/AuditLog.h"
#include "db/DbDialect.h"
#include "db/DriverSettings.h"
#include "db/Numbering.h"
#include "db/SchemaScripts.h"
#include "db/ShopDatabase.h"
#include "db/SqlLiterals.h"
#include "db/SqliteExtensions.h"
#include "support/TestHome.h"

#include <QDate>

#include <gtest/gtest.h>

namespace tcpsrv::test {
namespace {

TEST(SqlLiterals, TextLiteralsDoubleApostrophesAndTrimBlanks) {
    // Values are trimmed and apostrophes are doubled. A null or empty value gives '', and a number
    // is quoted as text.
    const struct {
        QVariant value;
        const char* expected;
    } cases[] = {
        {QStringLiteral("O'Brien"), "'O''Brien'"},
        {QStringLiteral("  A1  "), "'A1'"},
        {QString(), "''"},
        {QVariant(), "''"},
        {QStringLiteral("'"), "''''"},
        {12.5, "'12.5'"},
        {QStringLiteral("牛肉麵"), "'牛肉麵'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuotStr(c.value), QString::fromUtf8(c.expected)) << c.expected;
}

TEST(SqlLiterals, DateLiteralsInEveryForm) {
    // One day is checked in every quote form: apostrophe, hash, and TO_DATE with its format
    // string. Text in dash or slash form is normalised too, so "2024-1-5 7:05" becomes '2024/01/05
    // 07:05:00'.
    const QDate day(2024, 1, 5);
    EXPECT_EQ(QuotDate(day, QStringLiteral("'")), QStringLiteral("'2024/01/05 00:00:00'"));
    EXPECT_EQ(QuotDate(day, QStringLiteral("#")), QStringLiteral("#2024/01/05 00:00:00#"));
    EXPECT_EQ(QuotDate(day, QStringLiteral("TO_DATE")),
              QStringLiteral("TO_DATE('2024/01/05 00:00:00','YYYY/MM/DD HH24:MI:SS')"));
    EXPECT_EQ(QuotDate(QDateTime(day, QTime(14, 5, 9)), QStringLiteral("'")),
              QStringLiteral("'2024/01/05 14:05:09'"));
    EXPECT_EQ(QuotDate(QStringLiteral("2024-1-5 7:05"), QStringLiteral("'")),
              QStringLiteral("'2024/01/05 07:05:00'"));
    EXPECT_EQ(QuotDate(QStringLiteral("2024/01/05"), QStringLiteral("'")),
              QStringLiteral("'2024/01/05 00:00:00'"));
    // Text that is no date, an impossible day such as February 30, an empty or null value and a
    // plain number all give the bare word NULL, unquoted.
    for (const QVariant& noDate : {QVariant(QStringLiteral("abc")), QVariant(QString()), QVariant(),
                                   QVariant(QStringLiteral("2024/02/30")), QVariant(12)})
        EXPECT_EQ(QuotDate(noDate, QStringLiteral("'")), QStringLiteral("NULL"))
            << noDate.toString().toStdString();
}

TEST(SqlLiterals, NumbersArePlainDecimalText) {
    // Empty, null or non-numeric input gives 0 and blanks are trimmed. 0.1 + 0.2 comes out as 0.3
    // rather than with all the digits of the binary double.
    EXPECT_EQ(SqlNumber(QString()), QStringLiteral("0"));
    EXPECT_EQ(SqlNumber(QStringLiteral("12.5")), QStringLiteral("12.5"));
    EXPECT_EQ(SqlNumber(QStringLiteral("abc")), QStringLiteral("0"));
    EXPECT_EQ(SqlNumber(QStringLiteral(" -3")), QStringLiteral("-3"));
    EXPECT_EQ(SqlNumber(1200), QStringLiteral("1200"));
    EXPECT_EQ(SqlNumber(0.1 + 0.2), QStringLiteral("0.3"));
    EXPECT_EQ(SqlNumber(QVariant()), QStringLiteral("0"));
}

TEST(DatabaseKinds, KindKeyAndDialectRows) {
    // Each row holds a connection string, the kind key expected from it, and the four dialect
    // fields for that kind.
    const struct {
        const char* connection;
        const char* kind;
        const char* serverDate;
        const char* dateQuote;
        const char* identity;
        const char* name;
    } cases[] = {
        {"Provider=SQLOLEDB.1;Data Source=SRV;Initial Catalog=QVSQL", "SQLOLED", "getDate()", "'",
         " SELECT @@IDENTITY AS 'NewRNo' ", "MS_SQL"},
        {"Provider=MSDAORA.1;Data Source=ORCL", "MSDAORA", "SYSDATE", "TO_DATE",
         " SELECT @@IDENTITY AS 'NewRNo' ", "ORACLE"},
        {"Provider=MSDASQL;DSN=shop", "MSDASQL", "now()", "'", " SELECT lastval() AS NewRNo ", "PG_SQL"},
        {"Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=h", "POSTGRE", "now()", "'",
         " SELECT lastval() AS NewRNo ", "PG_SQL"},
        {"Driver={SQL Server};Server=h", "MSDASQL", "now()", "'", " SELECT lastval() AS NewRNo ", "PG_SQL"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\shop.mdb", "MICROSO", "now()", "#",
         " SELECT @@IDENTITY AS 'NewRNo' ", "ACCESS"},
        {"Provider=PostgreSQL;Data Source=h", "POSTGRE", "now()", "'", " SELECT lastval() AS NewRNo ",
         "PG_SQL"},
        {"Provider=SQLite;Data Source=shop.db", "SQLITE", "getdate()", "'",
         " SELECT last_insert_rowid() AS NewRNo ", "SQLITE"},
        {"Provider=SQLNCLI11;Data Source=SRV", "SQLNCLI", "getDate()", "'", " SELECT @@IDENTITY AS 'NewRNo' ",
         "SQL_DB"},
    };
    for (const auto& c : cases) {
        const QString cs = QString::fromUtf8(c.connection);
        // The kind key is the provider's first seven characters in upper case, so SQLOLEDB.1 gives
        // SQLOLED, the Jet provider gives MICROSO and SQLite gives SQLITE. An MSDASQL string whose
        // Driver names PostgreSQL gives POSTGRE instead, and a plain DSN or a string with no
        // Provider gives MSDASQL.
        const QString kind = dbKindKey(providerOf(cs), cs);
        EXPECT_EQ(kind, QLatin1String(c.kind)) << c.connection;
        // MSDASQL and POSTGRE share the PG_SQL dialect row, with now() and lastval(). SQLite has
        // its own row, whose server date is getdate() and whose identity query uses
        // last_insert_rowid().
        const DBDialect d = dialectForKind(kind);
        EXPECT_EQ(d.ServerDate, QLatin1String(c.serverDate)) << c.connection;
        EXPECT_EQ(d.DateQuote, QLatin1String(c.dateQuote)) << c.connection;
        EXPECT_EQ(d.IdentitySQL, QLatin1String(c.identity)) << c.connection;
        EXPECT_EQ(d.KindName, QLatin1String(c.name)) << c.connection;
    }
}

TEST(DatabaseKinds, MenuConnectionStringRule) {
    // With no menu string set, the menu string is the shop string with Initial Catalog replaced by
    // the given prefix plus MENU. For example, QVSQL with QV35 becomes QV35MENU, while the other
    // items keep their order and case.
    EXPECT_EQ(menuConnectionString(
                  QString(),
                  QStringLiteral("Provider=SQLOLEDB;Data Source=srv;Initial Catalog=QVSQL;Password=pw;"),
                  QStringLiteral("QV35")),
              QStringLiteral("Provider=SQLOLEDB;Data Source=srv;Initial Catalog=QV35MENU;Password=pw;"));
    EXPECT_EQ(menuConnectionString(QString(),
                                   QStringLiteral("Provider=PostgreSQL;Initial Catalog=qvsql;Password=Pw"),
                                   QStringLiteral("QV35")),
              QStringLiteral("Provider=PostgreSQL;Initial Catalog=QV35MENU;Password=Pw"));
    // An SQLite shop string gives an empty menu string.
    EXPECT_EQ(menuConnectionString(QString(), QStringLiteral("Provider=SQLite;Data Source=shop.db"),
                                   QStringLiteral("QV36")),
              QString());
    // A menu string that is set wins over the shop string and is only trimmed.
    EXPECT_EQ(menuConnectionString(QStringLiteral("  Provider=SQLite;Data Source=menu.db "),
                                   QStringLiteral("x"), QStringLiteral("QV35")),
              QStringLiteral("Provider=SQLite;Data Source=menu.db"));
}

TEST(DriverTranslation, EachProviderGetsItsDriver) {
    // Data Source becomes Server, Initial Catalog becomes Database, User ID becomes UID and
    // Password becomes PWD, followed by a TDS version. The trailing w, an item with no equals
    // sign, does not reach the output.
    const DriverSettings sqlServer = translateConnectionString(
        QStringLiteral("Provider=SQLOLEDB.1;Data Source=DBSRV;Initial Catalog=QVSQL;User ID=sa;Password=p;w"),
        QString());
    EXPECT_EQ(sqlServer.driver, QStringLiteral("QODBC"));
    EXPECT_EQ(sqlServer.databaseName,
              QStringLiteral("Driver={FreeTDS};Server=DBSRV;Database=QVSQL;UID=sa;PWD=p;TDS_Version=7.4;"));

    // The MSDAORA provider takes its driver name from the second argument, and without one the
    // string is refused.
    const DriverSettings oracle =
        translateConnectionString(QStringLiteral("Provider=MSDAORA;Data Source=ORCL;User ID=shop;Password=x"),
                                  QStringLiteral("Oracle 19 ODBC driver"));
    EXPECT_EQ(oracle.databaseName, QStringLiteral("Driver={Oracle 19 ODBC driver};DBQ=ORCL;UID=shop;PWD=x;"));
    EXPECT_FALSE(translateConnectionString(QStringLiteral("Provider=MSDAORA;Data Source=ORCL"), QString())
                     .refusal.isEmpty());

    // An MSDASQL string with a Data Source becomes a DSN string; Persist Security Info is left
    // out.
    const DriverSettings odbc = translateConnectionString(
        QStringLiteral(
            "Provider=MSDASQL.1;Persist Security Info=False;Data Source=shop;User ID=u;Password=p"),
        QString());
    EXPECT_EQ(odbc.driver, QStringLiteral("QODBC"));
    EXPECT_EQ(odbc.databaseName, QStringLiteral("DSN=shop;UID=u;PWD=p;"));
    // When a Driver is named, it and the ODBC items pass through as written, with a closing
    // semicolon added.
    const DriverSettings odbcDriver = translateConnectionString(
        QStringLiteral(
            "Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=h;Port=5433;Database=d;UID=u;PWD=p"),
        QString());
    EXPECT_EQ(odbcDriver.databaseName,
              QStringLiteral("Driver={PostgreSQL Unicode};Server=h;Port=5433;Database=d;UID=u;PWD=p;"));
    // Extended Properties carries its items to the driver, but no ADO-only key among them.
    const DriverSettings extended = translateConnectionString(
        QStringLiteral("Provider=MSDASQL;Driver={PostgreSQL Unicode};Extended Properties=\"DSN=x;Mode=Read;"
                       "Provider=MSDASQL;Port=5433\""),
        QString());
    // The outer quotes are removed, and the kept items follow the Driver in their written order.
    EXPECT_EQ(extended.databaseName, QStringLiteral("Driver={PostgreSQL Unicode};DSN=x;Port=5433;"));

    // The PostgreSQL provider uses QPSQL and moves each item into its own field instead of
    // building one connect string.
    const DriverSettings pg = translateConnectionString(
        QStringLiteral(
            "Provider=PostgreSQL;Data Source=db.local;Port=5433;Initial Catalog=shop;User ID=u;Password=p"),
        QString());
    EXPECT_EQ(pg.driver, QStringLiteral("QPSQL"));
    EXPECT_EQ(pg.hostName, QStringLiteral("db.local"));
    EXPECT_EQ(pg.port, 5433);
    EXPECT_EQ(pg.databaseName, QStringLiteral("shop"));
    EXPECT_EQ(pg.userName, QStringLiteral("u"));
    EXPECT_EQ(pg.password, QStringLiteral("p"));

    // The Jet provider gets no driver and is refused with a reason that names Jet.
    const DriverSettings jet = translateConnectionString(
        QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\shop.mdb"), QString());
    EXPECT_TRUE(jet.driver.isEmpty());
    EXPECT_TRUE(jet.refusal.contains(QStringLiteral("Jet")));
}

// The hosts, ports and session kind of a PostgreSQL string as libpq gets
// them: one host as always, a host list as the host name, a port list and
// the session kind among the connect options (which the driver passes on as
// written, so nothing else may reach them); what libpq could not take is
// refused with the reason.
TEST(DriverTranslation, PostgresHostsAndPorts) {
    // The timeout and keepalive options always come first; each case lists only what follows them.
    const QString base = QStringLiteral("connect_timeout=10;keepalives=1;keepalives_idle=30;"
                                        "keepalives_interval=10;keepalives_count=3;tcp_user_timeout=10000");
    // For example, " pg1 , pg2 ,pg3" with three ports becomes the host pg1,pg2,pg3 plus
    // ;port=5432,5433,5434 among the options. Any host list also adds
    // target_session_attrs=read-write unless a session kind is given, and a given kind is
    // lower-cased.
    const struct {
        const char* target; // the items after the provider
        const char* host;
        int port;
        const char* options; // after the usual ones
        const char* refusal; // part of the reason; empty when taken
    } cases[] = {
        {"Data Source=db.local;Port=5433", "db.local", 5433, "", ""},
        {"Data Source=db.local", "db.local", -1, "", ""},
        {"Port=5433", "", 5433, "", ""},
        {"Data Source=db.local;Port= 05433 ", "db.local", 5433, "", ""},
        {"Data Source=pg1,pg2;Port=5432,5433", "pg1,pg2", -1,
         ";port=5432,5433;target_session_attrs=read-write", ""},
        {"Data Source= pg1 , pg2 ,pg3;Port=5432 , 5433,5434", "pg1,pg2,pg3", -1,
         ";port=5432,5433,5434;target_session_attrs=read-write", ""},
        {"Data Source=pg1,pg2;Port=5433", "pg1,pg2", 5433, ";target_session_attrs=read-write", ""},
        {"Data Source=pg1,pg2", "pg1,pg2", -1, ";target_session_attrs=read-write", ""},
        {"Data Source=pg1,pg2;Target Session Attrs=Prefer-Standby", "pg1,pg2", -1,
         ";target_session_attrs=prefer-standby", ""},
        {"Data Source=db.local;target session attrs=primary", "db.local", -1, ";target_session_attrs=primary",
         ""},
        // Counts that do not match.
        {"Data Source=pg1,pg2,pg3;Port=5432,5433", "", -1, "", "3 host(s) in Data Source but 2 ports"},
        {"Data Source=db.local;Port=5432,5433", "", -1, "", "1 host(s) in Data Source but 2 ports"},
        {"Port=5432,5433", "", -1, "", "1 host(s) in Data Source but 2 ports"},
        // Values that are no port, host list or session kind.
        {"Data Source=db.local;Port=abc", "", -1, "", "is not a port number"},
        {"Data Source=db.local;Port=0", "", -1, "", "is not a port number"},
        {"Data Source=db.local;Port=65536", "", -1, "", "is not a port number"},
        {"Data Source=db.local;Port=-5432", "", -1, "", "is not a port number"},
        {"Data Source=pg1,pg2;Port=5432,,5433", "", -1, "", "is not a port number"},
        {"Data Source=pg1,pg2;Port=\"5432 host=evil\"", "", -1, "", "is not a port number"},
        {"Data Source=pg1,pg2;Port={5432,5433 sslmode=disable}", "", -1, "", "is not a port number"},
        {"Data Source=pg1,,pg2", "", -1, "", "empty place in its list of hosts"},
        {"Data Source=pg1,pg2,", "", -1, "", "empty place in its list of hosts"},
        {"Data Source=pg1,pg2;Target Session Attrs=read-write sslmode=disable", "", -1, "",
         "Target Session Attrs"},
        {"Data Source=db.local;Target Session Attrs=writable", "", -1, "", "Target Session Attrs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const DriverSettings s = translateConnectionString(
            QStringLiteral("Provider=PostgreSQL;Initial Catalog=shop;User ID=u;Password=p;") +
                QString::fromUtf8(c.target),
            QString());
        // A refused case checks the reason text and an empty driver, then skips the field checks.
        if (*c.refusal) {
            EXPECT_TRUE(s.refusal.contains(QString::fromUtf8(c.refusal))) << s.refusal.toStdString();
            EXPECT_TRUE(s.driver.isEmpty());
            continue;
        }
        EXPECT_TRUE(s.refusal.isEmpty()) << s.refusal.toStdString();
        EXPECT_EQ(s.driver, QStringLiteral("QPSQL"));
        EXPECT_EQ(s.hostName, QString::fromUtf8(c.host));
        // port stays -1 unless a single port applies. pg1,pg2 with 5432,5433 puts the ports into
        // the options, while a host list with the one port 5433 keeps it in port.
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.connectOptions, base + QString::fromUtf8(c.options));
        EXPECT_EQ(s.databaseName, QStringLiteral("shop"));
    }
}

TEST(SqliteExtensions, LeftAndRightCallsAreQuotedOutsideText) {
    // Only a call of left or right, with or without blanks before the parenthesis, is wrapped in
    // double quotes and lower-cased. LEFT JOIN, text inside apostrophes, longer names such as
    // leftover and names already quoted stay as they are.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"select left(a, 2) from t", "select \"left\"(a, 2) from t"},
        {"SELECT RIGHT  (a,1), Left(b,2)", "SELECT \"right\"  (a,1), \"left\"(b,2)"},
        {"select * from a left join b on a.x = b.x", "select * from a left join b on a.x = b.x"},
        {"select 'left(x)' , leftover(a)", "select 'left(x)' , leftover(a)"},
        {"select \"left\"(a, 1)", "select \"left\"(a, 1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewriteLeftRightCalls(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Numbering, NumberTextForms) {
    // Below 1000 the counter is padded to three digits after a dash, so 7 gives 20240105-007. From
    // 1000 on, the digits follow the prefix with no dash, so the text stays twelve characters long
    // up to 9999.
    EXPECT_EQ(formatNoNextStr(QStringLiteral("20240105"), 7), QStringLiteral("20240105-007"));
    EXPECT_EQ(formatNoNextStr(QStringLiteral("20240105"), 999), QStringLiteral("20240105-999"));
    EXPECT_EQ(formatNoNextStr(QStringLiteral("20240105"), 1000), QStringLiteral("202401051000"));
    EXPECT_EQ(formatNoNextStr(QStringLiteral("20240105"), 1234), QStringLiteral("202401051234"));
}

TEST(Numbering, RowQueryLocksTheRowOnEachKind) {
    // Each kind locks the number row its own way: FOR UPDATE at the end for POSTGRE and MSDAORA,
    // and a WITH (UPDLOCK, HOLDLOCK) hint on the table for SQLOLED. SQLITE gets no lock clause,
    // and a number type adds a NoType condition.
    const QString where = QStringLiteral(" Where NoCode = 'O'   And NoBy = '20240105'");
    EXPECT_EQ(
        numberRowQuery(QStringLiteral("POSTGRE"), QString(), QStringLiteral("O"), QStringLiteral("20240105")),
        QStringLiteral("Select * From xxNO") + where + QStringLiteral(" FOR UPDATE"));
    EXPECT_EQ(
        numberRowQuery(QStringLiteral("SQLOLED"), QString(), QStringLiteral("O"), QStringLiteral("20240105")),
        QStringLiteral("Select * From xxNO WITH (UPDLOCK, HOLDLOCK)") + where);
    EXPECT_EQ(
        numberRowQuery(QStringLiteral("MSDAORA"), QString(), QStringLiteral("O"), QStringLiteral("20240105")),
        QStringLiteral("Select * From xxNO") + where + QStringLiteral(" FOR UPDATE"));
    EXPECT_EQ(numberRowQuery(QStringLiteral("SQLITE"), QStringLiteral("KPLIST"), QStringLiteral("K"),
                             QStringLiteral("20240105")),
              QStringLiteral(
                  "Select * From xxNO Where NoCode = 'K'   And NoBy = '20240105'   And NoType = 'KPLIST'"));
}

TEST(SchemaScripts, EveryEngineCreatesEveryShopTable) {
    // The script of each of the three engines, once split into statements, must hold exactly one
    // CREATE TABLE for every shop table. A table missing from an engine, or created twice, fails
    // the check.
    const char* tables[] = {"xxPARAM",    "xxNO",    "xxAPLOG",  "xxCODE",   "xxCODETYPE", "ORDERH",
                            "ORDERI",     "PO_H",    "PO_I",     "TBLINFO",  "TBLAREA",    "OCHECK",
                            "Cust",       "ID_User", "MenuType", "MenuItem", "MenuNote",   "KPORT",
                            "RPTTIMESET", "MATLIST", "MATUSAGE", "SHIFT"};
    for (const char* kind : {"SQLITE", "POSTGRE", "SQLOLED"}) {
        const QStringList statements = splitSqlScript(shopSchemaScript(QLatin1String(kind)));
        for (const char* table : tables) {
            const QString create =
                QStringLiteral("CREATE TABLE ") + QLatin1String(table) + QStringLiteral(" (");
            EXPECT_EQ(statements.filter(create).size(), 1) << kind << " " << table;
        }
    }
    // After splitting, the SQLOLED script must keep getNoNext whole as one statement, from the
    // header with its output parameter to the final END.
    const QStringList sqlServer = splitSqlScript(shopSchemaScript(QStringLiteral("SQLOLED")));
    const QStringList procedure = sqlServer.filter(QStringLiteral("CREATE PROCEDURE getNoNext"));
    ASSERT_EQ(procedure.size(), 1);
    EXPECT_TRUE(procedure[0].contains(QStringLiteral("@pNoStr NVARCHAR(40) OUTPUT")));
    EXPECT_TRUE(procedure[0].trimmed().endsWith(QStringLiteral("END")));
    // The POSTGRE script carries the number function as getnonext, in lower case.
    EXPECT_EQ(splitSqlScript(shopSchemaScript(QStringLiteral("POSTGRE")))
                  .filter(QStringLiteral("FUNCTION getnonext"))
                  .size(),
              1);
}

// A plain TestHome fixture, needed only for the process settings that the audit text reads.
class AuditSqlTest : public TestHome {};

TEST_F(AuditSqlTest, InsertTextWithAndWithoutRemark) {
    // The user and workstation fill the first two values of every audit row.
    processSettings().UserID = QStringLiteral("ADMIN");
    processSettings().ComputerName = QStringLiteral("POS1");
    // An empty remark leaves the Remark column out. The message becomes '', the action's
    // apostrophe is doubled, and the server date expression goes last, unquoted as given.
    EXPECT_EQ(auditInsertSql(QStringLiteral("getDate()"), QStringLiteral("BASADODB"), QStringLiteral("A'B"),
                             QString(), QString()),
              QStringLiteral(
                  "INSERT INTO xxAPLOG (  UserID,  LoginWS,  ProgID,  ActionID,  LogMsg,  FileDate  ) VALUES "
                  "( 'ADMIN', 'POS1', 'BASADODB', 'A''B', '', getDate()) "));
    // With a remark, Remark is listed between LogMsg and FileDate, and its value takes the same
    // place.
    EXPECT_EQ(
        auditInsertSql(QStringLiteral("now()"), QStringLiteral("P"), QStringLiteral("A"), QStringLiteral("M"),
                       QStringLiteral("R")),
        QStringLiteral(
            "INSERT INTO xxAPLOG (  UserID,  LoginWS,  ProgID,  ActionID,  LogMsg,  Remark,  FileDate  ) "
            "VALUES ( 'ADMIN', 'POS1', 'P', 'A', 'M', 'R', now()) "));
}

} // namespace
} // namespace tcpsrv::test
