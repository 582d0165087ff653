/*
 * Builds account and statistics lists as SQL text with their bound values, and reads sums over
 * them. totals and footer wrap a list's SQL as a subquery, so the figures always cover the same
 * rows the list shows. RowTotals adds up the sums in client code, as whole fen, from rows the
 * caller has already read. setBillValue writes one cell of a bill inside an audited unit of work.
 * It first refuses a completed or deleted bill, then checks the row as written with
 * billStillStands, so a refusal rolls back the whole write.
 */
#include "core/accounts/accounts.h"

#include <QSqlQuery>

#include "core/db/audit.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/sql_text.h"
#include "core/db/status.h"
#include "core/text/decimal.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"

namespace freight::accounts {

namespace {

// The filter value that leaves status, place or sender unrestricted in statisticsRows.
const QString kAll = QStringLiteral("全部");

// A SUM over no rows, or over only nulls, reads as null and is shown as empty text rather than
// "0".
QString sumText(const QVariant& v) {
    return v.isNull() ? QString() : plainDecimal(v.toDouble());
}

bool fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

} // namespace

Query accountList(Database& db, Account a, const std::optional<Range>& range, const QString& text) {
    const bool vehicles = a == Account::Vehicles;
    const QString keys =
        vehicles ? QStringLiteral("truck_no, sj_name") : QStringLiteral("Send_name");
    Query q;
    q.sql =
        QStringLiteral("SELECT %1, SUM(Befor_fund) AS Befor_fund, SUM(Result_fund) AS Result_fund, "
                       "SUM(Tatl_fund) AS Tatl_fund FROM %2")
            .arg(keys, vehicles ? QStringLiteral("Move_order") : QStringLiteral("O_Trans_order"));
    // Without a range there is no WHERE clause at all, so the search text only applies together
    // with a range.
    if (range) {
        const QString date = vehicles ? QStringLiteral("Add_date") : QStringLiteral("Is_date");
        const QString matched = vehicles ? QStringLiteral("truck_no") : QStringLiteral("Rece_addr");
        // the whole of the last day counts: a note entered today is in a range ending today
        q.sql += QStringLiteral(" WHERE %1 >= ? AND %1 < ? AND %2 LIKE ? ESCAPE '\\'")
                     .arg(date, matched);
        // The range is half-open: from the start of the first day up to the start of the day after
        // the last. A range of the 1st to the 31st therefore ends before midnight at the start of
        // the 32nd.
        q.binds = {db.dayStart(range->from), db.dayStart(range->to.addDays(1)),
                   likeContaining(text)};
    }
    // Grouping and ordering by the same keys gives one sorted row per vehicle and driver, or per
    // sender.
    q.sql += QStringLiteral(" GROUP BY %1 ORDER BY %1").arg(keys);
    return q;
}

Range thisMonth(const QDate& today) {
    const QDate first(today.year(), today.month(), 1);
    // For the 15th of a 30-day month this gives the 1st to the 30th. The next month's first day
    // minus one is always the last day of this month.
    return {first, first.addMonths(1).addDays(-1)};
}

Sums totals(Database& db, const Query& list) {
    // The list is summed again as a subquery, so its binds apply unchanged and the totals cover
    // exactly the listed groups.
    QSqlQuery q = db.select(
        QStringLiteral(
            "SELECT SUM(Befor_fund), SUM(Result_fund), SUM(Tatl_fund) FROM (%1) AS listed")
            .arg(list.sql),
        list.binds);
    // No row at all leaves every sum empty.
    if (!q.next())
        return {};
    return {sumText(q.value(0)), sumText(q.value(1)), sumText(q.value(2))};
}

namespace {
// A sum as read, to the fen: a server's numeric comes as its decimal text or a double, an
// embedded file's as a double (or a whole number).
qint64 fenOf(const QVariant& v) {
    // Decimal text is parsed digit by digit so that no binary fraction enters. For example,
    // "-12.345" gives digits "12.345", 12 yuan, decimals "345", 1234 fen, and the third decimal
    // '5' rounds this to 1235, returned as -1235.
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        const bool negative = t.startsWith(QLatin1Char('-'));
        const QString digits = negative ? t.mid(1) : t;
        const qsizetype dot = digits.indexOf(QLatin1Char('.'));
        bool ok = false;
        // When the whole part does not parse as a number, as in ".5", the value falls through to
        // the double path below.
        const qint64 yuan = (dot < 0 ? digits : digits.left(dot)).toLongLong(&ok);
        if (ok) {
            const QString decimals = dot < 0 ? QString() : digits.mid(dot + 1);
            // the third decimal and on rounds half away from zero, as the fen are shown
            qint64 fen =
                yuan * 100 + decimals.left(2).leftJustified(2, QLatin1Char('0')).toLongLong();
            if (decimals.size() > 2 && decimals.at(2) >= QLatin1Char('5'))
                ++fen;
            return negative ? -fen : fen;
        }
    }
    // Whole numbers are taken as yuan and scaled to fen without any rounding.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toLongLong() * 100;
    return qRound64(v.toDouble() * 100);
}

// As plainDecimal writes an amount ("10", "2.5", "-0.75"), from the whole fen.
QString fenText(qint64 fen) {
    // The sign is split off so that the whole and part come from the absolute value. For example,
    // -1235 gives 12 and 35.
    const qint64 whole = qAbs(fen) / 100, part = qAbs(fen) % 100;
    QString t = QString::number(whole);
    if (part != 0) {
        t += QLatin1Char('.') + QString::number(part).rightJustified(2, QLatin1Char('0'));
        // At most one trailing zero is possible once part is nonzero: 250 fen gives "2.50", which
        // becomes "2.5". 5 fen stays "0.05".
        if (t.endsWith(QLatin1Char('0')))
            t.chop(1);
    }
    return fen < 0 ? QLatin1Char('-') + t : t;
}
} // namespace

