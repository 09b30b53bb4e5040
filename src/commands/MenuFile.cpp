#include "commands/MenuFile.h"

#include "db/DbConnection.h"
#include "db/Parameters.h"
#include "db/ReplyContext.h"
#include "db/SqlLiterals.h"
#include "db/ValueText.h"
#include "logs/ErrorLog.h"
#include "text/Big5.h"
#include "text/Blanks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

namespace tcpsrv {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

struct Section {
    const char* tag;
    QString sql;
    bool fullOnly;
    bool mustHaveRows = false;
};

// The sections in file order. The first must have rows in full mode.
QList<Section> sections() {
    return {
        {"TABLECSV_TBLAREA",
         QStringLiteral("SELECT AreaNo, AreaName, Remark") + QStringLiteral(" FROM TBLAREA ORDER BY AreaNo"),
         true, true},
        {"TABLECSV_TBLINFO",
         QStringLiteral("SELECT AreaNo, TblNo, TblName, TblType") +
             QStringLiteral(" , TblSeat, 0 as SeqCount, DispTop, DispLeft") +
             QStringLiteral(" , DispWidth, DispHeight, Remark") +
             QStringLiteral(" From TBLINFO  ORDER BY AreaNo, TblNo"),
         true},
        {"TABLECSV_KPORT",
         QStringLiteral("SELECT KPort, KPortType, KPortName, PrintList, PrintItem, Remark") +
             QStringLiteral(" FROM KPORT  ORDER BY KPort"),
         true},
        {"TABLECSV_xxPARAM",
         QStringLiteral("SELECT ParamID, ParamName, ParamValue, Remark") +
             QStringLiteral(" FROM xxPARAM  ORDER BY RNo"),
         true},
        {"TABLECSV_RPTTIMESET",
         QStringLiteral("SELECT ListNo, RptTimeName, TimeB, TimeE, Remark") +
             QStringLiteral("  From RPTTIMESET") + QStringLiteral(" ORDER BY ListNo"),
         true},
        {"TABLECSV_MENUTYPE",
         QStringLiteral("SELECT TypeNo, TypeName, Price1Cap, ") +
             QStringLiteral(" Price2Cap , Price3Cap, Discount, Remark") +
             QStringLiteral(" FROM MENUTYPE ORDER BY TypeNo"),
         false},
        {"TABLECSV_MENUITEM",
         QStringLiteral("SELECT TypeNo, ItemNo, ItemName, ItemCode, ") +
             QStringLiteral(" ItemType, Price1, Price2, Price3,") +
             QStringLiteral(" KPtype , OpenCode, ImgFile, Remark") +
             QStringLiteral(" FROM MENUITEM  ORDER BY TypeNo, ItemNo "),
         false},
        {"TABLECSV_MENUNOTE",
         QStringLiteral("SELECT TypeNo, ListNo, ItemNote, Remark") +
             QStringLiteral(" FROM MENUNOTE ORDER BY TypeNo, ListNo"),
         false},
        {"TABLECSV_MATLIST",
         QStringLiteral("SELECT MatNo, MatType, MatName, ") + QStringLiteral(" MatUnit, MatPrice, Remark") +
             QStringLiteral(" FROM MATLIST ORDER BY MatNo, MatName"),
         false},
        {"TABLECSV_MATUSAGE",
         QStringLiteral("SELECT MatName, ItemName, UQty1, ") + QStringLiteral(" UQty2, UQty3, Remark") +
             QStringLiteral(" FROM MATUSAGE ORDER BY MatName, ItemName"),
         false},
        {"TABLECSV_SHIFT",
         QStringLiteral("SELECT ShiftID, ShiftName, TimeB, TimeE, Remark") +
             QStringLiteral(" FROM SHIFT  ORDER BY ShiftID "),
         false},
        {"TABLECSV_xxCODETYPE",
         QStringLiteral("SELECT CodeType, CodeDscp, SysFlag, CodeLen") +
             QStringLiteral(" FROM xxCODETYPE ORDER BY CodeType"),
         false},
        {"TABLECSV_xxCODE",
         QStringLiteral("SELECT CodeType, Code, Dscp, Remark") +
             QStringLiteral(" FROM xxCODE  ORDER BY CodeType, Code"),
         false},
    };
}

// Writes one line; false when the file took less than all of it.
bool writeLine(QIODevice& file, const QString& text) {
    const QByteArray bytes = toBig5(text + kCrLf);
    return file.write(bytes) == bytes.size();
}

OpError fileError(const QFileDevice& file) {
    return OpError{ErrNo::FileAccess, file.errorString() + QStringLiteral(": ") + file.fileName()};
}

// The turn of one file among the threads that write it: DDMENU runs on the
// read-only pool's workers, and two terminals asking for the same file at
// once are served one after the other.
std::shared_ptr<std::mutex> fileTurn(const QString& path) {
    static std::mutex guard;
    static std::map<QString, std::weak_ptr<std::mutex>> turns;
    const std::lock_guard<std::mutex> lock(guard);
    std::erase_if(turns, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<std::mutex>& slot = turns[path];
    std::shared_ptr<std::mutex> turn = slot.lock();
    if (!turn) {
        turn = std::make_shared<std::mutex>();
        slot = turn;
    }
    return turn;
}

} // namespace

void WriteTEXT(const QString& text, const QString& filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || !writeLine(file, text))
        LoudError(QStringLiteral("WriteTEXT"), fileError(file));
}

