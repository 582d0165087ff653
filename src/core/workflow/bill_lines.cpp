/*
 * Builds the statements and small reads behind the transport-bill windows: the line grid of a
 * stored bill or a draft, the tickets a draft can no longer carry, lookups of a single ticket,
 * place or truck, and the rules of the depart and complete steps. Statements come back as text
 * with binds for the caller to run, while the Database-taking helpers run at once. nextStep maps a
 * stored status to its step and drives changeable and stepRefusal. takeStep and stepTimeProblem
 * hand each step to departBill or completeBill and to their time checks.
 */
#include "core/workflow/bill_lines.h"

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/sql_text.h"
#include "core/db/status.h"
#include "core/workflow/road.h"

namespace freight::road {

namespace {
// The ticket's note number comes from its note; a ticket whose note is gone still shows.
const QString kLineColumns =
    QStringLiteral("t.ticket_id AS ticket_id, o.Otrans_NO AS Otrans_NO, t.Rece_name AS Rece_name, "
                   "t.Total_amount AS Total_amount, "
                   "t.freight AS freight, t.Volume AS Volume");
} // namespace

// The inner join drops a line whose ticket row no longer exists. Ordering by Move_ticket_ID keeps
// the loading order.
accounts::Query storedBillLines(int billId) {
    return {QStringLiteral("SELECT l.Move_ID AS Move_ID, %1 FROM Move_ticket l "
                           "JOIN P_Task_ticket t ON t.ticket_id = l.ticket_id "
                           "LEFT JOIN O_Trans_order o ON o.Otrans_id = t.Otrans_id "
                           "WHERE l.Move_ID = ? ORDER BY l.Move_ticket_ID")
                .arg(kLineColumns),
            {billId}};
}

// The empty case keeps the same columns and its one bind, so a grid still gets its captions while
// showing no rows.
accounts::Query draftBillLines(int billId, const QList<qint64>& tickets) {
    if (tickets.isEmpty()) // no line: the same statement for every bill, read once
        return {QStringLiteral("SELECT CAST(? AS INTEGER) AS Move_ID, %1 FROM P_Task_ticket t "
                               "LEFT JOIN O_Trans_order o ON o.Otrans_id = t.Otrans_id WHERE 1 = 2")
                    .arg(kLineColumns),
                {0}};
    // the lines in the order the tickets came on
    QString order = QStringLiteral("CASE t.ticket_id");
    // With tickets {42, 7} this builds "CASE t.ticket_id WHEN ? THEN 0 WHEN ? THEN 1 END".
    for (int i = 0; i < tickets.size(); ++i)
        order += QStringLiteral(" WHEN ? THEN %1").arg(i);
    order += QStringLiteral(" END");
    // The binds follow the order the ? marks appear in: billId for the CAST, the tickets for IN,
    // then the tickets again for the CASE. For {42, 7} that gives billId, 42, 7, 42, 7.
    QVariantList binds{billId};
    binds += idValues(tickets);
    binds += idValues(tickets);
    return {QStringLiteral("SELECT CAST(? AS INTEGER) AS Move_ID, %1 FROM P_Task_ticket t "
                           "LEFT JOIN O_Trans_order o ON o.Otrans_id = t.Otrans_id "
                           "WHERE t.ticket_id IN (%2) ORDER BY %3")
                .arg(kLineColumns, placeholders(tickets.size()), order),
            binds};
}

// These are the aliases kLineColumns gives, so the names match the grid's columns.
QStringList billLineSums() {
    return {QStringLiteral("Total_amount"), QStringLiteral("freight"), QStringLiteral("Volume")};
}

// Only tickets still Unprocessed count as waiting. Any added ticket missing from that read has
// gone, whether another bill took it or its row was deleted.
QList<qint64> ticketsGone(Database& db, const BillDraft& draft) {
    const QList<qint64> on = draft.added();
    if (on.isEmpty())
        return {};
    QVariantList binds{status::Unprocessed};
    binds += idValues(on);
    QList<qint64> waiting;
    QSqlQuery q = db.select(
        QStringLiteral("SELECT ticket_id FROM P_Task_ticket WHERE status = ? AND ticket_id IN (%1)")
            .arg(placeholders(on.size())),
        binds);
    while (q.next())
        waiting << q.value(0).toLongLong();
    QList<qint64> gone;
    for (qint64 t : on)
        if (!waiting.contains(t))
            gone << t;
    return gone;
}

accounts::Query ticketRow(qint64 ticketId) {
    // An id of 0 or below yields the table's columns with no rows, so the grid clears without a
    // lookup.
    if (ticketId <= 0)
        return {QStringLiteral("SELECT * FROM P_Task_ticket WHERE 1=2"), {}};
    return {QStringLiteral("SELECT * FROM P_Task_ticket WHERE ticket_id = ?"), {ticketId}};
}

accounts::Query ticketGoods(qint64 ticketId) {
    if (ticketId <= 0)
        return {QStringLiteral("SELECT * FROM p_ticket_goods WHERE 1=2"), {}};
    return {QStringLiteral("SELECT * FROM p_ticket_goods WHERE ticket_id = ?"), {ticketId}};
}

// A missing row leaves the default BillState, whose exists is false.
BillState billState(Database& db, int billId) {
    const QList<QSqlRecord> r = db.rows(
        QStringLiteral("SELECT status, Add_date FROM Move_order WHERE Move_ID = ?"), {billId});
    if (r.isEmpty())
        return {};
    return {true, r.first().value(0).toString(), Dialect::dateFrom(r.first().value(1))};
}

int billCarrying(Database& db, qint64 ticketId) {
    // Newest line first, so the first row names the bill that most recently took the ticket on.
    return db
        .scalar(QStringLiteral("SELECT Move_ID FROM Move_ticket WHERE ticket_id = ? ORDER BY "
                               "Move_ticket_ID DESC"),
                {ticketId})
        .toInt();
}

accounts::Query placeContactQuery(const QString& place) {
    // The place is bound as the station's Area_id.
    return {QStringLiteral("SELECT Tel, Addr FROM stage WHERE Area_id = ?"), {place}};
}

std::optional<PlaceContact> placeContact(Database& db, const QString& place) {
    const accounts::Query q = placeContactQuery(place);
    const QList<QSqlRecord> r = db.rows(q.sql, q.binds);
    // No station row gives nullopt. With several rows, the first one returned wins.
    if (r.isEmpty())
        return std::nullopt;
    return PlaceContact{r.first().value(0).toString(), r.first().value(1).toString()};
}

QVariant truckIdOf(Database& db, const QString& truckNo) {
    return db.scalar(QStringLiteral("SELECT truck_id FROM truck_info WHERE truck_no = ?"),
                     {truckNo});
}

// Only the two in-progress statuses have a step. Completed, empty or unknown statuses give
// nullopt.
std::optional<Step> nextStep(const QString& st) {
    if (st == status::NotDeparted)
        return Step::Depart;
    if (st == status::Departed)
        return Step::Complete;
    return std::nullopt;
}

bool changeable(const QString& st) {
    // This is true only for "not departed", since that is the only status whose next step is
    // Depart.
    return nextStep(st) == Step::Depart;
}

QString stepTimeColumn(Step step) {
    return step == Step::Depart ? QStringLiteral("Start_date") : QStringLiteral("End_date");
}

bool takeStep(Database& db, const Session& session, int billId, Step step, const QDateTime& at,
              QString* error, const QSqlRecord& shown) {
    // Completion is recorded under the Complete audit action. The guards and the all-or-nothing
    // write are those of departBill and completeBill.
    return step == Step::Depart
               ? departBill(db, session, billId, at, error, shown)
               : completeBill(db, session, billId, at, audit::action::Complete, error, shown);
}

QString stepTimeProblem(Step step, const QDateTime& at, const QSqlRecord& bill) {
    return step == Step::Depart ? departTimeProblem(at, bill) : arrivalTimeProblem(at, bill);
}

QString stepRefusal(Database& db, int billId, Step step, const QString& shownStatus) {
    const bool complete = step == Step::Complete;
    // With no bill chosen, the message names the status list the clerk should pick for this step.
    if (billId <= 0)
        return complete ? QStringLiteral("没有选中运输单。完成的是已起运的运输单：请在“单据壮态”中"
                                         "选“已起运”，选中运输单后再按“完成”。")
                        : QStringLiteral("没有选中运输单。起运的是未起运的运输单：请在“单据壮态”中"
                                         "选“未起运”，选中运输单后再按“起运”。");
    // the status the window shows, just read with its list, lets the step start: the step's own
    // guard at 确定 refuses it if another clerk took it meanwhile. Anything else is read now,
    // to say why.
    if (!shownStatus.isEmpty() && nextStep(shownStatus) == step)
        return {};
    // From here on, the shown status did not allow the step, so the stored one is read.
    const QString name = QStringLiteral("运输单 %1").arg(documentNumber(billId));
    const QVariant stored =
        db.scalar(QStringLiteral("SELECT status FROM Move_order WHERE Move_ID = ?"), {billId});
    // An invalid value means the bill's row no longer exists.
    if (!stored.isValid())
        return name + QStringLiteral(" 已被删除。");
    const QString now = stored.toString();
    // The stored status may have moved on since the list was read, for example another clerk
    // departed the bill, so the step is allowed after all.
    if (nextStep(now) == step)
        return {};
    // Complete on a bill that has not departed gets its own hint to depart it first.
    if (complete && now == status::NotDeparted)
        return name + QStringLiteral(" 还没有起运，不能完成：请先按“起运”记下它的起运时间。");
    if (now == status::Completed) {
        // whoever finished it, here with 完成 or at the receiving station with 到货确认
        const QString by = finishedBy(db, billId);
        // finishedBy's text is used whole when it names who finished the bill ("已由"). Otherwise a
        // plain "already completed" is built from the bill's number.
        return (by.contains(QStringLiteral("已由")) ? by : name + QStringLiteral(" 已经完成")) +
               (complete ? QStringLiteral("。") : QStringLiteral("，不能再起运。"));
    }
    if (!complete && now == status::Departed)
        return name + QStringLiteral(" 已经起运。");
    // Any other status is quoted as it is stored.
    return QStringLiteral("%1 的状态是“%2”，不能%3。")
        .arg(name, now, complete ? QStringLiteral("完成") : QStringLiteral("起运"));
}

} // namespace freight::road