void RowTotals::add(const QVariant& prepaid, const QVariant& unpaid, const QVariant& total) {
    for (auto [value, column] : {std::pair{&prepaid, &m_prepaid}, std::pair{&unpaid, &m_unpaid},
                                 std::pair{&total, &m_total}}) {
        // A null leaves the column's any flag untouched, so a column with no value in any row
        // stays empty rather than "0".
        if (value->isNull())
            continue;
        column->fen += fenOf(*value);
        column->any = true;
    }
}

Sums RowTotals::sums() const {
    const auto text = [](const Column& c) { return c.any ? fenText(c.fen) : QString(); };
    return {text(m_prepaid), text(m_unpaid), text(m_total)};
}

Query statisticsList(Database& db, Records r, const QString& status, const QString& place,
                     const Range& range) {
    // Forwards with no sender restriction and with bills dated by departure.
    return statisticsList(db, r, StatisticsFilter{status, place, range, {}, BillDate::Departure});
}

QString statisticsDateColumn(Records r, BillDate billDate) {
    if (r == Records::Notes)
        return QStringLiteral("Is_date");
    // Notes always go by their handling date. Bills go by arrival or departure, as the filter
    // asks.
    return billDate == BillDate::Arrival ? QStringLiteral("End_date")
                                         : QStringLiteral("Start_date");
}

Query statisticsRows(Database& db, Records r, const StatisticsFilter& f, const Range& range) {
    const bool notes = r == Records::Notes;
    Query q;
    q.sql = QStringLiteral("FROM %1 WHERE %2 >= ? AND %2 < ?")
                .arg(notes ? QStringLiteral("O_Trans_order") : QStringLiteral("Move_order"),
                     statisticsDateColumn(r, f.billDate));
    // The same half-open day range as accountList, so a document dated on the last day is
    // included.
    q.binds = {db.dayStart(range.from), db.dayStart(range.to.addDays(1))};
    if (f.status != kAll) {
        q.sql += QStringLiteral(" AND status = ?");
        // Each condition appends its value in the same order as its placeholder, which keeps binds
        // and SQL aligned.
        q.binds << f.status;
    }
    if (f.place != kAll) {
        q.sql += QStringLiteral(" AND Rece_addr = ?");
        q.binds << f.place;
    }
    // An empty sender also means no restriction, which is the default of the older overload.
    if (!f.sender.isEmpty() && f.sender != kAll) {
        q.sql += QStringLiteral(" AND Send_addr = ?");
        q.binds << f.sender;
    }
    return q;
}

