/*
 * Turns a note id and piece number into the code a label carries and reads such codes back. It
 * also builds one label per piece of a stored note and resolves a scanned code to its note and
 * newest job ticket. parseCode is the shared way in: labelsOfNote prints codes made by pieceCode,
 * and find parses the scanned text before any query runs. notFound and noTicket turn a failed
 * lookup into the text shown to the clerk.
 */
#include "core/workflow/pieces.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/money/collections.h"

namespace freight::pieces {

// No padding: note 1234, piece 3 gives "1234-3". parseCode reads it back while the id has at most
// 15 digits and the piece at most 6.
QString pieceCode(qint64 noteId, int piece) {
    return QStringLiteral("%1-%2").arg(noteId).arg(piece);
}

std::optional<CodeRef> parseCode(const QString& text) {
    // Spaces around the code are allowed, as a scanner may send them. The digit limits keep
    // toLongLong and toInt in range: 15 digits fit a qint64 and 6 fit an int.
    static const QRegularExpression piece(QStringLiteral("^\\s*(\\d{1,15})-(\\d{1,6})\\s*$"));
    static const QRegularExpression note(QStringLiteral("^\\s*(?:NO\\.)?(\\d{1,15})\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Only the piece pattern allows a hyphen, so "1234-3" can never be taken for a bare note
    // number.
    if (const QRegularExpressionMatch m = piece.match(text); m.hasMatch())
        return CodeRef{m.captured(1).toLongLong(), m.captured(2).toInt()};
    if (const QRegularExpressionMatch m = note.match(text); m.hasMatch())
        return CodeRef{m.captured(1).toLongLong(), 0};
    return std::nullopt;
}

QList<Label> labelsOfNote(Database& db, qint64 noteId) {
    QList<Label> out;
    QSqlQuery q = db.select(
        QStringLiteral("SELECT Otrans_NO, Send_addr, Rece_addr, Rece_name, Rece_tel, Is_date, "
                       "Total_amount FROM O_Trans_order WHERE Otrans_id = ?"),
        {noteId});
    if (!q.next())
        return out;
    Label base;
    // A note with no stored number falls back to the number made from its id.
    base.noteNo = q.value(0).toString().isEmpty() ? documentNumber(noteId) : q.value(0).toString();
    base.from = q.value(1).toString();
    base.to = q.value(2).toString();
    base.consignee = q.value(3).toString();
    base.phone = q.value(4).toString();
    base.date = q.value(5).toDateTime().date();
    // When the stored value does not convert to a date-time, its first ten characters are read as
    // yyyy-MM-dd text.
    if (!base.date.isValid())
        base.date = QDate::fromString(q.value(5).toString().left(10), QStringLiteral("yyyy-MM-dd"));
    // Total_amount is the piece count. It is clamped so that 0 or an empty value still prints one
    // label and a huge count prints at most 9999.
    const int count = qBound(1, q.value(6).toInt(), 9999);
    // The note query is released before the goods query is opened.
    q.finish();
    QStringList goods;
    QSqlQuery g = db.select(
        QStringLiteral("SELECT T_goods_name FROM O_Trans_detail WHERE Otrans_id = ? ORDER BY ID"),
        {noteId});
    // Names are trimmed and kept once each, in detail order: "A", "B", "A" join to "A、B".
    while (g.next())
        if (!goods.contains(g.value(0).toString().trimmed()))
            goods << g.value(0).toString().trimmed();
    base.goods = goods.join(QStringLiteral("、"));
    // whoever hands the pieces over sees that money goes with them
    if (const std::optional<money::Cod> cod = money::codOf(db, noteId))
        base.cod = money::fenText(cod->amountFen);
    base.pieces = count;
    // Each label is a copy of base, so all labels share the note's fields and differ only in piece
    // and code.
    for (int i = 1; i <= count; ++i) {
        Label l = base;
        l.piece = i;
        l.code = pieceCode(noteId, i);
        out << l;
    }
    return out;
}

std::optional<Found> find(Database& db, const QString& scanned) {
    // Text that parses as neither form never reaches the database.
    const std::optional<CodeRef> ref = parseCode(scanned);
    if (!ref)
        return std::nullopt;
    QSqlQuery q = db.select(
        QStringLiteral("SELECT status, Is_date, Rece_addr, Total_amount FROM O_Trans_order "
                       "WHERE Otrans_id = ?"),
        {ref->noteId});
    // A missing note gives nullopt. Its count is then raised to at least one, as labels are: with
    // count 3, "1234-5" is refused, while a bare number (piece 0) always passes.
    if (!q.next())
        return std::nullopt;
    // a piece beyond the note's count is a code of another note misread, not this one
    if (ref->piece > qMax(1, q.value(3).toInt()))
        return std::nullopt;
    Found f;
    f.noteId = ref->noteId;
    f.noteStatus = q.value(0).toString();
    // Read the same way as a label's date, with a text fallback when the value is not a date-time.
    f.noteDate = q.value(1).toDateTime().date();
    if (!f.noteDate.isValid())
        f.noteDate =
            QDate::fromString(q.value(1).toString().left(10), QStringLiteral("yyyy-MM-dd"));
    f.place = q.value(2).toString();
    q.finish();
    QSqlQuery t =
        db.select(QStringLiteral("SELECT ticket_id, status FROM P_Task_ticket WHERE Otrans_id = ? "
                                 "ORDER BY ticket_id DESC"),
                  {ref->noteId});
    // Rows come newest first, so only the first is kept. With no row, ticketId stays 0, which
    // noTicket reads as not yet processed.
    if (t.next()) {
        f.ticketId = t.value(0).toLongLong();
        f.ticketStatus = t.value(1).toString();
    }
    return f;
}

QString notFound(const QString& scanned) {
    return QStringLiteral("条码“%1”没有找到对应的托运单。").arg(scanned.trimmed());
}

QString noTicket(const std::optional<Found>& found, const QString& scanned) {
    if (!found)
        return notFound(scanned);
    // A found note without a ticket names its current status, so the clerk sees how far the note
    // got.
    if (found->ticketId == 0)
        return QStringLiteral("托运单 %1 还没有处理成作业票（%2）。")
            .arg(documentNumber(found->noteId), found->noteStatus);
    return {};
}

} // namespace freight::pieces
