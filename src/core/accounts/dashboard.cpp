/*
 * Gathers the figures a station's dashboard shows, using three statements built by statements and
 * run in turn by read. The first statement unions six single-row parts, each tagged by a Row
 * number, into one result: today's totals, the same weekday last week, waiting notes, bills not
 * departed, bills on the road, and bills completed today. The second counts job tickets waiting
 * per receiving place. The third lists the bills that have been on the road longest. A Scope
 * restricts every part to one sending place unless it covers every station. The remaining
 * functions format the read numbers as text.
 */
#include "core/accounts/dashboard.h"

#include <QLocale>
#include <QSqlQuery>
#include <algorithm>

#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"

namespace freight::dashboard {

// Sums of money, weights and volumes are summed as whole numbers of their smallest unit, so
// that a million rows add up to the fen whatever the engine keeps a decimal as.
QString exactSum(const QString& column, int scale) {
    // For example, 12.34 in Tatl_fund with scale 100 becomes 1234, and the per-row values are then
    // added as whole numbers.
    return QStringLiteral("SUM(CAST(ROUND(%1 * %2) AS BIGINT))").arg(column).arg(scale);
}

// A count or sum as read: the server hands numeric sums over as doubles, whole here.
qint64 whole(const QVariant& v) {
    // A sum over no rows is null and counts as zero.
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::Double)
        return qRound64(v.toDouble());
    return v.toLongLong();
}

namespace {

bool fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

// The scope's condition on a table's sending place.
void scoped(const Scope& scope, QString& sql, QVariantList& binds) {
    if (scope.everyStation())
        return;
    // Every statement already has a WHERE clause, so the scope is always appended with AND. Its
    // value goes after the part's own values.
    sql += QStringLiteral(" AND Send_addr = ?");
    binds << scope.place;
}

// Each union part carries its number as column k, so read can dispatch on it whatever order the
// rows arrive in.
enum Row { Today, LastWeek, NotesWaiting, NotDeparted, OnRoad, CompletedToday };

} // namespace

Scope ownScope(Database& db) {
    // the lists keep to this installation's station exactly when the server names it
    QString probe;
    QVariantList binds;
    // ownDocumentsOnly is asked for a condition on an empty probe. When it binds nothing, no
    // restriction applies and the scope covers every station.
    consignment::ownDocumentsOnly(db, probe, binds);
    if (binds.isEmpty())
        return {};
    const std::optional<consignment::Station> s = consignment::currentStation(db);
    return s ? Scope{s->place, s->name} : Scope{};
}

bool mayChooseStation(const Database& db, const Session& session) {
    // Only on a server, and only for an administrator.
    return !db.settings().isEmbedded() && session.person().role == Role::Admin;
}

QList<Scope> stations(Database& db) {
    QList<Scope> list;
    QSqlQuery q =
        db.select(QStringLiteral("SELECT stage_name, Area_id FROM stage ORDER BY Stage_id"));
    while (q.next())
        if (!q.value(1).toString().trimmed().isEmpty())
            list << Scope{q.value(1).toString(), q.value(0).toString()};
    return list;
}