namespace {

// Writes the lines of a result already standing on its first row, with one
// error entry for a failure.
bool writeRows(DbResult& rows, QFileDevice& file) {
    const QString label = QStringLiteral("SaveRST2CSV");
    const int columns = rows.fieldCount();
    const int first = columns > 0 && rows.fieldName(0) == u"RNo" ? 1 : 0;
    QStringList names;
    for (int i = first; i < columns; ++i)
        names << rows.fieldName(i);
    if (!writeLine(file, names.join(u','))) {
        LoudError(label, fileError(file));
        return false;
    }
    do {
        QStringList values;
        for (int i = first; i < columns; ++i)
            values << csvValueText(rows.field(i));
        if (!writeLine(file, values.join(u','))) {
            LoudError(label, fileError(file));
            return false;
        }
    } while (rows.next());
    if (!rows.ok()) {
        LoudError(label, rows.error());
        return false;
    }
    return true;
}

bool saveRows(DbResult& rows, const QString& filePath, bool append) {
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate))) {
        LoudError(QStringLiteral("SaveRST2CSV"), fileError(file));
        return false;
    }
    return writeRows(rows, file);
}

// No file of that name is left; false when one stays.
bool removeFile(const QString& filePath) {
    return !QFileInfo::exists(filePath) || QFile::remove(filePath);
}

} // namespace

bool SaveRST2CSV(DbResult& rows, const QString& filePath, bool append) {
    if (!rows.next()) {
        if (!rows.ok()) LoudError(QStringLiteral("SaveRST2CSV"), rows.error());
        return false;
    }
    return saveRows(rows, filePath, append);
}

bool GenDDMenu(const QString& filePath, DbConnection& db, const QString& mode) {
    const QString label = QStringLiteral("fmTCPSrv_GenDDMenu");
    const bool full = mode == u"F";
    // The sections go to a file of another name in the same folder (the
    // name with a suffix of its own, never ".txt"), which takes the file's
    // name when it is complete: a terminal reading the file sees the old
    // one or the new one whole. A fault leaves no file of either name;
    // the unfinished one is removed as it is dropped.
    QSaveFile file(filePath);
    const auto fail = [&] {
        file.cancelWriting();
        removeFile(filePath);
        return false;
    };
    for (const Section& section : sections()) {
        if (section.fullOnly && !full) continue;
        DbResult rows = db.execute(section.sql);
        if (!rows.ok()) {
            LoudError(label, rows.error());
            return fail();
        }
        // An empty table leaves no section; in full mode no table area at all
        // means the shop is not set up, and nothing is written.
        if (!rows.next()) {
            if (!rows.ok()) {
                LoudError(label, rows.error());
                return fail();
            }
            if (section.mustHaveRows) return fail();
            continue;
        }
        if (!file.isOpen() && !file.open(QIODevice::WriteOnly)) {
            LoudError(label, fileError(file));
            return fail();
        }
        if (!writeLine(file, QLatin1String(section.tag))) {
            LoudError(QStringLiteral("WriteTEXT"), fileError(file));
            return fail();
        }
        if (!writeRows(rows, file)) return fail();
    }
    // Every table empty: no file, and none left of an earlier request.
    if (!file.isOpen()) {
        if (removeFile(filePath)) return true;
        LoudError(label, OpError{ErrNo::FileAccess, QStringLiteral("Cannot delete ") + filePath});
        return false;
    }
    if (!file.commit()) {
        LoudError(label, fileError(file));
        return fail();
    }
    return true;
}

bool MsgDDMENU(ReplyContext& c, const ClientPathResolver& resolve) {
    const QString label = QStringLiteral("fmTCPSrv_MsgDDMENU");
    c.failure.clear();
    const QStringList params = trimBlanks(c.data.mid(6)).split(u',');
    if (params.size() < 2) {
        c.failure = QStringLiteral("參數錯誤");
        return false;
    }
    const QString folder = trimBlanks(params[0]);
    const QString withShop = trimBlanks(params[1]).toUpper();
    const QString mode = params.size() > 2 ? trimBlanks(params[2]).toUpper() : QString();
    QString localFolder;
    if (!resolve(folder, &localFolder)) {
        c.failure = QStringLiteral("不接受的路徑: ") + folder;
        QuietError(label, OpError{ErrNo::PathNotFound, c.failure});
        return false;
    }
    if (!QFileInfo(localFolder).isDir() && !QDir().mkdir(localFolder)) {
        c.failure = QStringLiteral("無法建立") + folder;
        return false;
    }
    QString shop;
    getParamValue(c.db, QStringLiteral("StoreID"), shop);
    QString name = QStringLiteral("DDMENU");
    if (withShop == u"Y" && !shop.isEmpty()) name += u'_' + shop;
    name += QStringLiteral(".txt");
    const QString file = (folder.endsWith(u'\\') ? folder : folder + u'\\') + name;
    const QString localFile = QDir(localFolder).filePath(name);
    const std::shared_ptr<std::mutex> turn = fileTurn(QFileInfo(localFile).absoluteFilePath());
    const std::lock_guard<std::mutex> myTurn(*turn);
    if (!GenDDMenu(localFile, c.db, mode)) {
        c.failure = QStringLiteral("無法產生DDMENU檔");
        return false;
    }
    return c.send(c.header(QStringLiteral("DDMENU")) + QStringLiteral("00000000") + file + QChar(3));
}

} // namespace tcpsrv
