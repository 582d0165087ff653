/*
 * Runs the dispatch half of the road: a waiting consignment note becomes a job ticket, tickets are
 * gathered onto a transport bill for one receiving place, and the bill is departed and then
 * completed. Each step runs in one Transaction whose write is guarded by the status (and sometimes
 * the times) it expects. When another clerk got there first, the unit is rolled back and the row
 * and the audit log are read again to say who did what and when. BillDraft keeps the tickets as
 * loaded beside the tickets as edited, and save() writes only the difference. Units that draw
 * document numbers run through runTakingNumbers, which may run them more than once.
 */
#include "core/workflow/road.h"

#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/sql_text.h"
#include "core/db/status.h"
#include "core/db/transaction.h"
#include "core/text/decimal.h"
#include "core/text/number_check.h"
#include "core/workflow/consignment.h"

namespace freight::road {

namespace {
// Keeps the first reason: a message already in *error is not overwritten, so in a chain of checks
// the earliest failure is the one reported. Always returns false, so callers can write `return
// fail(...)`.
bool fail(QString* error, const QString& why) {
    if (error && error->isEmpty())
        *error = why;
    return false;
}
// Turns typed money into a double, or into a null Double when the text is not a number (empty,
// "abc"), so the column gets NULL rather than 0. " 12.50 " gives 12.5.
QVariant money(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok ? QVariant(d) : QVariant(QMetaType(QMetaType::Double));
}
QString billName(int billId) {
    return QStringLiteral("运输单 %1").arg(documentNumber(billId));
}
} // namespace

namespace {
// "zhaomin 于 2026-12-13 10:05 到货确认": who took the last of the steps named on a document,
// from the change log; empty when the log does not say.
QString stepBy(Database& db, const QString& table, qint64 key, const QStringList& actions) {
    // The binds follow the statement's order: the table, the key as text, then one bind per action
    // to fill the IN list built from the same count.
    QVariantList binds{table, QString::number(key)};
    for (const QString& a : actions)
        binds << a;
    // Only the newest matching log row counts, so after a step was taken twice the last taker is
    // named.
    const QList<QSqlRecord> who = db.rows(
        QStringLiteral("SELECT user_name, log_time, action FROM audit_log WHERE table_name = ? "
                       "AND record_key = ? AND action IN (%1) ORDER BY log_id DESC LIMIT 1")
            .arg(placeholders(int(actions.size()))),
        binds);
    if (who.isEmpty())
        return {};
    return QStringLiteral("%1 于 %2 %3")
        .arg(who.first().value(0).toString(),
             Dialect::dateFrom(who.first().value(1)).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             who.first().value(2).toString());
}

// Who finished a completed bill (完成 or 到货确认); empty when it is not completed or the log
// does not say.
QString finisher(Database& db, int billId) {
    // A bill that is not completed has no finisher, whatever its log holds, so an older 完成 entry
    // is never reported for a bill that is now in another status.
    const QList<QSqlRecord> bill =
        db.rows(QStringLiteral("SELECT status FROM Move_order WHERE Move_ID = ?"), {billId});
    if (bill.isEmpty() || bill.first().value(0).toString() != status::Completed)
        return {};
    return stepBy(db, QStringLiteral("Move_order"), billId,
                  {audit::action::Complete, audit::action::Arrive});
}
} // namespace

// Needs the Dispatch right. The unit may be run more than once by runTakingNumbers; made receives
// the ticket number only from the run that committed.
std::optional<int> processNote(Database& db, const Session& session, qint64 noteId,
                               QString* error) {
    if (!session.allowed(Right::Dispatch, error))
        return std::nullopt;
    std::optional<int> made;
    QString why; // the last run's failure
    // One attempt: draw a number, move the note to processed, copy it into a ticket and its goods
    // lines, write the trail, and commit. `why` holds that attempt's failure for the caller.
    const auto once = [&] {
        QString err;
        Transaction unit(db);
        if (!unit.isActive()) {
            why = db.lastError();
            return false;
        }
        // only a waiting note becomes a ticket: one already processed, arrived or gone stays
        // as it is. On a server the number is read first and every write, the guard and the
        // counter's included, goes with the COMMIT: one round trip, no row held over the wire.
        const auto refused = [&] {
            // The error kind is read before the rollback, while it still describes the write that
            // failed.
            const DbErrorKind kind = db.lastErrorKind();
            why = err.isEmpty() ? db.lastError() : err;
            unit.rollback();
            if (kind != DbErrorKind::Changed)
                return false; // (a number taken first: the caller runs it again)
            // Only a guard refusal (Changed) gets its reason rewritten, from the note as it now
            // stands: deleted, already processed (naming who and when when the log says), or in
            // some other status.
            const QVariant now = db.scalar(
                QStringLiteral("SELECT status FROM O_Trans_order WHERE Otrans_id = ?"), {noteId});
            const QString name = QStringLiteral("托运单 %1").arg(documentNumber(noteId));
            if (!now.isValid())
                why = name + QStringLiteral(" 已被其他用户删除。");
            else if (const QString by = stepBy(db, QStringLiteral("O_Trans_order"), noteId,
                                               {audit::action::Process});
                     now.toString() == status::Processed && !by.isEmpty())
                why = QStringLiteral("%1 已被其他用户审核（%2），现在是“%3”，不能再审核。")
                          .arg(name, by, status::Processed);
            else if (now.toString() == status::Processed)
                why = name + QStringLiteral(" 已被其他用户审核（现在是“已处理”），不能再审核。");
            else
                why = QStringLiteral("%1 现在是“%2”，不能再审核。").arg(name, now.toString());
            return false;
        };
        // The guarded update must touch exactly one row, and only while the note is still
        // unprocessed. If another clerk processed it first, zero rows change and the refusal is
        // explained.
        const std::optional<int> n = drawJobTicketNumber(db, &err);
        if (!n ||
            !db.execGuarded(QStringLiteral("UPDATE O_Trans_order SET status = ? WHERE Otrans_id "
                                           "= ? AND status = ?"),
                            {status::Processed, noteId, status::Unprocessed}, 1))
            return refused();
        // The ticket takes the drawn number both as its id and, as text, as its ticket_no, and
        // starts out unprocessed, that is waiting to be loaded. Each of the note's detail lines
        // becomes one goods line, keeping its ID as P_ID.
        if (!db.exec(QStringLiteral(
                         "INSERT INTO P_Task_ticket (ticket_id, ticket_no, Otrans_id, Is_date, "
                         "Send_addr, Send_name, Send_tel, Rece_addr, Rece_name, Rece_tel, "
                         "Rece_unit, Rece_date, Step, freight, Volume, Total_amount, Add_name, "
                         "Add_date, status) "
                         "SELECT ?, ?, Otrans_id, Is_date, Send_addr, Send_name, Send_tel, "
                         "Rece_addr, Rece_name, Rece_tel, Rece_unit, Rece_date, Step, freight, "
                         "Volume, Total_amount, Add_name, Add_date, ? "
                         "FROM O_Trans_order WHERE Otrans_id = ?"),
                     {*n, QString::number(*n), status::Unprocessed, noteId}, &err) ||
            !db.exec(QStringLiteral(
                         "INSERT INTO p_ticket_goods (P_ID, Otrans_id, ticket_id, T_goods_name, "
                         "T_unit, T_amount, T_weight, Volume, T_character, status, Storday) "
                         "SELECT ID, ?, ?, T_goods_name, T_unit, T_amount, T_weight, Volume, "
                         "T_character, status, Storday FROM O_Trans_detail WHERE Otrans_id = ?"),
                     {noteId, *n, noteId}, &err))
            return refused();
        // the note's trail row names the ticket made from it
        if (!audit::write(db, session, QStringLiteral("O_Trans_order"), noteId,
                          audit::action::Process,
                          {{QStringLiteral("status"), status::Unprocessed, status::Processed},
                           {QStringLiteral("ticket_id"), QVariant(), *n}},
                          &err) ||
            !audit::write(db, session, QStringLiteral("P_Task_ticket"), *n, audit::action::Create,
                          {{QStringLiteral("Otrans_id"), QVariant(), noteId}}, &err) ||
            !unit.commit())
            return refused();
        made = n;
        return true;
    };
    // Every run failed: the last run's reason is reported through fail(), so it is only used when
    // *error is still empty.
    if (!runTakingNumbers(db, once)) {
        fail(error, why);
        return std::nullopt;
    }
    return made;
}

// Bills in one status made on or after the start of `from`. An empty place means any receiving
// place; ownDocumentsOnly may narrow the list further. q.rows keeps the statement as it is before
// the ORDER BY, and q.order names the same sort in its own form.
ListQuery billList(Database& db, const QString& st, const QDate& from, const QString& place) {
    ListQuery q;
    q.sql = QStringLiteral("SELECT * FROM Move_order WHERE Add_date >= ? AND status = ?");
    q.binds = {db.dayStart(from), st};
    if (!place.isEmpty()) {
        q.sql += QStringLiteral(" AND Rece_addr = ?");
        q.binds << place;
    }
    consignment::ownDocumentsOnly(db, q.sql, q.binds);
    q.rows = q.sql;
    q.order = {{QStringLiteral("Add_date"), true}, {QStringLiteral("Move_ID"), true}};
    q.sql += QStringLiteral(" ORDER BY Add_date DESC, Move_ID DESC");
    return q;
}

// Checks the required header fields in a fixed order and reports only the first one that is empty
// after trimming. With both the receiving place and the truck blank, only the receiving place is
// named.
BillCheck checkBill(const Bill& b) {
    const struct {
        const QString& value;
        BillField field;
        const char* message;
    } checks[] = {
        {b.receAddr, BillField::ReceAddr, "没有填写收货地!"},
        {b.truckNo, BillField::TruckNo, "没有填写车辆号!"},
        {b.sjName, BillField::SjName, "没有填写司机名!"},
        {b.phong, BillField::Phong, "没有填写司机电话!"},
        {b.payType, BillField::PayType, "没有填写付款方式!"},
        {b.totalFreight, BillField::TatlFund, "没有填写总运费!"},
        {b.prepaidFreight, BillField::BeforFund, "没有填写预付运费!"},
    };
    for (const auto& c : checks)
        if (c.value.trimmed().isEmpty())
            return {c.field, QString::fromUtf8(c.message), {}};
    return {};
}

// The order of checks is: required fields, at least one line, each amount within amountProblem's
// limits of 8 and 2, the total parsing as a number, and then prepaidRule. The first failure
// returns with its field and message.
BillCheck BillDraft::check(const Bill& b) const {
    if (BillCheck c = checkBill(b); !c.ok())
        return c;
    if (lineCount() == 0)
        return {BillField::Lines, QStringLiteral("没有作业票明细!"), {}};
    // an empty 未付运费 is 0, as when 预收运费 is left
    BillCheck r;
    // A blank unpaid amount is checked and stored as "0".
    r.unpaid = b.unpaidFreight.isEmpty() ? QStringLiteral("0") : b.unpaidFreight;
    const struct {
        const QString& value;
        BillField field;
    } amounts[] = {{b.totalFreight, BillField::TatlFund},
                   {b.prepaidFreight, BillField::BeforFund},
                   {r.unpaid, BillField::ResultFund}};
    for (const auto& a : amounts)
        if (const QString problem = amountProblem(a.value, 8, 2); !problem.isEmpty()) {
            r.field = a.field;
            r.message = problem;
            return r;
        }
    // The total must also read as a double, since prepaidRule works from it.
    bool okTotal = false;
    b.totalFreight.trimmed().toDouble(&okTotal);
    if (!okTotal) {
        r.field = BillField::TatlFund;
        r.message = QStringLiteral("“%1”不是有效的数字").arg(b.totalFreight);
        return r;
    }
    const consignment::Prepaid p = consignment::prepaidRule(b.totalFreight, b.prepaidFreight);
    if (!p.ok) {
        r.field = BillField::BeforFund;
        r.message = p.message;
        return r;
    }
    // When the prepaid rule works out the unpaid amount, that replaces what was typed; the caller
    // stores r.unpaid, not the typed text.
    if (p.unpaid)
        r.unpaid = *p.unpaid;
    return r;
}

// Counts the bill's lines as stored, apart from any draft.
int lineCount(Database& db, int billId) {
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM Move_ticket WHERE Move_ID = ?"), {billId})
        .toInt();
}

// A new draft gets its bill number reserved from bhzt before anything is typed; it returns nullopt
// (the reason in *error) when none can be read.
std::optional<BillDraft> BillDraft::create(Database& db, QString* error) {
    const std::optional<int> id = bhzt::read(db, QStringLiteral("Move_order"), error);
    if (!id)
        return std::nullopt;
    BillDraft d;
    d.m_billId = *id;
    return d;
}

// m_stored snapshots the bill and its lines as stored now; save() compares it with the stored
// state to notice another clerk's save. m_loaded keeps the tickets in line order, and m_tickets
// starts as the same list and is the one that gets edited.
BillDraft BillDraft::load(Database& db, int billId) {
    BillDraft d;
    d.m_new = false;
    d.m_billId = billId;
    d.m_stored =
        audit::storedRows(db, QStringLiteral("Move_order"), QStringLiteral("Move_ID"), billId,
                          QStringLiteral("Move_ticket"), QStringLiteral("Move_ticket_ID"));
    QSqlQuery q = db.select(
        QStringLiteral(
            "SELECT ticket_id FROM Move_ticket WHERE Move_ID = ? ORDER BY Move_ticket_ID"),
        {billId});
    while (q.next())
        d.m_loaded << q.value(0).toLongLong();
    d.m_tickets = d.m_loaded;
    return d;
}

// Tickets on the draft that were not on the stored bill, in the draft's order.
QList<qint64> BillDraft::added() const {
    QList<qint64> r;
    for (qint64 t : m_tickets)
        if (!m_loaded.contains(t))
            r << t;
    return r;
}

// Tickets on the stored bill that the draft has taken off, in their stored order.
QList<qint64> BillDraft::removed() const {
    QList<qint64> r;
    for (qint64 t : m_loaded)
        if (!m_tickets.contains(t))
            r << t;
    return r;
}

// Duplicates are skipped, both against the draft and within the list given, and the count is only
// of those newly put on. Given [5, 5, 7] with 7 already on, 5 is added once and 1 is returned.
int BillDraft::addTickets(const QList<qint64>& ticketIds) {
    int n = 0;
    for (qint64 t : ticketIds)
        if (!m_tickets.contains(t)) {
            m_tickets << t;
            ++n;
        }
    return n;
}

int BillDraft::removeTickets(const QList<qint64>& ticketIds) {
    // a copy: the list given may be this draft's own (all of them off), which shrinks as we go
    const QList<qint64> off = ticketIds;
    int n = 0;
    for (qint64 t : off)
        n += int(m_tickets.removeAll(t));
    return n;
}

namespace {
// The values line up one to one with kBillColumns. Amounts go through money(), so bad text becomes
// NULL. The line count fills Total_amount, and the dates are converted by the database's own
// dateValue.
QVariantList billValues(Database& db, int billId, const Bill& b, int lines) {
    return {documentNumber(billId),
            b.sendAddr,
            b.sendTel,
            b.receAddr,
            b.recepAddr,
            b.recepTel,
            b.truckNo,
            b.sjName,
            b.phong,
            b.payType,
            money(b.prepaidFreight),
            money(b.unpaidFreight),
            money(b.totalFreight),
            lines,
            db.dateValue(b.addDate),
            db.dateValue(b.startDate)};
}

// The first of the tickets that is no longer waiting, for the message.
QString takenTicket(Database& db, const QList<qint64>& ticketIds) {
    // Returns the first of the tickets that is gone or no longer waiting; the general message is
    // used when all of them look free again.
    for (qint64 t : ticketIds) {
        QSqlQuery q = db.select(
            QStringLiteral("SELECT ticket_no, status FROM P_Task_ticket WHERE ticket_id = ?"), {t});
        if (!q.next())
            return QStringLiteral("作业票 %1 已被删除").arg(t);
        if (q.value(1).toString() != status::Unprocessed)
            return QStringLiteral("作业票 %1 已被其他运输单装载").arg(q.value(0).toString());
    }
    return QStringLiteral("作业票已被其他运输单装载");
}
} // namespace

// Returns the lowest-numbered ticket whose receiving place differs from the trimmed place or is
// NULL, as a message; empty when all match. An empty list returns empty without running a query.
QString otherPlaceTicket(Database& db, const QList<qint64>& ticketIds, const QString& place) {
    if (ticketIds.isEmpty())
        return {};
    QVariantList v = idValues(ticketIds);
    v << place.trimmed();
    QSqlQuery q = db.select(
        QStringLiteral("SELECT ticket_no, Rece_addr FROM P_Task_ticket WHERE ticket_id IN (%1) "
                       "AND (Rece_addr IS NULL OR Rece_addr <> ?) ORDER BY ticket_id")
            .arg(placeholders(ticketIds.size())),
        v);
    if (!q.next())
        return {};
    return QStringLiteral("作业票 %1 的收货地是 %2，不是运输单的收货地 %3，运输单没有保存。")
        .arg(q.value(0).toString(), q.value(1).toString(), place.trimmed());
}

namespace {
// The condition on P_Task_ticket of a ticket waiting for the draft's bill at the place: those
// put on the bill are gone, those taken off it are back.
QString waitingCondition(Database& db, const QString& place, const BillDraft& draft,
                         QVariantList& binds) {
    // Builds `Rece_addr = place AND ((status = waiting AND not added to the draft) OR removed from
    // the draft)`. With ticket 4 stored on the bill and taken off, and waiting ticket 9 put on, 4
    // counts as waiting even though it is still processed in the table, and 9 does not.
    QString sql = QStringLiteral("Rece_addr = ? AND ((status = ?");
    binds << place << status::Unprocessed;
    if (const QList<qint64> on = draft.added(); !on.isEmpty()) {
        sql += QStringLiteral(" AND ticket_id NOT IN (%1)").arg(placeholders(on.size()));
        binds += idValues(on);
    }
    sql += QLatin1Char(')');
    if (const QList<qint64> off = draft.removed(); !off.isEmpty()) {
        sql += QStringLiteral(" OR ticket_id IN (%1)").arg(placeholders(off.size()));
        binds += idValues(off);
    }
    sql += QLatin1Char(')');
    consignment::ownDocumentsOnly(db, sql, binds); // on a shared server: this station's tickets
    return sql;
}
} // namespace

// The tickets that can be put on the draft now, in ticket order; the same condition that canLoad
// and loadable use.
accounts::Query waitingTickets(Database& db, const QString& place, const BillDraft& draft) {
    accounts::Query q;
    q.sql = QStringLiteral("SELECT * FROM P_Task_ticket WHERE ") +
            waitingCondition(db, place, draft, q.binds) + QStringLiteral(" ORDER BY ticket_id");
    return q;
}

// Checks in this order: already on the draft, no receiving place chosen, the ticket deleted, and
// the waiting condition. When the condition is not met, the reason is a different place if there
// is one, else the ticket's status.
LoadCheck canLoad(Database& db, qint64 ticketId, const QString& place, const BillDraft& draft) {
    const QString ticket = QStringLiteral("作业票 %1").arg(ticketId);
    if (draft.tickets().contains(ticketId))
        return {ticket + QStringLiteral(" 已在这张运输单上。")};
    if (place.trimmed().isEmpty())
        return {QStringLiteral("请先选择收货站，再扫描这张运输单的货物。")};
    QVariantList binds;
    const QString waiting = waitingCondition(db, place, draft, binds);
    binds << ticketId;
    // The condition is evaluated in SQL against this one row, so its binds come first and the
    // ticket id last, in the order of the placeholders.
    QSqlQuery q =
        db.select(QStringLiteral("SELECT Rece_addr, status, CASE WHEN %1 THEN 1 ELSE 0 END FROM "
                                 "P_Task_ticket WHERE ticket_id = ?")
                      .arg(waiting),
                  binds);
    if (!q.next())
        return {QStringLiteral("%1 已被删除。").arg(ticket)};
    if (q.value(2).toInt() == 1)
        return {};
    if (q.value(0).toString() != place)
        return {QStringLiteral("%1 的收货地是 %2，不是这张运输单的收货地 %3。")
                    .arg(ticket, q.value(0).toString(), place)};
    return {QStringLiteral("%1 不在等待装载的作业票中（%2）。").arg(ticket, q.value(1).toString())};
}

// Repeats and tickets already on the draft are dropped before the query. The result keeps the
// caller's order, not the database's. Nothing is loadable without a place.
QList<qint64> loadable(Database& db, const QList<qint64>& ticketIds, const QString& place,
                       const BillDraft& draft) {
    // canLoad()'s rule for many at once, in one statement
    QList<qint64> asked;
    for (qint64 t : ticketIds)
        if (!asked.contains(t) && !draft.tickets().contains(t))
            asked << t;
    if (asked.isEmpty() || place.trimmed().isEmpty())
        return {};
    QVariantList binds;
    const QString waiting = waitingCondition(db, place, draft, binds);
    binds += idValues(asked);
    QList<qint64> found;
    QSqlQuery q = db.select(
        QStringLiteral("SELECT ticket_id FROM P_Task_ticket WHERE %1 AND ticket_id IN (%2)")
            .arg(waiting, placeholders(asked.size())),
        binds);
    while (q.next())
        found << q.value(0).toLongLong();
    QList<qint64> r;
    for (qint64 t : asked)
        if (found.contains(t))
            r << t;
    return r;
}

namespace {
// kBillLineColumns are the line columns the audit compares. kBillLineRowColumns give the order of
// the values in each lineRows entry that save() builds.
const QStringList kBillLineColumns = {QStringLiteral("ticket_id")};
const QStringList kBillLineRowColumns = {QStringLiteral("Move_ticket_ID"),
                                         QStringLiteral("Move_ID"), QStringLiteral("ticket_id")};
// The header's columns in the order billValues gives their values.
const QStringList kBillColumns = {
    QStringLiteral("Move_NO"),   QStringLiteral("Send_addr"),    QStringLiteral("Send_tel"),
    QStringLiteral("Rece_addr"), QStringLiteral("ReceP_addr"),   QStringLiteral("ReceP_tel"),
    QStringLiteral("truck_no"),  QStringLiteral("sj_name"),      QStringLiteral("phong"),
    QStringLiteral("pay_type"),  QStringLiteral("Befor_fund"),   QStringLiteral("Result_fund"),
    QStringLiteral("Tatl_fund"), QStringLiteral("Total_amount"), QStringLiteral("Add_date"),
    QStringLiteral("Start_date")};
} // namespace

// Saves the draft as a new bill or as an edit of the stored one, in one unit. The tickets put on
// are moved to processed, the ones taken off go back to unprocessed, and the audit and draft-save
// records are written with the rows.
bool BillDraft::save(Database& db, const Session& session, const Bill& typed, QString* error) {
    if (!session.allowed(Right::Dispatch, error))
        return false;
    // the same chain as 确定, whoever calls: nothing is written past its first failure
    const BillCheck c = check(typed);
    if (!c.ok())
        return fail(error, c.message);
    Bill b = typed;
    b.unpaidFreight = c.unpaid;
    // m_landedAfterLoss is reset here and is only set again by commitDraft in this save.
    m_landedAfterLoss = false;
    // the last save could not be asked about: it may be stored already
    std::optional<Unsure> earlier;
    if (!draftSaves::settle(db, m_key, &m_unsure, &earlier, error))
        return false;
    // saved() rebases the draft on that stored save, then the edited tickets are put back, so
    // added() and removed() now measure only the changes made since.
    if (earlier) {
        // what follows saves any change since as an edit of it
        const QList<qint64> now = m_tickets;
        saved(*earlier);
        m_tickets = now;
    }
    // The lambdas below write through `error`, so it always points somewhere, even when the caller
    // passed null.
    QString failure;
    if (!error)
        error = &failure;
    // a unit that lost its numbers to another clerk's save runs again (see runTakingNumbers)
    int runs = 0;
    // The tickets to put on are fixed once for every run. Their place is enforced by the guarded
    // update below; the tickets kept from before are checked first, just below.
    const QList<qint64> on = added();
    const auto once = [&]() -> bool {
        // The previous run's message is cleared, because fail() keeps the first message and would
        // otherwise report a stale one.
        if (runs++ > 0)
            error->clear();
        Transaction unit(db);
        if (!unit.isActive())
            return fail(error, db.lastError());
        // a bill carries tickets of its own receiving place only, however they came on: those put
        // on now are held to it as they are put on, those already on are looked at here
        QList<qint64> kept = m_tickets;
        for (qint64 t : on)
            kept.removeAll(t);
        if (const QString other = otherPlaceTicket(db, kept, b.receAddr); !other.isEmpty())
            return fail(error, other);
        int billId = m_billId;
        // A new bill is watched without a key, and its key is set once the number is known.
        audit::RowWatch watch(db, session, QStringLiteral("Move_order"), QStringLiteral("Move_ID"),
                              m_new ? QVariant() : QVariant(billId));
        watch.watchLines(QStringLiteral("Move_ticket"), QStringLiteral("Move_ID"), kBillLineColumns,
                         QStringLiteral("Move_ticket_ID"));
        const int lines = lineCount();
        int rows = 0;
        // another clerk's save since this bill was loaded is not overwritten
        if (!m_new && watch.storedBefore() != m_stored.text())
            return fail(
                error,
                QStringLiteral("%1 已被其他用户修改、起运或删除，修改没有保存。请取消后重新编辑。")
                    .arg(billName(billId)));
        // The numbers are read first; on a server the tickets' guard and the counters' go with
        // the COMMIT, so that nothing is held over the wire.
        QList<QPair<QString, int>> wanted;
        if (m_new)
            wanted.append({QStringLiteral("Move_order"), 1});
        if (!on.isEmpty())
            wanted.append({QStringLiteral("Move_ticket"), int(on.size())});
        QList<int> taken;
        if (!wanted.isEmpty()) {
            const std::optional<QList<int>> numbers = bhzt::take(db, wanted, error);
            if (!numbers)
                return false;
            taken = *numbers;
        }
        if (!on.isEmpty()) {
            QVariantList v{status::Processed, status::Unprocessed, b.receAddr.trimmed()};
            v += idValues(on);
            // Exactly on.size() rows must change. If any ticket is no longer waiting or is for
            // another place, the count differs, the unit fails as Changed, and ticketsTaken then
            // explains it.
            if (!db.execGuarded(
                    QStringLiteral("UPDATE P_Task_ticket SET status = ? WHERE status = ? "
                                   "AND Rece_addr = ? AND ticket_id IN (%1)")
                        .arg(placeholders(on.size())),
                    v, int(on.size()), error))
                return false;
        }
        // The stored columns are Move_ID, the header columns in billValues order, then the status
        // and maker. A blank maker is stored as NULL.
        if (m_new) {
            billId = taken.first();
            QVariantList v{billId};
            v += billValues(db, billId, b, lines);
            v << status::NotDeparted << (b.maker.isEmpty() ? QVariant() : QVariant(b.maker));
            const QStringList columns =
                QStringList{QStringLiteral("Move_ID")} + kBillColumns +
                QStringList{QStringLiteral("status"), QStringLiteral("Add_name")};
            if (!db.exec(QStringLiteral("INSERT INTO Move_order (%1) VALUES (%2)")
                             .arg(columns.join(QStringLiteral(", ")), placeholders(columns.size())),
                         v, error))
                return false;
            watch.wrote(columns, v);
        } else {
            QVariantList v = billValues(db, billId, b, lines);
            v << billId << status::NotDeparted;
            // The edit is guarded by the bill still not having departed. Zero rows means it
            // departed or was deleted after the snapshot check.
            if (!db.exec(
                    QStringLiteral("UPDATE Move_order SET Move_NO = ?, Send_addr = ?, Send_tel = "
                                   "?, Rece_addr = ?, "
                                   "ReceP_addr = ?, ReceP_tel = ?, truck_no = ?, sj_name = ?, "
                                   "phong = ?, pay_type = ?, "
                                   "Befor_fund = ?, Result_fund = ?, Tatl_fund = ?, Total_amount "
                                   "= ?, Add_date = ?, "
                                   "Start_date = ? WHERE Move_ID = ? AND status = ?"),
                    v, error, &rows))
                return false;
            if (rows == 0)
                return fail(error, QStringLiteral("%1 已起运或已被其他用户删除，修改没有保存。")
                                       .arg(billName(billId)));
            watch.wrote(kBillColumns, v);
        }
        // the lines as this save leaves them: those kept, then those added
        QList<QVariantList> lineRows;
        const QList<qint64> off = removed();
        for (const QSqlRecord& r : watch.linesBefore())
            if (!off.contains(r.value(QStringLiteral("ticket_id")).toLongLong()))
                lineRows << QVariantList{r.value(QStringLiteral("Move_ticket_ID")),
                                         r.value(QStringLiteral("Move_ID")),
                                         r.value(QStringLiteral("ticket_id"))};
        // Lines taken off are deleted, and their tickets go back to waiting only where they are
        // still processed.
        if (!off.isEmpty()) {
            QVariantList v{billId};
            v += idValues(off);
            if (!db.exec(QStringLiteral(
                             "DELETE FROM Move_ticket WHERE Move_ID = ? AND ticket_id IN (%1)")
                             .arg(placeholders(off.size())),
                         v, error))
                return false;
            v = {status::Unprocessed, status::Processed};
            v += idValues(off);
            if (!db.exec(QStringLiteral("UPDATE P_Task_ticket SET status = ? WHERE status = ? AND "
                                        "ticket_id IN (%1)")
                             .arg(placeholders(off.size())),
                         v, error))
                return false;
        }
        // New lines are numbered consecutively from the number taken for them. Each row is kept in
        // lineRows for the audit as it is inserted.
        if (!on.isEmpty()) {
            int n = taken.last();
            for (qint64 t : on) {
                lineRows << QVariantList{n++, billId, t};
                if (!db.exec(QStringLiteral("INSERT INTO Move_ticket (Move_ticket_ID, Move_ID, "
                                            "ticket_id) VALUES (?, ?, ?)"),
                             lineRows.last(), error))
                    return false;
            }
        }
        watch.wroteLines(kBillLineRowColumns, lineRows);
        watch.setKey(billId);
        // The trail entry is Create for a new bill and Change for an edit. draftSaves::record ties
        // this save's key to the bill, so a save whose commit was lost can be recognised later.
        if (!watch.finish(m_new ? audit::action::Create : audit::action::Change, error) ||
            !draftSaves::record(db, m_key, QStringLiteral("Move_order"), billId, error))
            return false;
        // commitDraft commits the unit. When the outcome cannot be known, it keeps `done` in
        // m_unsure for the next save to settle. Only after it returns true does the draft take
        // `done` as its stored state.
        const Unsure done{billId, m_tickets, watch.storedAfterRows()};
        if (!draftSaves::commitDraft(db, unit, m_key, done, &m_unsure, &m_landedAfterLoss, error))
            return false;
        saved(done);
        return true;
    };
    // refused by the tickets' guard (the unit undone): the tickets are read as the other clerk
    // left them, to say which and why
    const auto ticketsTaken = [&] {
        if (on.isEmpty() || *error != Dialect::kindText(DbErrorKind::Changed))
            return false;
        error->clear();
        if (const QString other = otherPlaceTicket(db, on, b.receAddr); !other.isEmpty())
            return fail(error, other);
        return fail(error, takenTicket(db, on) + QStringLiteral("，运输单没有保存。"));
    };
    return runTakingNumbers(db, [&] { return once() || ticketsTaken(); });
}

// Each successful save starts a new draft key, so the next save is recorded separately from this
// one.
void BillDraft::saved(const Unsure& s) {
    m_new = false;
    m_billId = s.billId;
    m_loaded = s.tickets;
    m_tickets = s.tickets;
    m_stored = s.stored;
    m_key = draftSaves::newKey(); // the next save is another one
}

// Only a bill that has not departed can be deleted; rows == 0 means it already left or is gone.
// Its tickets go back to waiting before its lines are deleted, because that update finds them
// through Move_ticket. The trail is written before the commit.
bool deleteBill(Database& db, const Session& session, int billId, QString* error) {
    if (!session.allowed(Right::Dispatch, error))
        return false;
    Transaction unit(db);
    if (!unit.isActive())
        return fail(error, db.lastError());
    audit::RowWatch watch(db, session, QStringLiteral("Move_order"), QStringLiteral("Move_ID"),
                          billId);
    watch.watchLines(QStringLiteral("Move_ticket"), QStringLiteral("Move_ID"), kBillLineColumns);
    int rows = 0;
    if (!db.exec(QStringLiteral("DELETE FROM Move_order WHERE Move_ID = ? AND status = ?"),
                 {billId, status::NotDeparted}, error, &rows))
        return false;
    if (rows == 0)
        return fail(error, QStringLiteral("%1 已起运或已被其他用户删除。").arg(billName(billId)));
    return db.exec(QStringLiteral("UPDATE P_Task_ticket SET status = ? WHERE ticket_id IN "
                                  "(SELECT ticket_id FROM Move_ticket WHERE Move_ID = ?)"),
                   {status::Unprocessed, billId}, error) &&
           db.exec(QStringLiteral("DELETE FROM Move_ticket WHERE Move_ID = ?"), {billId}, error) &&
           watch.finish(audit::action::Delete, error, true) && unit.commit(error);
}

// Departs the bill now, with no shown row, so the stored row is read.
bool departBill(Database& db, const Session& session, int billId, QString* error) {
    return departBill(db, session, billId, QDateTime::currentDateTime(), error);
}

namespace {
// A time column of the bill held to the value the step goes by: within its second (the stored
// form keeps whole seconds), or empty as it was.
void holdTime(Database& db, QString& where, QVariantList& binds, const QString& column,
              const QVariant& seen) {
    // An empty or unreadable stored time matches NULL or the same value. A valid one matches
    // anything within its second: 10:05:30 becomes `>= 10:05:30 AND < 10:05:31`.
    const QDateTime t = Dialect::dateFrom(seen);
    if (!t.isValid()) {
        where += QStringLiteral(" AND (%1 IS NULL OR %1 = ?)").arg(column);
        binds << seen;
        return;
    }
    where += QStringLiteral(" AND %1 >= ? AND %1 < ?").arg(column);
    binds << db.dateValue(t) << db.dateValue(t.addSecs(1));
}

// The bill's row the step goes by: the one the window showed when it is this bill's, else the
// stored one read now (empty when there is none).
QSqlRecord stepRow(Database& db, int billId, const QSqlRecord& shown, const QStringList& columns) {
    // The shown record is used only when it is this bill's and carries every column asked for.
    // Otherwise the stored row is read inside the caller's unit.
    bool usable = !shown.isEmpty() && shown.value(QStringLiteral("Move_ID")).toInt() == billId;
    for (const QString& c : columns)
        usable = usable && shown.contains(c);
    if (usable)
        return shown;
    const QList<QSqlRecord> stored =
        db.rows(QStringLiteral("SELECT %1 FROM Move_order WHERE Move_ID = ?")
                    .arg(columns.join(QStringLiteral(", "))),
                {billId});
    return stored.isEmpty() ? QSqlRecord() : stored.first();
}
} // namespace

namespace {
// A step's unit that failed, undone. True when its guard refused it (another clerk changed the
// bill since it was listed): *error is then empty for the caller to say why from the bill as it
// now stands. Otherwise the failure is in *error.
bool undoneByGuard(Database& db, Transaction& unit, QString* error) {
    // The error kind is read before the rollback. For a guard refusal, *error is cleared rather
    // than merely left as it was, so that fail() can still write the reason later.
    const bool changed = db.lastErrorKind() == DbErrorKind::Changed;
    unit.rollback();
    if (!changed)
        return fail(error, db.lastError());
    if (error)
        error->clear();
    return true;
}
} // namespace

// The bill's making time is cut to the minute before comparing. Made at 10:05:40, a departure
// typed as 10:05 passes, and one at 10:04 is refused. No valid making time means no check.
QString departTimeProblem(const QDateTime& at, const QSqlRecord& bill) {
    if (!at.isValid())
        return QStringLiteral("请填写起运时间。");
    // it cannot leave before it was made (to the minute: the time is typed to the minute)
    QDateTime made = Dialect::dateFrom(bill.value(QStringLiteral("Add_date")));
    if (!made.isValid())
        return {};
    made.setTime(QTime(made.time().hour(), made.time().minute()));
    if (at >= made)
        return {};
    return QStringLiteral("起运时间 %1 早于运输单的制单时间 %2，请改正起运时间。")
        .arg(at.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             made.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

// Compared to the second, with no cutting. A bill with no departure time passes any valid arrival.
QString arrivalTimeProblem(const QDateTime& at, const QSqlRecord& bill) {
    if (!at.isValid())
        return QStringLiteral("请填写到达时间。");
    const QDateTime departed = Dialect::dateFrom(bill.value(QStringLiteral("Start_date")));
    if (!departed.isValid() || at >= departed)
        return {};
    return QStringLiteral("到达时间 %1 早于起运时间 %2，请改正到达时间。")
        .arg(at.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             departed.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

// The time is checked before the unit starts and again against the bill's row inside it. Holding
// Start_date and Add_date as they were read makes the guard refuse when another clerk edited the
// times since the list was shown. With no row, only the status guards it.
bool departBill(Database& db, const Session& session, int billId, const QDateTime& departedAt,
                QString* error, const QSqlRecord& shown) {
    if (!session.allowed(Right::Dispatch, error))
        return false;
    if (!departedAt.isValid())
        return fail(error, departTimeProblem(departedAt, {}));
    Transaction unit(db);
    if (!unit.isActive())
        return fail(error, db.lastError());
    const QSqlRecord bill =
        stepRow(db, billId, shown, {QStringLiteral("Start_date"), QStringLiteral("Add_date")});
    if (const QString late = departTimeProblem(departedAt, bill); !late.isEmpty())
        return fail(error, late);
    const QVariant before = bill.value(QStringLiteral("Start_date"));
    const QVariant departure = db.dateValue(departedAt);
    // the moment it left, not the time the bill was made; the times gone by held as they were
    QString sql = QStringLiteral(
        "UPDATE Move_order SET status = ?, Start_date = ? WHERE Move_ID = ? AND status = ?");
    QVariantList binds{status::Departed, departure, billId, status::NotDeparted};
    if (!bill.isEmpty()) {
        holdTime(db, sql, binds, QStringLiteral("Start_date"), before);
        holdTime(db, sql, binds, QStringLiteral("Add_date"),
                 bill.value(QStringLiteral("Add_date")));
    }
    const QList<audit::FieldChange> changes = {
        {QStringLiteral("status"), status::NotDeparted, status::Departed},
        {QStringLiteral("Start_date"), before, departure}};
    if (db.execGuarded(sql, binds, 1) &&
        audit::write(db, session, QStringLiteral("Move_order"), billId, audit::action::Depart,
                     changes, error) &&
        unit.commit())
        return true;
    // After a guard refusal the bill is read as it now stands: gone, still not departed (so it was
    // edited), or departed or further on.
    if (!undoneByGuard(db, unit, error))
        return false;
    // what the other clerk did: a departure or a deletion, or an edit of the bill's times
    const QVariant now =
        db.scalar(QStringLiteral("SELECT status FROM Move_order WHERE Move_ID = ?"), {billId});
    if (!now.isValid())
        return fail(error, QStringLiteral("%1 已被其他用户删除。").arg(billName(billId)));
    if (now.toString() == status::NotDeparted)
        return fail(
            error,
            QStringLiteral("%1 已被其他用户修改，请重新选择后再起运。").arg(billName(billId)));
    // departed (or further on): say who took it and when
    const QString by = stepBy(db, QStringLiteral("Move_order"), billId, {audit::action::Depart});
    return fail(error,
                by.isEmpty()
                    ? QStringLiteral("%1 已被其他用户起运。").arg(billName(billId))
                    : QStringLiteral("%1 已被其他用户起运（%2）。").arg(billName(billId), by));
}

// Completes the bill as arriving now.
bool completeBill(Database& db, const Session& session, int billId, QString* error) {
    return completeBill(db, session, billId, QDateTime::currentDateTime(), error);
}

// A plain 完成 records the Complete action in the trail.
bool completeBill(Database& db, const Session& session, int billId, const QDateTime& arrivedAt,
                  QString* error) {
    return completeBill(db, session, billId, arrivedAt, audit::action::Complete, error);
}

// Names the finisher and step when the log has one. A completed bill with no such log entry gets a
// bare message, and one that is not completed gets an empty result.
QString finishedBy(Database& db, int billId) {
    const QString by = finisher(db, billId);
    if (!by.isEmpty())
        return QStringLiteral("%1 已由 %2").arg(billName(billId), by);
    const QVariant st =
        db.scalar(QStringLiteral("SELECT status FROM Move_order WHERE Move_ID = ?"), {billId});
    return st.toString() == status::Completed ? QStringLiteral("%1 已完成").arg(billName(billId))
                                              : QString();
}

// Only a departed bill can be completed, held to its departure and expected-arrival times as read.
// Its tickets and their notes become arrived in the same unit. trailAction lets the arrival check
// log its own action through this same path.
bool completeBill(Database& db, const Session& session, int billId, const QDateTime& arrivedAt,
                  const QString& trailAction, QString* error, const QSqlRecord& shown) {
    if (!session.allowed(Right::Dispatch, error))
        return false;
    if (!arrivedAt.isValid())
        return fail(error, arrivalTimeProblem(arrivedAt, {}));
    Transaction unit(db);
    if (!unit.isActive())
        return fail(error, db.lastError());
    const QSqlRecord bill =
        stepRow(db, billId, shown, {QStringLiteral("Start_date"), QStringLiteral("End_date")});
    if (const QString early = arrivalTimeProblem(arrivedAt, bill); !early.isEmpty())
        return fail(error, early);
    const QVariant expected = bill.value(QStringLiteral("End_date"));
    const QVariant arrival = db.dateValue(arrivedAt);
    QString sql = QStringLiteral(
        "UPDATE Move_order SET status = ?, End_date = ? WHERE Move_ID = ? AND status = ?");
    QVariantList binds{status::Completed, arrival, billId, status::Departed};
    if (!bill.isEmpty()) {
        holdTime(db, sql, binds, QStringLiteral("Start_date"),
                 bill.value(QStringLiteral("Start_date")));
        holdTime(db, sql, binds, QStringLiteral("End_date"), expected);
    }
    const QList<audit::FieldChange> changes = {
        {QStringLiteral("status"), status::Departed, status::Completed},
        {QStringLiteral("End_date"), expected, arrival}};
    if (db.execGuarded(sql, binds, 1) &&
        db.exec(QStringLiteral("UPDATE P_Task_ticket SET status = ? WHERE ticket_id IN "
                               "(SELECT ticket_id FROM Move_ticket WHERE Move_ID = ?)"),
                {status::Arrived, billId}, error) &&
        db.exec(QStringLiteral(
                    "UPDATE O_Trans_order SET status = ? WHERE Otrans_id IN (SELECT Otrans_id FROM "
                    "P_Task_ticket WHERE ticket_id IN (SELECT ticket_id FROM Move_ticket WHERE "
                    "Move_ID = ?))"),
                {status::Arrived, billId}, error) &&
        audit::write(db, session, QStringLiteral("Move_order"), billId, trailAction, changes,
                     error) &&
        unit.commit())
        return true;
    // The refusal is explained by naming whoever completed or confirmed it first. When the log
    // does not say, a general message is given.
    if (!undoneByGuard(db, unit, error))
        return false;
    // the other way to the same end came first: say who took it
    if (const QString by = finisher(db, billId); !by.isEmpty())
        return fail(error, QStringLiteral("%1 已被其他用户完成（%2），不能再次完成或确认到货。")
                               .arg(billName(billId), by));
    return fail(error,
                QStringLiteral("%1 已被其他用户完成，或不再是已起运。").arg(billName(billId)));
}

} // namespace freight::road
