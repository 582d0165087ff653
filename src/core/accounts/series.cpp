/*
 * Turns a date range into chart periods and reads chart figures from the database. periods() picks
 * a step with stepFor() and cuts the range into Monday-based weeks, calendar months or years,
 * clipping the first and last to the range. periodLabel() and periodTitle() name a bar and its
 * tooltip. perPeriod() reads one row per period from the single UNION ALL statement built by
 * perPeriodQuery(). The period index k in each row places its figures back in the list.
 * freightBy() sums freight per group, largest first, and largest() folds the tail of that list
 * into one entry.
 */
#include "core/accounts/series.h"

#include <QLocale>
#include <QSqlQuery>
#include <algorithm>

#include "core/accounts/dashboard.h"
#include "core/db/database.h"
#include "core/db/sql_text.h"

namespace freight::series {

namespace {

// Money summed as whole fen, whatever the engine keeps a decimal as.
const QString kFreightFen = dashboard::exactSum(QStringLiteral("Tatl_fund"), 100);
using dashboard::whole;

bool fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

// The first day of the period that holds day.
QDate periodStart(const QDate& day, Step step) {
    switch (step) {
    case Step::Day:
        return day;
    case Step::Week:
        // dayOfWeek runs from 1 (Monday) to 7 (Sunday), so a Wednesday (3) steps back 2 days to
        // its Monday.
        return day.addDays(1 - day.dayOfWeek());
    case Step::Month:
        return QDate(day.year(), day.month(), 1);
    case Step::Year:
        break;
    }
    return QDate(day.year(), 1, 1);
}

QDate nextStart(const QDate& start, Step step) {
    switch (step) {
    case Step::Day:
        return start.addDays(1);
    case Step::Week:
        return start.addDays(7);
    case Step::Month:
        return start.addMonths(1);
    case Step::Year:
        break;
    }
    return start.addYears(1);
}

} // namespace

Step stepFor(const QDate& from, const QDate& to) {
    // Both ends count: 2024-01-01 to 2024-01-31 gives 31 days, the most that is still drawn by
    // day.
    const qint64 days = from.daysTo(to) + 1;
    if (days <= 31)
        return Step::Day;
    // 26 weeks is 182 days, so ranges of up to half a year are drawn by week.
    if (days <= 26 * 7)
        return Step::Week;
    // Months touched, counting both ends: 2022-01 to 2024-12 gives 2*12 + 12 - 1 + 1 = 36, the
    // most still drawn by month.
    const int months = (to.year() - from.year()) * 12 + to.month() - from.month() + 1;
    return months <= 36 ? Step::Month : Step::Year;
}

QList<Period> periods(const QDate& from, const QDate& to) {
    QList<Period> list;
    if (!from.isValid() || !to.isValid() || to < from)
        return list;
    const Step step = stepFor(from, to);
    // The loop starts at the period holding from, which may begin before it. For example,
    // 2024-05-08 (a Wednesday) to 2024-07-10 is 64 days, so it is drawn by week: the first week
    // starts 05-06 but is clipped to 05-08..05-12.
    for (QDate start = periodStart(from, step); start <= to; start = nextStart(start, step))
        list << Period{qMax(start, from), qMin(nextStart(start, step).addDays(-1), to)};
    return list;
}

QString periodLabel(const Period& p, Step step) {
    switch (step) {
    case Step::Day:
        return p.from.toString(QStringLiteral("MM-dd"));
    case Step::Week:
        return p.from.toString(QStringLiteral("MM-dd")) + QStringLiteral("起");
    case Step::Month:
        return p.from.toString(QStringLiteral("yyyy-MM"));
    case Step::Year:
        break;
    }
    return p.from.toString(QStringLiteral("yyyy"));
}

QString periodTitle(const Period& p, Step step) {
    static const QLocale chinese(QLocale::Chinese, QLocale::China);
    switch (step) {
    case Step::Day:
        return p.from.toString(QStringLiteral("yyyy-MM-dd ")) + chinese.dayName(p.from.dayOfWeek());
    case Step::Week:
        return p.from.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 至 ") +
               p.to.toString(QStringLiteral("yyyy-MM-dd"));
    case Step::Month:
        return QStringLiteral("%1年%2月").arg(p.from.year()).arg(p.from.month());
    case Step::Year:
        break;
    }
    return QStringLiteral("%1年").arg(p.from.year());
}

bool perPeriod(Database& db, accounts::Records r, const accounts::StatisticsFilter& filter,
               const QList<Period>& ps, QList<Point>* out, QString* error) {
    // Every period starts at zero, so a period that gets no row shows as zero.
    QList<Point> points(ps.size());
    // With no periods no statement is built or run.
    if (ps.isEmpty()) {
        if (out)
            *out = points;
        return true;
    }
    const accounts::Query statement = perPeriodQuery(db, r, filter, ps);
    QString why;
    QSqlQuery q = db.select(statement.sql, statement.binds, &why);
    if (!q.isActive())
        return fail(error, why);
    while (q.next()) {
        const int i = q.value(0).toInt();
        // An index outside the list is ignored rather than written past its end.
        if (i >= 0 && i < points.size())
            points[i] = Point{whole(q.value(1)), whole(q.value(2))};
    }
    if (out)
        *out = points;
    return true;
}

accounts::Query perPeriodQuery(Database& db, accounts::Records r,
                               const accounts::StatisticsFilter& filter, const QList<Period>& ps) {
    // one aggregate per period, each a range of the list's date index, all in one statement
    QStringList parts;
    accounts::Query q;
    for (int i = 0; i < ps.size(); ++i) {
        const accounts::Query rows =
            accounts::statisticsRows(db, r, filter, accounts::Range{ps[i].from, ps[i].to});
        parts
            << QStringLiteral("SELECT %1 AS k, COUNT(*), %2 %3").arg(i).arg(kFreightFen, rows.sql);
        // Binds are appended in the same order as the parts are joined, so each part's
        // placeholders meet its own values.
        q.binds += rows.binds;
    }
    q.sql = parts.join(QStringLiteral(" UNION ALL "));
    return q;
}

bool freightBy(Database& db, accounts::Account a, const accounts::Range& range, const QString& text,
               QList<Share>* out, QString* error) {
    const bool vehicles = a == accounts::Account::Vehicles;
    // the rows the account window lists: its date range and its text within the vehicle's
    // number (the receiving place)
    const QString group = vehicles ? QStringLiteral("truck_no") : QStringLiteral("Rece_addr");
    const QString sql =
        QStringLiteral(
            "SELECT %1, COUNT(*), %2 FROM %3 WHERE %4 >= ? AND %4 < ? AND %1 LIKE ? ESCAPE '\\' "
            "GROUP BY %1")
            .arg(group, kFreightFen,
                 vehicles ? QStringLiteral("Move_order") : QStringLiteral("O_Trans_order"),
                 vehicles ? QStringLiteral("Add_date") : QStringLiteral("Is_date"));
    QString why;
    QSqlQuery q = db.select(
        sql, {db.dayStart(range.from), db.dayStart(range.to.addDays(1)), likeContaining(text)},
        &why);
    if (!q.isActive())
        return fail(error, why);
    QList<Share> shares;
    while (q.next())
        shares << Share{q.value(0).toString(), whole(q.value(1)), whole(q.value(2))};
    std::sort(shares.begin(), shares.end(), [](const Share& x, const Share& y) {
        // Ties in freight are ordered by name, so groups of equal freight always come out in the
        // same order.
        return x.freight != y.freight ? x.freight > y.freight : x.name < y.name;
    });
    if (out)
        *out = shares;
    return true;
}

QList<Share> largest(const QList<Share>& shares, int n) {
    // The input is expected to be sorted largest first, as freightBy returns it. With 7 shares and
    // n = 5, the result is the first 5 plus one 其他 summing the last 2.
    if (shares.size() <= n)
        return shares;
    QList<Share> top = shares.mid(0, n);
    Share rest{QStringLiteral("其他"), 0, 0};
    for (int i = n; i < shares.size(); ++i) {
        rest.count += shares[i].count;
        rest.freight += shares[i].freight;
    }
    top << rest;
    return top;
}

} // namespace freight::series