QList<accounts::Query> statements(Database& db, const Scope& scope, const QDateTime& now,
                                  int roadRows) {
    const QDate day = now.date();
    QList<accounts::Query> all;

    // 1. the day totals and the counts of waiting documents: one row each, one statement
    const QString totals = QStringLiteral("COUNT(*), SUM(Total_amount), %1, %2, %3")
                               .arg(exactSum(QStringLiteral("freight"), 10000),
                                    exactSum(QStringLiteral("Volume"), 10000),
                                    exactSum(QStringLiteral("Tatl_fund"), 100));
    QStringList parts;
    QVariantList binds;
    auto part = [&](Row row, const QString& select, const QString& from, const QString& where,
                    const QVariantList& values) {
        // Each part has eight columns: k, count, amount, three exact sums, one spare column, and
        // the oldest date. Parts with nothing to add there select 0 to keep the union aligned.
        QString sql = QStringLiteral("SELECT %1 AS k, %2 FROM %3 WHERE %4")
                          .arg(int(row))
                          .arg(select, from, where);
        // The values are appended in the order the parts are built, matching the order of the
        // placeholders across the joined statement.
        binds += values;
        scoped(scope, sql, binds);
        parts << sql;
    };
    // LastWeek is the same weekday seven days earlier, which keeps the comparison with today like
    // for like.
    for (const auto& [row, d] : {std::pair{Today, day}, std::pair{LastWeek, day.addDays(-7)}})
        // (every row names a date in the last column: a server types the column by its first rows)
        part(row, totals + QStringLiteral(", 0, MIN(Is_date)"), QStringLiteral("O_Trans_order"),
             QStringLiteral("Is_date >= ? AND Is_date < ?"),
             {db.dayStart(d), db.dayStart(d.addDays(1))});
    part(NotesWaiting, QStringLiteral("COUNT(*), SUM(Total_amount), 0, 0, 0, 0, MIN(Is_date)"),
         QStringLiteral("O_Trans_order"), QStringLiteral("status = ?"), {status::Unprocessed});
    part(NotDeparted, QStringLiteral("COUNT(*), 0, 0, 0, 0, 0, MIN(Add_date)"),
         QStringLiteral("Move_order"), QStringLiteral("status = ?"), {status::NotDeparted});
    // late: past the arrival typed when the bill was made
    part(OnRoad,
         QStringLiteral("COUNT(*), COUNT(End_date), 0, 0, 0, SUM(CASE WHEN End_date < ? THEN 1 "
                        "ELSE 0 END), MIN(Start_date)"),
         QStringLiteral("Move_order"), QStringLiteral("status = ?"),
         {db.dateValue(now), status::Departed});
    part(CompletedToday, QStringLiteral("COUNT(*), 0, 0, 0, 0, 0, MIN(End_date)"),
         QStringLiteral("Move_order"),
         QStringLiteral("status = ? AND End_date >= ? AND End_date < ?"),
         {status::Completed, db.dayStart(day), db.dayStart(day.addDays(1))});
    all << accounts::Query{parts.join(QStringLiteral(" UNION ALL ")), binds};

    // 2. the job tickets waiting for a bill, per receiving place (the status index, in place order)
    accounts::Query tickets{
        QStringLiteral("SELECT Rece_addr, COUNT(*), SUM(Total_amount), MIN(Is_date), %1, %2 "
                       "FROM P_Task_ticket WHERE status = ?")
            .arg(exactSum(QStringLiteral("freight"), 10000),
                 exactSum(QStringLiteral("Volume"), 10000)),
        {status::Unprocessed}};
    scoped(scope, tickets.sql, tickets.binds);
    // GROUP BY must follow the scope condition, because scoped appends to the WHERE clause.
    tickets.sql += QStringLiteral(" GROUP BY Rece_addr");
    all << tickets;

    // 3. the bills on the road longest
    accounts::Query road{
        QStringLiteral(
            "SELECT Move_ID, Move_NO, truck_no, sj_name, Rece_addr, Start_date, End_date "
            "FROM Move_order WHERE status = ?"),
        {status::Departed}};
    scoped(scope, road.sql, road.binds);
    road.sql += QStringLiteral(" ORDER BY Start_date, Move_ID LIMIT ?");
    // A negative row count is clamped to zero, and read then skips this statement.
    road.binds << qMax(0, roadRows);
    all << road;
    return all;
}