Query statisticsList(Database& db, Records r, const StatisticsFilter& f) {
    Query q = statisticsRows(db, r, f, f.range);
    // The id as second key keeps the order stable among rows of the same date.
    q.sql = QStringLiteral("SELECT * ") + q.sql +
            QStringLiteral(" ORDER BY %1, %2")
                .arg(statisticsDateColumn(r, f.billDate),
                     r == Records::Notes ? QStringLiteral("Otrans_id") : QStringLiteral("Move_ID"));
    return q;
}

Query footerQuery(const Query& q, const QStringList& summed) {
    // COUNT(*) is the first column, so footer reads the sums from index 1 onward.
    QString sql = QStringLiteral("SELECT COUNT(*)");
    // the columns are the program's own names, written as the schema writes them (a quoted
    // name would keep its case, which a server folds away)
    for (const QString& c : summed)
        sql += QStringLiteral(", SUM(%1)").arg(c);
    sql += QStringLiteral(" FROM (%1) AS listed").arg(q.sql);
    return {sql, q.binds};
}

Footer footer(Database& db, const Query& q, const QStringList& summed) {
    const Query sums = footerQuery(q, summed);
    QSqlQuery r = db.select(sums.sql, sums.binds);
    Footer f;
    // No row leaves a zero count and no sums.
    if (!r.next())
        return f;
    f.count = r.value(0).toInt();
    for (int i = 0; i < summed.size(); ++i)
        f.sums << sumText(r.value(i + 1));
    return f;
}

QStringList editableBillColumns() {
    // setBillValue accepts only these names, matched case-insensitively, and only these ever reach
    // its SQL text.
    return {QStringLiteral("Move_NO"),    QStringLiteral("Start_date"), QStringLiteral("Rece_addr"),
            QStringLiteral("truck_no"),   QStringLiteral("pay_type"),   QStringLiteral("Tatl_fund"),
            QStringLiteral("Befor_fund"), QStringLiteral("Result_fund")};
}

namespace {
// The rules a bill is made under hold for a cell written in the list as well: its tickets
// are of its own receiving place, and its money adds up (unpaid = total - prepaid, none of
// them below zero, the prepaid not above the total). Checked on the row as written, inside
// the unit, so a refusal leaves nothing.
bool billStillStands(Database& db, qint64 moveId, const QString& column, QString* why) {
    // The place is read back after the update, so the check runs against the new value that was
    // just written.
    if (column == QLatin1String("Rece_addr")) {
        QList<qint64> tickets;
        QSqlQuery q = db.select(
            QStringLiteral("SELECT ticket_id FROM Move_ticket WHERE Move_ID = ?"), {moveId});
        while (q.next())
            tickets << q.value(0).toLongLong();
        // The ticket query is finished before the next statement runs on the same connection.
        q.finish();
        const QString place =
            db.scalar(QStringLiteral("SELECT Rece_addr FROM Move_order WHERE Move_ID = ?"),
                      {moveId})
                .toString();
        if (QString other = road::otherPlaceTicket(db, tickets, place); !other.isEmpty())
            return fail(why, other.replace(QStringLiteral("运输单没有保存"),
                                           QStringLiteral("收货地没有修改")));
        return true;
    }
    // Columns that hold neither a place nor money need no further check.
    if (!column.endsWith(QLatin1String("_fund")))
        return true;
    // Unpaid freight is derived from the other two amounts, so it is always refused as a direct
    // edit.
    if (column == QLatin1String("Result_fund"))
        return fail(why, QStringLiteral("未付运费由总运费减预付费得出：请修改总运费或预付费。"));
    QSqlQuery q = db.select(
        QStringLiteral("SELECT Tatl_fund, Befor_fund FROM Move_order WHERE Move_ID = ?"), {moveId});
    // A row missing here is not treated as a refusal.
    if (!q.next())
        return true;
    const QString total = q.value(0).isNull() ? QString() : q.value(0).toString();
    // A null prepaid counts as zero, while a null total stays empty text for prepaidRule.
    const QString prepaid = q.value(1).isNull() ? QStringLiteral("0") : q.value(1).toString();
    q.finish();
    if (total.toDouble() < 0 || prepaid.toDouble() < 0)
        return fail(why, QStringLiteral("金额不能小于零。"));
    const consignment::Prepaid p = consignment::prepaidRule(total, prepaid);
    if (!p.ok)
        return fail(why, p.message);
    // When the rule gives an unpaid amount, it is written back so that the three amounts stay
    // consistent within the same unit of work.
    if (!p.unpaid)
        return true;
    return db.exec(QStringLiteral("UPDATE Move_order SET Result_fund = ? WHERE Move_ID = ?"),
                   {numberValue(*p.unpaid), moveId}, why);
}
} // namespace

