#pragma once

#include "printing/page/PaperSizes.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tcpsrv {

class PageCanvas;

// One page-printer operation as it was called: its name ("PageTable",
// "PageY", ...) and its arguments as text.
struct PageOperation {
    QString name;
    QStringList args;

    // "PageTable(^500|<2000|>600|<700;, 1|Fish|2|;)"; CR and LF show as \r and \n.
    QString toString() const;
    bool operator==(const PageOperation&) const = default;
};

// A page document as composed on the service thread: the page printer's
// state when the document began (device, preview, margins, fonts, ...) and
// every operation from PageStart to PageEnd. Stored in the job table and
// played onto a printer or a PDF by the spooler, it draws the same page the
// composer laid out.
class PageDocument {
public:
    QString device;                  // the page printer (a CUPS queue) it goes to
    bool preview = false;            // a preview: saved as PDF, not printed
    QList<PageOperation> setup;      // the state carried in from earlier documents
    QList<PageOperation> operations; // PageStart ... PageEnd

    bool isEmpty() const { return operations.isEmpty(); }
    // The paper it was laid out on: its set-up says; the 80 mm roll for a
    // document stored before documents said.
    PaperTwips paper() const;
    // The operations as text, one per entry (what tests compare).
    QStringList operationTexts() const;

    // Replays setup and operations onto a surface.
    void play(PageCanvas& canvas) const;

    // The stored form: "PAGE:" and base64 of UTF-8 JSON, ASCII on every
    // engine and never mistaken for a raw job.
    QString toStoredText() const;
    static bool isStoredPage(const QString& text);
    // False when the text is not a stored page document.
    static bool fromStoredText(const QString& text, PageDocument* document);
};

} // namespace tcpsrv