bool read(Database& db, const Scope& scope, const QDateTime& now, Figures* out, QString* error,
          int roadRows) {
    // The result is built locally, so out is written only when all the statements succeed.
    Figures f;
    f.day = now.date();
    f.sameDayLastWeek = f.day.addDays(-7);
    const QList<accounts::Query> all = statements(db, scope, now, roadRows);
    QString why;
    {
        QSqlQuery q = db.select(all[0].sql, all[0].binds, &why);
        if (!q.isActive())
            return fail(error, why);
        while (q.next()) {
            const auto n = [&q](int i) { return whole(q.value(i)); };
            // Column 7 is the oldest document's date for every kind of row.
            const QDateTime oldest = Dialect::dateFrom(q.value(7));
            switch (Row(q.value(0).toInt())) {
            case Today:
                f.today = {n(1), n(2), n(3), n(4), n(5)};
                break;
            case LastWeek:
                f.lastWeek = {n(1), n(2), n(3), n(4), n(5)};
                break;
            case NotesWaiting:
                f.notesWaiting = {n(1), n(2), oldest};
                break;
            case NotDeparted:
                f.billsNotDeparted = {n(1), 0, oldest};
                break;
            case OnRoad:
                f.billsOnRoad = {n(1), 0, oldest};
                // Column 2 of this part is the count of bills with an expected arrival, and column
                // 6 is the count of late ones.
                f.billsWithDue = n(2);
                f.billsLate = n(6);
                break;
            case CompletedToday:
                f.completedToday = n(1);
                break;
            }
        }
    }
    {
        QSqlQuery q = db.select(all[1].sql, all[1].binds, &why);
        if (!q.isActive())
            return fail(error, why);
        while (q.next())
            f.ticketsWaiting << PlaceWaiting{q.value(0).toString(), whole(q.value(1)),
                                             whole(q.value(2)),     whole(q.value(4)),
                                             whole(q.value(5)),     Dialect::dateFrom(q.value(3))};
        std::sort(f.ticketsWaiting.begin(), f.ticketsWaiting.end(),
                  [](const PlaceWaiting& a, const PlaceWaiting& b) {
                      // The place with the most pieces comes first, and ties are ordered by place.
                      return a.pieces != b.pieces ? a.pieces > b.pieces : a.place < b.place;
                  });
    }
    // With no road rows asked for, longestOnRoad stays empty.
    if (roadRows > 0) {
        QSqlQuery q = db.select(all[2].sql, all[2].binds, &why);
        if (!q.isActive())
            return fail(error, why);
        while (q.next())
            f.longestOnRoad << RoadBill{q.value(0).toLongLong(),      q.value(1).toString(),
                                        q.value(2).toString(),        q.value(3).toString(),
                                        q.value(4).toString(),        Dialect::dateFrom(q.value(5)),
                                        Dialect::dateFrom(q.value(6))};
    }
    if (out)
        *out = f;
    return true;
}

QString moneyText(qint64 fen) {
    static const QLocale chinese(QLocale::Chinese, QLocale::China);
    // The sign is kept apart, and the whole yuan are grouped by the Chinese locale. For example,
    // -5 fen gives "-0.05".
    const qint64 a = fen < 0 ? -fen : fen;
    return QStringLiteral("%1%2.%3")
        .arg(fen < 0 ? QStringLiteral("-") : QString(), chinese.toString(a / 100))
        .arg(int(a % 100), 2, 10, QLatin1Char('0'));
}

QString tenThousandthsText(qint64 value) {
    const qint64 a = value < 0 ? -value : value;
    QString s = QStringLiteral("%1%2.%3")
                    .arg(value < 0 ? QStringLiteral("-") : QString())
                    .arg(a / 10000)
                    .arg(int(a % 10000), 4, 10, QLatin1Char('0'));
    // Trailing zeros are trimmed, and then a bare point: 12500 gives "1.2500", then "1.25". 30000
    // gives "3".
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

QString waitText(const QDateTime& since, const QDateTime& now) {
    if (!since.isValid())
        return {};
    // A time in the future clamps to zero hours and shows as under one hour.
    const qint64 hours = qMax<qint64>(0, since.secsTo(now) / 3600);
    if (hours < 1)
        return QStringLiteral("不到1小时");
    if (hours < 24)
        return QStringLiteral("%1小时").arg(hours);
    // 50 hours gives 2 days 2 hours, while 48 hours gives just 2 days.
    return hours % 24 ? QStringLiteral("%1天%2小时").arg(hours / 24).arg(hours % 24)
                      : QStringLiteral("%1天").arg(hours / 24);
}

QString changeText(qint64 now, qint64 before) {
    // With nothing before, no percentage is possible: the result is "flat" when both are zero,
    // else "new".
    if (before == 0)
        return now == 0 ? QStringLiteral("持平") : QStringLiteral("新增");
    // For example, 150 against 120 gives +25%, and 100 against 120 rounds -16.7 to "-17%". A
    // change that rounds to 0, such as 1001 against 1000, reads as flat.
    const qint64 percent = qRound64((now - before) * 100.0 / before);
    if (percent == 0)
        return QStringLiteral("持平");
    return percent > 0 ? QStringLiteral("+%1%").arg(percent) : QStringLiteral("%1%").arg(percent);
}

} // namespace freight::dashboard