bool setBillValue(Database& db, const Session& session, qint64 moveId, const QString& column,
                  const QVariant& value, QString* error) {
    QString known;
    // The canonical spelling replaces the caller's, so a name such as "tatl_fund" is written as
    // "Tatl_fund".
    for (const QString& c : editableBillColumns())
        if (c.compare(column, Qt::CaseInsensitive) == 0)
            known = c;
    if (known.isEmpty())
        return fail(error, QStringLiteral("不能修改字段“%1”。").arg(column));
    QVariant stored = value;
    const QString text = value.toString().trimmed();
    if (known.endsWith(QLatin1String("_fund"))) {
        bool ok = text.isEmpty();
        const double d = text.toDouble(&ok);
        if (!text.isEmpty() && !ok)
            return fail(error, QStringLiteral("“%1”不是有效的数字").arg(text));
        // Empty text stores a typed null double, and anything else stores the parsed number.
        stored = text.isEmpty() ? QVariant(QMetaType(QMetaType::Double)) : QVariant(d);
    } else if (known == QLatin1String("Start_date")) {
        // Three formats are tried in turn: full seconds, then minutes, then a bare date at
        // midnight.
        QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!dt.isValid())
            dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(text, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
        if (!text.isEmpty() && !dt.isValid())
            return fail(error, QStringLiteral("“%1”不是有效的日期").arg(text));
        // Empty text clears the date. Columns other than money and dates are stored as the value
        // passed in.
        stored = text.isEmpty() ? QVariant() : db.dateValue(dt);
    }
    return audit::recordedWrite(
        db, session, Right::Accounts, QStringLiteral("Move_order"), QStringLiteral("Move_ID"),
        [moveId] { return QVariant(moveId); }, audit::action::Change,
        [&](QString* why) {
            int rows = 0;
            // the bill's state as stored decides, not as the list showed it
            if (!db.exec(QStringLiteral("UPDATE Move_order SET %1 = ? WHERE Move_ID = ? AND "
                                        "(status IS NULL OR status <> ?)")
                             .arg(known),
                         {stored, moveId, status::Completed}, why, &rows))
                return false;
            if (rows > 0)
                return billStillStands(db, moveId, known, why);
            // When no row was updated, the bill was either completed or deleted. COALESCE keeps
            // the value valid whenever the row exists, so an invalid value is taken to mean the
            // row is gone.
            const QVariant no = db.scalar(
                QStringLiteral("SELECT COALESCE(Move_NO, '') FROM Move_order WHERE Move_ID = ?"),
                {moveId});
            return fail(why, no.isValid()
                                 ? QStringLiteral("运输单 %1 已完成，不能修改。").arg(no.toString())
                                 : QStringLiteral("这张运输单已被其他用户删除，修改没有保存。"));
        },
        error);
}

bool mayEditBills(const Session& session) {
    return session.allowed(Right::Accounts);
}

bool billOpenForEdit(const QString& status) {
    // Trimmed, so a status stored with padding still counts as completed.
    return status.trimmed() != status::Completed;
}

} // namespace freight::accounts
