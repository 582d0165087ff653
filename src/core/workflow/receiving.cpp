/*
 * Runs the receiving end of road transport: confirming a bill's arrival by counting or scanning
 * pieces, raising and closing road exceptions, telling consignees, handing goods over with their
 * money, and putting together a note's history. An ArrivalCheck is loaded from a departed bill and
 * changed by scan, setReceived, setDamaged and setRemark; confirm then writes its arrival lines
 * and exceptions. pieceCount reads arrival lines, closed shortages and handovers to tell how many
 * pieces can still go out. handOver and closeException use it to decide when a note and its
 * tickets become completed. Each writing entry point checks the Dispatch right and does its writes
 * inside one Transaction.
 */
#include "core/workflow/receiving.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

#include "core/db/app_settings.h"
#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/status.h"
#include "core/db/transaction.h"
#include "core/workflow/consignment.h"
#include "core/workflow/pieces.h"

namespace freight::receiving {

namespace {

// Keeps the first reason: a later failure never overwrites text already in *error, and a null
// error is allowed. It always returns false, so callers can write return fail(...).
bool fail(QString* error, const QString& why) {
    if (error && error->isEmpty())
        *error = why;
    return false;
}

QString noteName(qint64 noteId) {
    return QStringLiteral("托运单 %1").arg(documentNumber(noteId));
}
QString billName(int billId) {
    return QStringLiteral("运输单 %1").arg(documentNumber(billId));
}

// The name the records keep for the person at work: as the trail of changes names them.
QString person(const Session& session) {
    // An empty login is recorded as the system, so a row never keeps an empty name.
    const Actor& who = session.person();
    return who.login.isEmpty() ? QStringLiteral("(系统)") : who.login;
}

QString when(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The bill, ticket and note rows of a bill's notes, in the order they were loaded.
const char* const kBillNotes =
    "SELECT t.Otrans_id, t.ticket_id, o.Rece_name, o.Rece_tel, o.Total_amount FROM Move_ticket m "
    "JOIN P_Task_ticket t ON t.ticket_id = m.ticket_id JOIN O_Trans_order o ON o.Otrans_id = "
    "t.Otrans_id "
    "WHERE m.Move_ID = ? ORDER BY m.Move_ticket_ID";

// A note's pieces as labelled: its count, at least one.
int piecesOf(const QVariant& totalAmount) {
    // An empty or zero count gives 1, the same floor labels use: 0 gives 1, 5 gives 5.
    return qMax(1, totalAmount.toInt());
}

// The newest bill that carries a note, 0 when none does.
int billOfNote(Database& db, qint64 noteId) {
    // Over every bill loading any of the note's tickets, the highest Move_ID wins. A NULL result
    // (no bill) converts to 0.
    return db
        .scalar(
            QStringLiteral(
                "SELECT MAX(m.Move_ID) FROM Move_ticket m JOIN P_Task_ticket t ON t.ticket_id = "
                "m.ticket_id WHERE t.Otrans_id = ?"),
            {noteId})
        .toInt();
}

// Where a note's receiving place is not this station's, the reason it is not ours to handle.
QString notOurs(Database& db, const QString& what, const QString& place) {
    // A station with no place of its own accepts every place. Otherwise a note bound for "B" at a
    // station in "A" yields the refusal text, and an empty place shows as not filled in.
    const QString own = ownPlace(db);
    if (own.isEmpty() || own == place)
        return {};
    return QStringLiteral("%1 发往%2，不是本站（%3）的到货。")
        .arg(what, place.isEmpty() ? QStringLiteral("（未填）") : place, own);
}

// The RETURNING clause makes scalar give the new key. An invalid or null value means the insert
// failed; the reason is scalar's own message, else the connection's last error.
std::optional<qint64> insertReturning(Database& db, const QString& sql, const QVariantList& binds,
                                      QString* error) {
    QString err;
    const QVariant id = db.scalar(sql, binds, &err);
    // Only this path reports the error: the caller receives nullopt and must not write again.
    if (!id.isValid() || id.isNull()) {
        fail(error, err.isEmpty() ? db.lastError() : err);
        return std::nullopt;
    }
    return id.toLongLong();
}

std::optional<qint64> insertException(Database& db, const Session& session, const Exception& e,
                                      const QString& place, const QDateTime& at, QString* error) {
    // Zero bill or piece is bound as a typed NULL, so the column holds NULL rather than 0. Every
    // new exception starts Open. It opens no unit of its own: confirm and raiseException call it
    // inside theirs, so a failure here leaves their unit uncommitted.
    const std::optional<qint64> id = insertReturning(
        db,
        QStringLiteral(
            "INSERT INTO road_exception (Otrans_id, Move_ID, piece, kind, quantity, remark, "
            "found_by, found_at, "
            "place, state) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING exception_id"),
        {e.noteId, e.billId ? QVariant(e.billId) : QVariant(QMetaType(QMetaType::Int)),
         e.piece ? QVariant(e.piece) : QVariant(QMetaType(QMetaType::Int)), e.kind, e.quantity,
         e.remark.trimmed(), person(session), db.dateValue(at), place, Open},
        error);
    if (!id)
        return std::nullopt;
    // The log shows each created field with an empty old value. Piece and remark are added only
    // when they carry something.
    QList<audit::FieldChange> c{{QStringLiteral("Otrans_id"), QVariant(), e.noteId},
                                {QStringLiteral("kind"), QVariant(), e.kind},
                                {QStringLiteral("quantity"), QVariant(), e.quantity}};
    if (e.piece)
        c << audit::FieldChange{QStringLiteral("piece"), QVariant(), e.piece};
    if (!e.remark.trimmed().isEmpty())
        c << audit::FieldChange{QStringLiteral("remark"), QVariant(), e.remark.trimmed()};
    if (!audit::write(db, session, QStringLiteral("road_exception"), *id, audit::action::Create, c,
                      error))
        return std::nullopt;
    return id;
}

} // namespace

// No configured station place gives an empty string, which notOurs and raiseException read as no
// place of our own.
QString ownPlace(Database& db) {
    return consignment::currentStationPlace(db).value_or(QString());
}

// Lists departed bills bound for the place. rows keeps the query without its ORDER BY, and order
// repeats the same sort as pairs, true standing for descending, as the DESC appended below shows.
road::ListQuery arrivalList(Database& db, const QString& place) {
    road::ListQuery q;
    q.sql = QStringLiteral("SELECT * FROM Move_order WHERE Rece_addr = ? AND status = ?");
    q.binds = {place, status::Departed};
    q.rows = q.sql;
    q.order = {{QStringLiteral("Add_date"), true}, {QStringLiteral("Move_ID"), true}};
    q.sql += QStringLiteral(" ORDER BY Add_date DESC, Move_ID DESC");
    (void)db;
    return q;
}

// ---- arrival ----

std::optional<ArrivalCheck> ArrivalCheck::load(Database& db, int billId, QString* error) {
    // Read fresh, so a bill deleted or finished by someone else since it was listed is refused
    // here.
    const QList<QSqlRecord> bill = db.rows(
        QStringLiteral("SELECT status, Rece_addr FROM Move_order WHERE Move_ID = ?"), {billId});
    if (bill.isEmpty()) {
        fail(error, QStringLiteral("%1 已被其他用户删除。").arg(billName(billId)));
        return std::nullopt;
    }
    const QString st = bill.first().value(0).toString();
    // Only a departed bill can be checked. When finishedBy names who already ended it, that text
    // is given instead of the status message.
    if (st != status::Departed) {
        const QString who = road::finishedBy(db, billId);
        fail(error,
             !who.isEmpty()
                 ? who + QStringLiteral("。")
                 : QStringLiteral("%1 是%2，还没有起运，不能确认到货。").arg(billName(billId), st));
        return std::nullopt;
    }
    ArrivalCheck c;
    c.m_billId = billId;
    c.m_place = bill.first().value(1).toString();
    // One NoteCheck per note on the bill, in loading order; the index a caller keeps is a place in
    // this list.
    for (const QSqlRecord& r : db.rows(QString::fromLatin1(kBillNotes), {billId})) {
        NoteCheck n;
        n.noteId = r.value(0).toLongLong();
        n.ticketId = r.value(1).toLongLong();
        n.consignee = r.value(2).toString();
        n.phone = r.value(3).toString();
        n.expected = piecesOf(r.value(4));
        // With no counting at all, confirm records no difference for the note.
        n.received = n.expected; // all there until counted otherwise
        c.m_notes << n;
    }
    return c;
}

// A linear search: -1 when the note is not on this bill.
int ArrivalCheck::indexOf(qint64 noteId) const {
    for (int i = 0; i < m_notes.size(); ++i)
        if (m_notes[i].noteId == noteId)
            return i;
    return -1;
}

std::optional<int> ArrivalCheck::scan(Database& db, const QString& code, QString* message) {
    const auto say = [&](const QString& text) {
        if (message)
            *message = text;
    };
    // Refusals come in order: unreadable code, a bare note number, a note not on this bill, a
    // piece beyond the count, a piece already scanned. Each one leaves the counts untouched.
    const std::optional<pieces::CodeRef> ref = pieces::parseCode(code);
    if (!ref) {
        say(pieces::notFound(code));
        return std::nullopt;
    }
    // A bare note number says nothing about which piece came, so it cannot be counted.
    if (ref->piece == 0) {
        say(QStringLiteral(
                "%1 是托运单号，不是件标签：请扫描每一件的标签，或在“实到件数”里输入件数。")
                .arg(code.trimmed()));
        return std::nullopt;
    }
    const int i = indexOf(ref->noteId);
    // For a note not on this bill, the message tells whether it does not exist, is on another bill
    // or is on no bill yet.
    if (i < 0) {
        const QVariant exists =
            db.scalar(QStringLiteral("SELECT Otrans_id FROM O_Trans_order WHERE Otrans_id = ?"),
                      {ref->noteId});
        // scalar gives an invalid value when no row matches.
        if (!exists.isValid()) {
            say(pieces::notFound(code));
            return std::nullopt;
        }
        // Names the newest bill that carries the note; with none, the message says it is not
        // loaded yet.
        const int other = billOfNote(db, ref->noteId);
        say(other ? QStringLiteral("件 %1 属于%2，不在%3上。")
                        .arg(code.trimmed(), billName(other), billName(m_billId))
                  : QStringLiteral("件 %1 的%2 还没有装上运输单，不在%3上。")
                        .arg(code.trimmed(), noteName(ref->noteId), billName(m_billId)));
        return std::nullopt;
    }
    NoteCheck& n = m_notes[i];
    // With 3 pieces expected, "1234-4" is refused as not this note's piece.
    if (ref->piece > n.expected) {
        say(QStringLiteral("件 %1 不是%2的件：它只有 %3 件。")
                .arg(code.trimmed(), noteName(n.noteId))
                .arg(n.expected));
        return std::nullopt;
    }
    // The same label scanned twice counts once.
    if (n.scanned.contains(ref->piece)) {
        say(QStringLiteral("件 %1 已经扫描过了。").arg(code.trimmed()));
        return std::nullopt;
    }
    // Only on the first accepted scan of the whole bill, notes whose count was not typed by hand
    // drop to 0 received. Notes never scanned afterwards are then treated as not arrived, while
    // typed counts stay.
    if (m_scanned.isEmpty()) {
        // the scanner counts from here on: a note none of whose pieces is scanned did not come
        for (NoteCheck& each : m_notes)
            if (!m_typed.contains(each.noteId))
                each.received = 0;
    }
    // m_scanned records notes with any scanned piece; it is what makes the reset above happen only
    // once.
    m_scanned.insert(n.noteId);
    n.scanned.insert(ref->piece);
    m_typed.remove(n.noteId);
    // Received is the number of distinct pieces scanned: scanning 1 and 3 of 4 gives 2/4.
    n.received = int(n.scanned.size());
    say(QStringLiteral("%1 第 %2 件，已点 %3/%4 件。")
            .arg(noteName(n.noteId))
            .arg(ref->piece)
            .arg(n.received)
            .arg(n.expected));
    // The note's index, so the caller can refresh that row.
    return i;
}

// Negative counts become 0. Marking the note typed keeps a later first scan from zeroing it, and
// makes confirm record a shortage as one quantity rather than per piece.
void ArrivalCheck::setReceived(int index, int count) {
    if (index < 0 || index >= m_notes.size())
        return;
    m_notes[index].received = qMax(0, count);
    // A scan of this note later on removes the mark, and the scanner's count then rules.
    m_typed.insert(m_notes[index].noteId);
}

void ArrivalCheck::setDamaged(int index, int count) {
    if (index >= 0 && index < m_notes.size())
        m_notes[index].damaged = qMax(0, count);
}

void ArrivalCheck::setRemark(int index, const QString& remark) {
    if (index >= 0 && index < m_notes.size())
        m_notes[index].remark = remark;
}

// Expected 5, received 3, damaged 1 gives the shortage "2 件" and the damage "1 件" joined by "，". A
// note with no difference gives an empty string.
QString ArrivalCheck::differences(int index) const {
    if (index < 0 || index >= m_notes.size())
        return {};
    const NoteCheck& n = m_notes[index];
    QStringList parts;
    // Shortage and surplus exclude each other; damage can come with either.
    if (n.received < n.expected)
        parts << QStringLiteral("%1 %2 件").arg(kind::Short).arg(n.expected - n.received);
    if (n.received > n.expected)
        parts << QStringLiteral("%1 %2 件").arg(kind::Surplus).arg(n.received - n.expected);
    if (n.damaged > 0)
        parts << QStringLiteral("%1 %2 件").arg(kind::Damaged).arg(n.damaged);
    return parts.join(QStringLiteral("，"));
}

// Any note with differences text makes the bill differ.
bool ArrivalCheck::anyDifference() const {
    for (int i = 0; i < m_notes.size(); ++i)
        if (!differences(i).isEmpty())
            return true;
    return false;
}

bool ArrivalCheck::confirm(Database& db, const Session& session, const QDateTime& arrivedAt,
                           QString* error) {
    // Every check here runs before the unit opens, so a refusal writes nothing.
    if (!session.allowed(Right::Dispatch, error))
        return false;
    // Only the station the bill is bound for may confirm it, unless the station has no place of
    // its own.
    if (const QString why = notOurs(db, billName(m_billId), m_place); !why.isEmpty())
        return fail(error, why);
    // Damaged pieces are among those received: received 2 and damaged 3 is refused.
    for (const NoteCheck& n : std::as_const(m_notes))
        if (n.damaged > n.received)
            return fail(error, QStringLiteral("%1 破损 %2 件，多于实到的 %3 件。")
                                   .arg(noteName(n.noteId))
                                   .arg(n.damaged)
                                   .arg(n.received));
    // An invalid arrival time means now.
    const QDateTime at = arrivedAt.isValid() ? arrivedAt : QDateTime::currentDateTime();
    // Every write below is one unit: the bill's completion, each arrival line and each exception.
    // Any early return leaves the unit uncommitted.
    Transaction unit(db);
    if (!unit.isActive())
        return fail(error, db.lastError());
    // the bill's step is the one 完成 takes: whichever of the two comes first wins
    if (!road::completeBill(db, session, m_billId, at, audit::action::Arrive, error))
        return false;
    // the notes on it now, not as loaded: one taken off before it left is not counted
    QList<qint64> onBill;
    // Reread after the bill is completed, inside the same unit.
    for (const QSqlRecord& r : db.rows(QString::fromLatin1(kBillNotes), {m_billId}))
        onBill << r.value(0).toLongLong();
    const QString who = person(session);
    // Each loaded note gets one arrival line and its exceptions; a single note no longer on the
    // bill fails the whole confirm.
    for (int i = 0; i < m_notes.size(); ++i) {
        const NoteCheck& n = m_notes[i];
        if (!onBill.contains(n.noteId))
            return fail(error, QStringLiteral("%1 已不在%2上，请重新打开运输单核对。")
                                   .arg(noteName(n.noteId), billName(m_billId)));
        // Expected, received and damaged are kept as counted, whatever exceptions follow.
        const std::optional<qint64> line =
            insertReturning(db,
                            QStringLiteral("INSERT INTO arrival_line (Move_ID, Otrans_id, "
                                           "ticket_id, expected, received, damaged, remark, "
                                           "checked_by, checked_at, place) VALUES (?, ?, ?, ?, ?, "
                                           "?, ?, ?, ?, ?) RETURNING arrival_id"),
                            {m_billId, n.noteId, n.ticketId, n.expected, n.received, n.damaged,
                             n.remark.trimmed(), who, db.dateValue(at), m_place},
                            error);
        if (!line)
            return false;
        Exception e;
        e.noteId = n.noteId;
        e.billId = m_billId;
        e.remark = n.remark;
        // A shortage is raised per piece only when the scanner decided this note's count. A note
        // with nothing scanned falls to the else branch: expected 4 and received 0 give one
        // exception for 4 pieces.
        if (n.received < n.expected) {
            e.kind = kind::Short;
            // With 4 expected and pieces 1 and 3 scanned, pieces 2 and 4 each get an exception of
            // quantity 1.
            if (!n.scanned.isEmpty() && !m_typed.contains(n.noteId)) {
                // the scanner knows which pieces did not come: one exception each
                for (int p = 1; p <= n.expected; ++p)
                    if (!n.scanned.contains(p)) {
                        e.piece = p;
                        e.quantity = 1;
                        if (!insertException(db, session, e, m_place, at, error))
                            return false;
                    }
                // Cleared so the surplus and damage exceptions below are not tied to a piece.
                e.piece = 0;
            } else {
                // A typed count gives one exception for the gap: expected 5 and typed 3 give
                // quantity 2.
                e.quantity = n.expected - n.received;
                if (!insertException(db, session, e, m_place, at, error))
                    return false;
            }
        }
        // A surplus is only possible from a typed count, since scans cannot exceed the expected
        // pieces.
        if (n.received > n.expected) {
            e.kind = kind::Surplus;
            e.quantity = n.received - n.expected;
            if (!insertException(db, session, e, m_place, at, error))
                return false;
        }
        // Damage is raised as well as any shortage or surplus, with the same bill and remark.
        if (n.damaged > 0) {
            e.kind = kind::Damaged;
            e.quantity = n.damaged;
            if (!insertException(db, session, e, m_place, at, error))
                return false;
        }
    }
    // Reached only when every note's writes succeeded.
    return unit.commit(error);
}

// ---- exceptions ----

std::optional<qint64> raiseException(Database& db, const Session& session, const Exception& e,
                                     QString* error) {
    if (!session.allowed(Right::Dispatch, error))
        return std::nullopt;
    // The kind must be one of the known kinds; the message lists them all.
    if (!kind::all().contains(e.kind)) {
        fail(error,
             QStringLiteral("请选择异常类型（%1）。").arg(kind::all().join(QStringLiteral("、"))));
        return std::nullopt;
    }
    // A quantity of 0 or less is refused.
    if (e.quantity < 1) {
        fail(error, QStringLiteral("异常件数要大于 0。"));
        return std::nullopt;
    }
    const QList<QSqlRecord> note = db.rows(
        QStringLiteral("SELECT Rece_addr FROM O_Trans_order WHERE Otrans_id = ?"), {e.noteId});
    if (note.isEmpty()) {
        fail(error, QStringLiteral("%1 不存在或已被删除。").arg(noteName(e.noteId)));
        return std::nullopt;
    }
    // Recorded at the station's own place, else at the note's receiving place when the station has
    // none.
    const QString own = ownPlace(db);
    Exception row = e;
    // With no bill given, the newest bill carrying the note is used; 0 (no bill) is stored as
    // NULL.
    if (!row.billId)
        row.billId = billOfNote(db, e.noteId);
    Transaction unit(db);
    if (!unit.isActive()) {
        fail(error, db.lastError());
        return std::nullopt;
    }
    // Dated now: an exception raised by hand has no other time to take.
    const std::optional<qint64> id =
        insertException(db, session, row, own.isEmpty() ? note.first().value(0).toString() : own,
                        QDateTime::currentDateTime(), error);
    if (!id || !unit.commit(error))
        return std::nullopt;
    return id;
}

bool closeException(Database& db, const Session& session, qint64 exceptionId,
                    const QString& howEnded, const QString& amount, const QString& remark,
                    QString* error) {
    if (!session.allowed(Right::Dispatch, error))
        return false;
    if (!outcome::all().contains(howEnded))
        return fail(error, QStringLiteral("请选择处理结果（%1）。")
                               .arg(outcome::all().join(QStringLiteral("、"))));
    // Stays a typed NULL for every outcome other than compensation.
    QVariant paid(QMetaType(QMetaType::Double));
    // Compensation needs an amount above 0 and at most 1e10. Text that is not a number, such as
    // "abc", is refused.
    if (howEnded == outcome::Compensated) {
        bool ok = false;
        const double v = amount.trimmed().toDouble(&ok);
        if (!ok || v <= 0 || v > 1e10)
            return fail(error, QStringLiteral("请填写赔偿金额（大于 0 的数）。"));
        paid = v;
    } else if (!amount.trimmed().isEmpty()) {
        return fail(error, QStringLiteral("只有“%1”才填写金额。").arg(outcome::Compensated));
    }
    Transaction unit(db);
    if (!unit.isActive())
        return fail(error, db.lastError());
    const QDateTime now = QDateTime::currentDateTime();
    int rows = 0;
    // Guarded by state = Open, so only one of two clerks closing the same exception changes the
    // row; the other gets 0 rows.
    if (!db.exec(QStringLiteral("UPDATE road_exception SET state = ?, outcome = ?, amount = ?, "
                                "closed_by = ?, closed_at = ?, "
                                "close_remark = ? WHERE exception_id = ? AND state = ?"),
                 {Closed, howEnded, paid, person(session), db.dateValue(now), remark.trimmed(),
                  exceptionId, Open},
                 error, &rows))
        return false;
    // 0 rows means the exception is gone or already closed. The later case reports who closed it,
    // when, and how.
    if (rows == 0) {
        const QList<QSqlRecord> was = db.rows(
            QStringLiteral(
                "SELECT closed_by, closed_at, outcome FROM road_exception WHERE exception_id = ?"),
            {exceptionId});
        if (was.isEmpty())
            return fail(error, QStringLiteral("异常 %1 不存在。").arg(exceptionId));
        return fail(error, QStringLiteral("异常 %1 已由 %2 于 %3 结案（%4）。")
                               .arg(QString::number(exceptionId), was.first().value(0).toString(),
                                    when(Dialect::dateFrom(was.first().value(1))),
                                    was.first().value(2).toString()));
    }
    // a missing piece settled otherwise may be all that kept its note open
    const QList<QSqlRecord> ex =
        db.rows(QStringLiteral("SELECT Otrans_id, kind FROM road_exception WHERE exception_id = ?"),
                {exceptionId});
    // A shortage closed with any outcome other than found counts as lost in pieceCount. That may
    // finish a note whose other pieces were all handed over: total 5, handed 4 and 1 lost gives 5
    // ≥ 5. The note also needs nothing left to pay.
    if (!ex.isEmpty() && ex.first().value(1).toString() == kind::Short &&
        howEnded != outcome::Found) {
        const qint64 note = ex.first().value(0).toLongLong();
        const PieceCount p = pieceCount(db, note);
        // Both updates move only rows still Arrived, so a note in any other status is left alone.
        if (p.handed + p.lost >= p.total && money::dueOf(db, note).total() == 0 &&
            (!db.exec(QStringLiteral(
                          "UPDATE O_Trans_order SET status = ? WHERE Otrans_id = ? AND status = ?"),
                      {status::Completed, note, status::Arrived}, error) ||
             !db.exec(QStringLiteral(
                          "UPDATE P_Task_ticket SET status = ? WHERE Otrans_id = ? AND status = ?"),
                      {status::Completed, note, status::Arrived}, error)))
            return false;
    }
    // The log records the state change, the outcome, and the amount and remark only when given.
    QList<audit::FieldChange> c{{QStringLiteral("state"), Open, Closed},
                                {QStringLiteral("outcome"), QVariant(), howEnded}};
    if (!paid.isNull())
        c << audit::FieldChange{QStringLiteral("amount"), QVariant(), paid};
    if (!remark.trimmed().isEmpty())
        c << audit::FieldChange{QStringLiteral("close_remark"), QVariant(), remark.trimmed()};
    return audit::write(db, session, QStringLiteral("road_exception"), exceptionId,
                        audit::action::Change, c, error) &&
           unit.commit(error);
}

// WHERE 1 = 1 lets each filter append " AND ..."; an empty place or state means no filter on it.
road::ListQuery exceptionList(Database& db, const QString& place, const QString& state) {
    (void)db;
    road::ListQuery q;
    q.sql = QStringLiteral("SELECT * FROM road_exception WHERE 1 = 1");
    if (!place.isEmpty()) {
        q.sql += QStringLiteral(" AND place = ?");
        q.binds << place;
    }
    if (!state.isEmpty()) {
        q.sql += QStringLiteral(" AND state = ?");
        q.binds << state;
    }
    // Newest exceptions first; rows and order carry the same query and sort separately, as in
    // arrivalList.
    q.rows = q.sql;
    q.order = {{QStringLiteral("exception_id"), true}};
    q.sql += QStringLiteral(" ORDER BY exception_id DESC");
    return q;
}

// One readable line per open exception of the note, oldest first.
QStringList openExceptions(Database& db, qint64 noteId) {
    QStringList out;
    QSqlQuery q = db.select(
        QStringLiteral(
            "SELECT exception_id, kind, quantity, piece, remark, found_at FROM road_exception "
            "WHERE Otrans_id = ? AND state = ? ORDER BY exception_id"),
        {noteId, Open});
    while (q.next()) {
        QString line =
            QStringLiteral("异常 %1：%2 %3 件")
                .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        // The piece is shown only when the exception names one.
        if (q.value(3).toInt() > 0)
            line += QStringLiteral("（第 %1 件）").arg(q.value(3).toInt());
        line += QStringLiteral("，%1").arg(when(Dialect::dateFrom(q.value(5))));
        if (!q.value(4).toString().isEmpty())
            line += QStringLiteral("，") + q.value(4).toString();
        out << line;
    }
    return out;
}

// ---- notice ----

road::ListQuery noticeList(Database& db, const QString& place) {
    // Arrived notes at the place within the last kArrivalDays days, oldest first. remaining is
    // pieces minus those handed over; arrived_at is the latest end date of the note's bills;
    // notified_at is the last notice. to_collect is the freight only on 货到付 notes, and cod_due_fen
    // is the amount still owed, NULL when the note has none.
    road::ListQuery q;
    // what is still to be handed over, when it came and when the consignee was last told; the
    // freight to collect on 货到付 notes
    q.sql =
        QStringLiteral("SELECT Otrans_id, Otrans_NO, Rece_name, Rece_tel, Rece_unit, Total_amount, "
                       "Total_amount - COALESCE((SELECT SUM(h.pieces) FROM handover h WHERE "
                       "h.Otrans_id = O_Trans_order.Otrans_id), 0) "
                       "AS remaining, "
                       "(SELECT MAX(b.End_date) FROM P_Task_ticket t JOIN Move_ticket m ON "
                       "m.ticket_id = t.ticket_id "
                       "JOIN Move_order b ON b.Move_ID = m.Move_ID WHERE t.Otrans_id = "
                       "O_Trans_order.Otrans_id) AS arrived_at, "
                       "(SELECT MAX(n.notified_at) FROM note_notice n WHERE n.Otrans_id = "
                       "O_Trans_order.Otrans_id) AS notified_at, "
                       "CASE WHEN Paytype = ? THEN Result_fund ELSE 0 END AS to_collect, "
                       "(SELECT c.amount_fen - COALESCE((SELECT SUM(k.fen) FROM collection k WHERE "
                       "k.Otrans_id = c.Otrans_id AND k.kind = ?), 0) "
                       "FROM note_cod c WHERE c.Otrans_id = O_Trans_order.Otrans_id) AS "
                       "cod_due_fen, Paytype, Is_date "
                       "FROM O_Trans_order WHERE Rece_addr = ? AND status = ? AND Is_date >= ?");
    // Binds follow the order of the ? marks: payment type, collection kind, place, status, then
    // the earliest Is_date.
    q.binds = {QStringLiteral("货到付"), money::kind::Cod, place, status::Arrived,
               db.dayStart(QDate::currentDate().addDays(-kArrivalDays))};
    // rows has no ORDER BY, and order gives ascending Is_date and id to match the appended sort.
    q.rows = q.sql;
    q.order = {{QStringLiteral("Is_date"), false}, {QStringLiteral("Otrans_id"), false}};
    q.sql += QStringLiteral(" ORDER BY Is_date, Otrans_id");
    return q;
}

bool markNotified(Database& db, const Session& session, qint64 noteId, const QDateTime& at,
                  QString* error) {
    // The right is checked before anything is read.
    if (!session.allowed(Right::Dispatch, error))
        return false;
    const QList<QSqlRecord> note =
        db.rows(QStringLiteral("SELECT status, Rece_addr FROM O_Trans_order WHERE Otrans_id = ?"),
                {noteId});
    // Only an arrived note needs telling; deleted notes and notes in any other status are refused.
    if (note.isEmpty())
        return fail(error, QStringLiteral("%1 已被删除。").arg(noteName(noteId)));
    // A note not yet arrived or already completed is refused with its current status.
    if (note.first().value(0).toString() != status::Arrived)
        return fail(error, QStringLiteral("%1 是%2，不用通知收货人。")
                               .arg(noteName(noteId), note.first().value(0).toString()));
    // Only the station the note is bound for may record a notice, unless the station has no place.
    if (const QString why = notOurs(db, noteName(noteId), note.first().value(1).toString());
        !why.isEmpty())
        return fail(error, why);
    const QDateTime now = at.isValid() ? at : QDateTime::currentDateTime();
    Transaction unit(db);
    if (!unit.isActive())
        return fail(error, db.lastError());
    // Each call adds a notice row, so notices pile up and noticeList shows the latest one. The
    // place recorded is the note's receiving place, and the change log gets a Notify entry in the
    // same unit.
    return db.exec(QStringLiteral("INSERT INTO note_notice (Otrans_id, notified_by, notified_at, "
                                  "place) VALUES (?, ?, ?, ?)"),
                   {noteId, person(session), db.dateValue(now), note.first().value(1).toString()},
                   error) &&
           audit::write(db, session, QStringLiteral("O_Trans_order"), noteId, audit::action::Notify,
                        {{QStringLiteral("notified_at"), QVariant(), db.dateValue(now)}}, error) &&
           unit.commit(error);
}

// Text that is not a number, or a negative count, falls back to 3; 0 is kept.
int noticeDays(const AppSettings& settings) {
    bool ok = false;
    const int days =
        settings.value(QStringLiteral("Delivery/NoticeDays"), QStringLiteral("3")).toInt(&ok);
    // An unset key reads as the default "3".
    return ok && days >= 0 ? days : 3;
}

// ---- handover ----

QString idNumberProblem(const QString& text) {
    // Trimmed and upper-cased, so a lower-case x as last character is accepted. An empty text
    // fails both forms and gets the form message.
    const QString id = text.trimmed().toUpper();
    // Each pattern is compiled once and then reused on every call.
    static const QRegularExpression form18(QStringLiteral("^\\d{17}[\\dX]$"));
    static const QRegularExpression form15(QStringLiteral("^\\d{15}$"));
    QDate born;
    // The 18-character form: each of the first 17 digits times its weight, summed; the remainder
    // mod 11 picks the expected last character from "10X98765432". A remainder of 0 wants '1' and
    // a remainder of 2 wants 'X'.
    if (form18.match(id).hasMatch()) {
        static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
        int sum = 0;
        for (int i = 0; i < 17; ++i)
            sum += (id[i].unicode() - '0') * weights[i];
        // Indexing the string needs no bounds check, since sum % 11 is always between 0 and 10.
        const QChar check = QStringLiteral("10X98765432").at(sum % 11);
        if (id[17] != check)
            return QStringLiteral("身份证号码 %1 的校验位不对。").arg(text.trimmed());
        // Digits 7 to 14 hold the birth date as yyyyMMdd.
        born = QDate::fromString(id.mid(6, 8), QStringLiteral("yyyyMMdd"));
    } else if (form15.match(id).hasMatch()) {
        // The 15-digit form has a six-digit date with no century; "19" is put in front.
        born = QDate::fromString(QStringLiteral("19") + id.mid(6, 6), QStringLiteral("yyyyMMdd"));
    } else {
        return QStringLiteral("身份证号码 %1 不对：应是 18 位（末位可以是 X）或 15 位数字。")
            .arg(text.trimmed());
    }
    // An impossible date such as a 13th month, a year before 1900, or a date in the future is
    // refused.
    if (!born.isValid() || born.year() < 1900 || born > QDate::currentDate())
        return QStringLiteral("身份证号码 %1 的出生日期不对。").arg(text.trimmed());
    return {};
}

// Finds notes for the handover window by code, phone number or name. An empty text finds nothing.
QList<qint64> findForHandover(Database& db, const QString& place, const QString& text) {
    QList<qint64> out;
    // The search works on the trimmed text, so spaces typed around a number or name are ignored.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return out;
    // Looked up by number first only when the text is a piece code, shorter than 7 characters, or
    // starts with "NO.". A longer bare number such as an 11-digit phone number goes straight to
    // the phone search.
    if (const std::optional<pieces::CodeRef> ref = pieces::parseCode(t);
        ref && (ref->piece > 0 || t.size() < 7 ||
                t.startsWith(QLatin1String("NO."), Qt::CaseInsensitive))) {
        QString sql = QStringLiteral("SELECT Otrans_id, Total_amount FROM O_Trans_order WHERE "
                                     "Otrans_id = ? AND status IN (?, ?)");
        // By number, a completed note is found too, so its past handovers can be seen.
        QVariantList binds{ref->noteId, status::Arrived, status::Completed};
        if (!place.isEmpty()) {
            sql += QStringLiteral(" AND Rece_addr = ?");
            binds << place;
        }
        QSqlQuery q = db.select(sql, binds);
        // The piece must be within the note's count: "1234-9" on a 3-piece note finds nothing.
        if (q.next() && ref->piece <= piecesOf(q.value(1))) // a piece the note has
            out << q.value(0).toLongLong();
        // A piece code that found nothing stops here. A short bare number that found nothing falls
        // through and is also tried as a phone number.
        if (!out.isEmpty() || ref->piece > 0)
            return out;
    }
    // Digits and hyphens, 4 to 20 of them, are taken as a phone number.
    static const QRegularExpression digits(QStringLiteral("^[\\d-]{4,20}$"));
    // along the place's index of status and date, newest first: a match stops the walk early,
    // and the walk never goes further back than the arrivals still worth looking at
    QString sql =
        QStringLiteral("SELECT Otrans_id FROM O_Trans_order WHERE status = ? AND Is_date >= ?");
    QVariantList binds{status::Arrived, db.dayStart(QDate::currentDate().addDays(-kArrivalDays))};
    if (!place.isEmpty()) {
        sql += QStringLiteral(" AND Rece_addr = ?");
        binds << place;
    }
    // A suffix match: "1234" finds every receiver phone that ends in 1234.
    if (digits.match(t).hasMatch()) {
        // the whole phone number or its last digits
        sql += QStringLiteral(" AND Rece_tel LIKE ?");
        binds << QStringLiteral("%") + t;
    } else {
        // '!' is the escape character, so typed % and _ match themselves: "50%" becomes the
        // pattern "%50!%%".
        QString pattern = t;
        pattern.replace(QLatin1Char('!'), QStringLiteral("!!"))
            .replace(QLatin1Char('%'), QStringLiteral("!%"))
            .replace(QLatin1Char('_'), QStringLiteral("!_"));
        sql += QStringLiteral(" AND (Rece_name LIKE ? ESCAPE '!' OR Rece_unit LIKE ? ESCAPE '!')");
        binds << QStringLiteral("%") + pattern + QStringLiteral("%")
              << QStringLiteral("%") + pattern + QStringLiteral("%");
    }
    // At most 50 notes, newest first.
    sql += QStringLiteral(" ORDER BY Is_date DESC, Otrans_id DESC LIMIT 50");
    QSqlQuery q = db.select(sql, binds);
    while (q.next())
        out << q.value(0).toLongLong();
    return out;
}

// One query reads everything pieceCount needs about the note. A missing note returns a PieceCount
// with default values.
PieceCount pieceCount(Database& db, qint64 noteId) {
    PieceCount p;
    // Binds follow the ? marks: the shortage kind, Closed and Found for the pieces found, then the
    // same three for pieces closed any other way, then the note id.
    const QList<QSqlRecord> r = db.rows(
        QStringLiteral("SELECT o.Total_amount, (SELECT COALESCE(SUM(h.pieces), 0) FROM handover h "
                       "WHERE h.Otrans_id = o.Otrans_id), "
                       "(SELECT COUNT(*) FROM arrival_line a WHERE a.Otrans_id = o.Otrans_id), "
                       "(SELECT COALESCE(SUM(a.received), 0) FROM arrival_line a WHERE a.Otrans_id "
                       "= o.Otrans_id), "
                       "(SELECT COALESCE(SUM(e.quantity), 0) FROM road_exception e WHERE "
                       "e.Otrans_id = o.Otrans_id "
                       "AND e.kind = ? AND e.state = ? AND e.outcome = ?), "
                       "(SELECT COALESCE(SUM(e.quantity), 0) FROM road_exception e WHERE "
                       "e.Otrans_id = o.Otrans_id "
                       "AND e.kind = ? AND e.state = ? AND e.outcome <> ?) "
                       "FROM O_Trans_order o WHERE o.Otrans_id = ?"),
        {kind::Short, Closed, outcome::Found, kind::Short, Closed, outcome::Found, noteId});
    // A note deleted or never stored gives no row here.
    if (r.isEmpty())
        return p;
    const QSqlRecord& x = r.first();
    // At least one piece, as labels count them.
    p.total = piecesOf(x.value(0));
    p.handed = x.value(1).toInt();
    // counted off the truck (a note that came by 完成 alone counts whole), and what was found since
    p.arrived = x.value(2).toInt() > 0 ? qMin(p.total, x.value(3).toInt()) : p.total;
    // found counts shortages closed as found; lost counts shortages closed with any other outcome.
    p.found = x.value(4).toInt();
    p.lost = x.value(5).toInt();
    return p;
}

// The pieces the count says can still be handed over.
int remainingPieces(Database& db, qint64 noteId) {
    return pieceCount(db, noteId).toHandOver();
}

// True once any handover row exists, partial or last.
bool handedOverAny(Database& db, qint64 noteId) {
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM handover WHERE Otrans_id = ?"), {noteId})
               .toInt() > 0;
}

// Records a handover of some of a note's pieces and collects money. When it is the last of the
// goods, the note and its tickets are completed in the same unit.
std::optional<qint64> handOver(Database& db, const Session& session, const Handover& h,
                               QString* error) {
    // The right is checked before any input.
    if (!session.allowed(Right::Dispatch, error))
        return std::nullopt;
    const auto refuse = [&](const QString& why) -> std::optional<qint64> {
        fail(error, why);
        return std::nullopt;
    };
    // Input is checked in order: mode, driver for delivery, signer, the signer's ID if given, then
    // piece count.
    if (h.mode != Pickup && h.mode != Delivery)
        return refuse(QStringLiteral("请选择交付方式（%1或%2）。").arg(Pickup, Delivery));
    if (h.mode == Delivery && h.driver.trimmed().isEmpty())
        return refuse(QStringLiteral("送货要填写送货司机。"));
    if (h.signer.trimmed().isEmpty())
        return refuse(QStringLiteral("请填写签收人。"));
    // An ID number is optional; only a given one is checked.
    if (!h.signerId.trimmed().isEmpty())
        if (const QString why = idNumberProblem(h.signerId); !why.isEmpty())
            return refuse(why);
    // A count of 0 or less is refused.
    if (h.pieces < 1)
        return refuse(QStringLiteral("交付件数要大于 0。"));
    // Read before the unit opens, only for the station check and the place to record.
    const QList<QSqlRecord> note = db.rows(
        QStringLiteral(
            "SELECT status, Rece_addr, Total_amount FROM O_Trans_order WHERE Otrans_id = ?"),
        {h.noteId});
    if (note.isEmpty())
        return refuse(QStringLiteral("%1 不存在或已被删除。").arg(noteName(h.noteId)));
    // Only the station the note is bound for may hand it over, unless the station has no place.
    if (const QString why = notOurs(db, noteName(h.noteId), note.first().value(1).toString());
        !why.isEmpty())
        return refuse(why);
    // An invalid handover time means now.
    const QDateTime at = h.at.isValid() ? h.at : QDateTime::currentDateTime();
    Transaction unit(db);
    if (!unit.isActive())
        return refuse(db.lastError());
    // holds the note until the end of the unit: two clerks handing over one note take turns,
    // and the second counts what the first handed over
    int rows = 0;
    // The update sets the status the row already has, so rows is 1 only when the note is Arrived.
    if (!db.exec(QStringLiteral(
                     "UPDATE O_Trans_order SET status = ? WHERE Otrans_id = ? AND status = ?"),
                 {status::Arrived, h.noteId, status::Arrived}, error, &rows))
        return std::nullopt;
    // 0 rows: the note is completed, with the last signer named when one exists, or it has not
    // arrived yet.
    if (rows == 0) {
        const QString now =
            db.scalar(QStringLiteral("SELECT status FROM O_Trans_order WHERE Otrans_id = ?"),
                      {h.noteId})
                .toString();
        // A completed note has nothing left to hand over.
        if (now == status::Completed) {
            const QList<QSqlRecord> last =
                db.rows(QStringLiteral("SELECT signer, handed_at FROM handover WHERE Otrans_id = ? "
                                       "ORDER BY handover_id DESC LIMIT 1"),
                        {h.noteId});
            return refuse(last.isEmpty()
                              ? QStringLiteral("%1 已全部交付。").arg(noteName(h.noteId))
                              : QStringLiteral("%1 已全部交付：%2 于 %3 签收。")
                                    .arg(noteName(h.noteId), last.first().value(0).toString(),
                                         when(Dialect::dateFrom(last.first().value(1)))));
        }
        return refuse(
            QStringLiteral("%1 是%2，还没有到达本站，不能交付。").arg(noteName(h.noteId), now));
    }
    // Counted after the lock above, so a handover committed by another clerk is already included.
    const PieceCount count = pieceCount(db, h.noteId);
    const int remaining = count.toHandOver();
    // Asking for more than remains is refused. With total 5, handed 1 and 2 remaining, missing is
    // 2, and the message says those come only once closed as found.
    if (h.pieces > remaining) {
        // Pieces neither handed over nor able to go out; only a positive number adds the note
        // about shortages.
        const int missing = count.total - count.handed - remaining;
        return refuse(
            QStringLiteral("%1 只剩 %2 件可以交付，不能交付 %3 件。%4")
                .arg(noteName(h.noteId))
                .arg(remaining)
                .arg(h.pieces)
                .arg(missing > 0
                         ? QStringLiteral(
                               "另有 %1 件到货时短少，找到后在异常登记里结案为“找到”才能交付。")
                               .arg(missing)
                         : QString()));
    }
    // the last of the goods: nothing is left to hand over, nor missing unsettled
    const bool last = count.handed + h.pieces + count.lost >= count.total;
    // The newest ticket made from the note; 0 is stored as NULL.
    const qint64 ticket =
        db.scalar(QStringLiteral("SELECT MAX(ticket_id) FROM P_Task_ticket WHERE Otrans_id = ?"),
                  {h.noteId})
            .toLongLong();
    // The note's receiving place is recorded with the handover, whatever the station's place.
    const QString place = note.first().value(1).toString();
    // The driver is kept only for delivery, and the ID number upper-cased, matching what
    // idNumberProblem accepted.
    const std::optional<qint64> id = insertReturning(
        db,
        QStringLiteral(
            "INSERT INTO handover (Otrans_id, ticket_id, mode, driver, signer, signer_id, pieces, "
            "handed_at, clerk, "
            "place, remark) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING handover_id"),
        {h.noteId, ticket ? QVariant(ticket) : QVariant(QMetaType(QMetaType::LongLong)), h.mode,
         h.mode == Delivery ? h.driver.trimmed() : QString(), h.signer.trimmed(),
         h.signerId.trimmed().toUpper(), h.pieces, db.dateValue(at), person(session), place,
         h.remark.trimmed()},
        error);
    // The caller gets nullopt and the unit is left uncommitted, so nothing of this handover stays.
    if (!id)
        return std::nullopt;
    // the money goes with the goods: what is due is paid when the last pieces go
    if (!money::collect(db, session, h.noteId, h.payments, last, h.shortfallReason, error))
        return std::nullopt;
    // The log entry keeps the new handover's id beside its mode, signer and pieces.
    QList<audit::FieldChange> c{{QStringLiteral("mode"), QVariant(), h.mode},
                                {QStringLiteral("signer"), QVariant(), h.signer.trimmed()},
                                {QStringLiteral("pieces"), QVariant(), h.pieces},
                                {QStringLiteral("handover_id"), QVariant(), *id}};
    // Total 5, handed 3 and 1 lost, handing 1 reaches 5: the note and its tickets go from Arrived
    // to Completed.
    if (last) {
        // the last pieces: the note's road ends here
        if (!db.exec(QStringLiteral(
                         "UPDATE O_Trans_order SET status = ? WHERE Otrans_id = ? AND status = ?"),
                     {status::Completed, h.noteId, status::Arrived}, error) ||
            !db.exec(QStringLiteral(
                         "UPDATE P_Task_ticket SET status = ? WHERE Otrans_id = ? AND status = ?"),
                     {status::Completed, h.noteId, status::Arrived}, error))
            return std::nullopt;
        // Only the last handover records the status change in the log.
        c << audit::FieldChange{QStringLiteral("status"), status::Arrived, status::Completed};
    }
    // Commit happens only after the log entry is written.
    if (!audit::write(db, session, QStringLiteral("O_Trans_order"), h.noteId,
                      audit::action::HandOver, c, error) ||
        !unit.commit(error))
        return std::nullopt;
    return id;
}

// ---- the road of a note ----

namespace {
// What the road of a note is read from: all of it by the note's id, so that on a server it
// goes out together, in one round trip.
const QString kRoadNote = QStringLiteral("SELECT Add_date, Add_name, Send_addr, Rece_addr, Is_date "
                                         "FROM O_Trans_order WHERE Otrans_id = ?");
// Processing times come from the change log, matched on the note's table and id.
const QString kRoadProcessed =
    QStringLiteral("SELECT log_time, user_name FROM audit_log WHERE table_name = ? AND "
                   "record_key = ? AND action = ? ORDER BY log_id");
// One row per bill the note was loaded on, by way of its tickets, oldest bill first.
const QString kRoadBills =
    QStringLiteral("SELECT b.Move_ID, b.Add_date, b.Start_date, b.End_date, b.status, "
                   "b.truck_no, b.sj_name, t.ticket_id "
                   "FROM P_Task_ticket t JOIN Move_ticket m ON m.ticket_id = "
                   "t.ticket_id JOIN Move_order b ON b.Move_ID = m.Move_ID "
                   "WHERE t.Otrans_id = ? ORDER BY b.Move_ID");
// Exceptions carry both their raising and, once closed, their closing.
const QString kRoadExceptions = QStringLiteral(
    "SELECT found_at, kind, quantity, piece, found_by, state, closed_at, outcome, closed_by, "
    "exception_id FROM road_exception WHERE Otrans_id = ? ORDER BY exception_id");
const QString kRoadNotices = QStringLiteral(
    "SELECT notified_at, notified_by FROM note_notice WHERE Otrans_id = ? ORDER BY notice_id");
const QString kRoadHandovers =
    QStringLiteral("SELECT handed_at, mode, pieces, signer, clerk, driver FROM handover WHERE "
                   "Otrans_id = ? ORDER BY handover_id");
} // namespace

// Builds a note's history: the loading, departure and arrival steps in bill order, then
// exceptions, notices and handovers sorted by time.
QList<RoadStep> roadOf(Database& db, qint64 noteId) {
    // the goods' own road in the order it is travelled (the dates typed on a bill need not
    // follow it); what happened at the receiving end after, in the order it happened
    QList<RoadStep> steps, later;
    // Steps on the goods' own road keep the order they are added in.
    const auto add = [&](const QVariant& at, const QString& what) {
        steps << RoadStep{Dialect::dateFrom(at), what};
    };
    // Later events can name a piece and be flagged as exceptions.
    const auto happened = [&](const QVariant& at, const QString& what, int piece = 0,
                              bool exception = false) {
        later << RoadStep{Dialect::dateFrom(at), what, piece, exception};
    };
    // The record key is bound as the id's text, as stored in the change log.
    const QVariantList processedBinds{QStringLiteral("O_Trans_order"), QString::number(noteId),
                                      audit::action::Process};
    // The reads below repeat the same statements with the same binds as listed here.
    db.readAhead({{kRoadNote, {noteId}},
                  {kRoadProcessed, processedBinds},
                  {kRoadBills, {noteId}},
                  {kRoadExceptions, {noteId}},
                  {kRoadNotices, {noteId}},
                  {kRoadHandovers, {noteId}}});
    // A missing note returns no steps.
    const QList<QSqlRecord> note = db.rows(kRoadNote, {noteId});
    if (note.isEmpty())
        return steps;
    // With no entry time, the note's Is_date is used instead. The entering user is added only when
    // recorded.
    add(note.first().value(0).isNull() ? note.first().value(4) : note.first().value(0),
        QStringLiteral("录入：%1 → %2%3")
            .arg(note.first().value(2).toString(), note.first().value(3).toString(),
                 note.first().value(1).toString().isEmpty()
                     ? QString()
                     : QStringLiteral("，") + note.first().value(1).toString()));
    // Each processing of the note in the change log adds a step with who did it.
    QSqlQuery processed = db.select(kRoadProcessed, processedBinds);
    while (processed.next())
        add(processed.value(0), QStringLiteral("审核：%1").arg(processed.value(1).toString()));
    // read whole before the arrival lines are looked up: a server's rows come one statement at a
    // time
    const QList<QSqlRecord> billRows = db.rows(kRoadBills, {noteId});
    // One loading step per bill, then a departure and an arrival step when the bill got that far.
    for (const QSqlRecord& onBill : billRows) {
        const int bill = onBill.value(0).toInt();
        const QString st = onBill.value(4).toString();
        add(onBill.value(1), QStringLiteral("装载：作业票 %1 装上%2（%3，%4）")
                                 .arg(onBill.value(7).toString(), billName(bill),
                                      onBill.value(5).toString(), onBill.value(6).toString()));
        // No departure for a bill not departed or with no start date.
        if (st != status::NotDeparted && !onBill.value(2).isNull())
            add(onBill.value(2), QStringLiteral("起运：%1").arg(billName(bill)));
        // Only a completed bill gets an arrival step, dated by the bill's end date.
        if (st == status::Completed) {
            const QList<QSqlRecord> line =
                db.rows(QStringLiteral("SELECT checked_by, expected, received, damaged, checked_at "
                                       "FROM arrival_line WHERE Move_ID = ? "
                                       "AND Otrans_id = ? ORDER BY arrival_id DESC LIMIT 1"),
                        {bill, noteId});
            // No arrival line means the bill was completed without counting; otherwise the newest
            // line for this bill and note gives the counts.
            if (line.isEmpty()) {
                add(onBill.value(3), QStringLiteral("到达：%1 完成").arg(billName(bill)));
            } else {
                const QSqlRecord& l = line.first();
                QString what = QStringLiteral("到达：%1 由 %2 点收，应到 %3 件，实到 %4 件")
                                   .arg(billName(bill), l.value(0).toString(),
                                        l.value(1).toString(), l.value(2).toString());
                // Damage is shown only when some was counted.
                if (l.value(3).toInt() > 0)
                    what += QStringLiteral("，破损 %1 件").arg(l.value(3).toInt());
                add(onBill.value(3), what);
            }
        }
    }
    // Each exception adds a raising event and, if closed, a closing event, both tied to its piece.
    QSqlQuery ex = db.select(kRoadExceptions, {noteId});
    while (ex.next()) {
        QString what =
            QStringLiteral("异常 %1：%2 %3 件")
                .arg(ex.value(9).toString(), ex.value(1).toString(), ex.value(2).toString());
        if (ex.value(3).toInt() > 0)
            what += QStringLiteral("（第 %1 件）").arg(ex.value(3).toInt());
        happened(ex.value(0), what + QStringLiteral("，%1 登记").arg(ex.value(4).toString()),
                 ex.value(3).toInt(), true);
        // Only closed exceptions have a closing event.
        if (ex.value(5).toString() == Closed)
            happened(
                ex.value(6),
                QStringLiteral("异常 %1 结案：%2，%3")
                    .arg(ex.value(9).toString(), ex.value(7).toString(), ex.value(8).toString()),
                ex.value(3).toInt(), true);
    }
    // Each notice to the consignee adds one event naming who told them.
    QSqlQuery told = db.select(kRoadNotices, {noteId});
    while (told.next())
        happened(told.value(0), QStringLiteral("通知收货人：%1").arg(told.value(1).toString()));
    // Each handover adds an event with its mode, pieces, signer, clerk, and the driver when one
    // was recorded.
    QSqlQuery handed = db.select(kRoadHandovers, {noteId});
    while (handed.next()) {
        QString what = QStringLiteral("%1：%2 件，%3 签收（经办 %4")
                           .arg(handed.value(1).toString(), handed.value(2).toString(),
                                handed.value(3).toString(), handed.value(4).toString());
        // A pickup has no driver, so none is shown.
        if (!handed.value(5).toString().isEmpty())
            what += QStringLiteral("，司机 %1").arg(handed.value(5).toString());
        happened(handed.value(0), what + QStringLiteral("）"));
    }
    // Stable: events with equal times keep the order they were added in. An event with an invalid
    // time is never put before or after another.
    std::stable_sort(later.begin(), later.end(), [](const RoadStep& a, const RoadStep& b) {
        if (!a.at.isValid() || !b.at.isValid())
            return false;
        return a.at < b.at;
    });
    // The road steps are not sorted: a bill's typed dates may run out of order.
    return steps + later;
}

// Totals of arrival lines checked at the place, one entry per day with any lines. Both dates are
// included, and days come in ascending order.
QList<ArrivalDay> arrivalsPerDay(Database& db, const QString& place, const QDate& from,
                                 const QDate& to) {
    QMap<QDate, ArrivalDay> days;
    QMap<QDate, QSet<int>> bills;
    QString sql = QStringLiteral(
        "SELECT checked_at, Move_ID, expected, received, damaged FROM arrival_line WHERE ");
    QVariantList binds;
    // An empty place counts every station's arrival lines.
    if (!place.isEmpty()) {
        sql += QStringLiteral("place = ? AND ");
        binds << place;
    }
    // The upper bound is the start of the day after to, so all of to's lines count.
    sql += QStringLiteral("checked_at >= ? AND checked_at < ?");
    // The two dates bind as the start of from and the start of the day after to.
    binds << db.dayStart(from) << db.dayStart(to.addDays(1));
    QSqlQuery q = db.select(sql, binds);
    while (q.next()) {
        // Lines are grouped by the day they were checked.
        const QDate d = Dialect::dateFrom(q.value(0)).date();
        ArrivalDay& a = days[d];
        a.day = d;
        // A bill with several notes checked the same day counts once for that day.
        bills[d].insert(q.value(1).toInt());
        const int e = q.value(2).toInt(), r = q.value(3).toInt(), broken = q.value(4).toInt();
        a.expected += e;
        a.received += r;
        // Expected 5, received 3 and 1 damaged add 3 differing pieces; a surplus counts the same
        // as a shortage.
        a.different += qAbs(e - r) + broken;
    }
    QList<ArrivalDay> out;
    // QMap keeps the days in date order, so the list comes out oldest first.
    for (auto it = days.begin(); it != days.end(); ++it) {
        it->bills = int(bills[it.key()].size());
        out << *it;
    }
    return out;
}

} // namespace freight::receiving
