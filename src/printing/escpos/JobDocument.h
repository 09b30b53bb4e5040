#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace tcpsrv {

// A raw job as composed: the bytes for the printer in order, with the
// pauses the printer needs between them (the wait after initialise). It is
// composed on the service thread and played to the port later by the
// spooler, which is where the pauses are waited out.
class JobDocument {
public:
    struct Piece {
        QByteArray bytes; // empty for a pause
        int pauseMs = 0;
    };

    void append(const QByteArray& bytes);
    void pause(int milliseconds);

    const QList<Piece>& pieces() const { return pieces_; }
    // Every byte of the job, pauses left out.
    QByteArray bytes() const;
    bool isEmpty() const { return pieces_.isEmpty(); }

    // The form kept in the job table: ASCII text, the same on every engine.
    QString toStoredText() const;
    // False when the text is not a stored document.
    static bool fromStoredText(const QString& text, JobDocument* document);

private:
    QList<Piece> pieces_;
};

} // namespace tcpsrv
