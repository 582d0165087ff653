#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include "core/accounts/accounts.h"

namespace freight {

class Database;

// What the charts of the statistics and account windows show, read under the window's own
// filter: one statement per chart, each period or group an indexed aggregate.
namespace series {

// A chart of a date range shows days up to a month, weeks (Monday to Sunday) up to half a
// year, months up to three years and years beyond: a few dozen bars at most, each with a
// label that fits.
enum class Step { Day, Week, Month, Year };
struct Period {
    QDate from, to; // both inclusive, clipped to the range
};
Step stepFor(const QDate& from, const QDate& to);
QList<Period> periods(const QDate& from, const QDate& to);
// The bar's label ("05-03", "05-06起", "2024-05", "2024") and the full name for a tooltip
// ("2024-05-03 星期五", "2024-05-06 至 2024-05-12", "2024年5月", "2024年").
QString periodLabel(const Period& p, Step step);
QString periodTitle(const Period& p, Step step);

// Documents and their freight (in fen) in each period, under a statistics list's filter
// (its own range is replaced by each period's).
struct Point {
    qint64 count = 0, freight = 0;
    bool operator==(const Point&) const = default;
};
bool perPeriod(Database& db, accounts::Records r, const accounts::StatisticsFilter& filter,
               const QList<Period>& periods, QList<Point>* out, QString* error = nullptr);
// Its one statement: a row (period number, count, fen) per period.
accounts::Query perPeriodQuery(Database& db, accounts::Records r,
                               const accounts::StatisticsFilter& filter,
                               const QList<Period>& periods);

// Freight (in fen) of a group: a receiving place, or a vehicle.
struct Share {
    QString name;
    qint64 count = 0, freight = 0;
    bool operator==(const Share&) const = default;
};
// Under an account window's filter: the notes' freight per receiving place (the client
// account), or the bills' freight per vehicle (the vehicle account); the largest first.
bool freightBy(Database& db, accounts::Account a, const accounts::Range& range, const QString& text,
               QList<Share>* out, QString* error = nullptr);
// The first n shares, and the rest summed as one named "其他" when there are more.
QList<Share> largest(const QList<Share>& shares, int n);

} // namespace series
} // namespace freight
