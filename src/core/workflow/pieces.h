#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace freight {

class Database;

// The pieces of a consignment note: each carries a label whose barcode holds its piece code,
// the note's number and the piece's place among the note's pieces ("1234-3": the third piece
// of note 1234). A scanner types the code and Enter.
namespace pieces {

QString pieceCode(qint64 noteId, int piece);

struct CodeRef {
    qint64 noteId = 0;
    int piece = 0; // 0: a note's number without a piece
};
// A piece code, or a note's number as printed ("NO.1234" or "1234"); nullopt for anything else.
std::optional<CodeRef> parseCode(const QString& text);

struct Label {
    QString noteNo;
    int piece = 0, pieces = 0;
    QString from, to, consignee, phone, goods;
    QDate date;
    QString code;
    QString cod; // the goods' price to collect from the consignee ("1999.90"), empty: none
};
// One label per piece of a stored note (its 件数, at least one).
QList<Label> labelsOfNote(Database& db, qint64 noteId);

// What a scanned code stands for: the note, and the newest job ticket made from it (0: none).
struct Found {
    qint64 noteId = 0;
    QString noteStatus;
    QDate noteDate;
    qint64 ticketId = 0;
    QString ticketStatus;
    QString place; // the receiving place
};
std::optional<Found> find(Database& db, const QString& scanned);

// "条码 X 没有找到对应的托运单" and the like, for a code that matches nothing.
QString notFound(const QString& scanned);
// Why a scanned code gives no job ticket (no note, or a note not yet processed); empty when
// it gives one.
QString noTicket(const std::optional<Found>& found, const QString& scanned);

} // namespace pieces
} // namespace freight
