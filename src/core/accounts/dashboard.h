#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/accounts/accounts.h"

namespace freight {

class Database;

// "今日概况": the day at a glance for a station. Every figure is one aggregate over an index;
// all of them are read in three statements (one round trip each on a server).
namespace dashboard {

// SQL that sums a column as whole units of 1/scale (fen for money), exact on either engine.
QString exactSum(const QString& column, int scale);
// A count or such a sum as read back (the server hands numeric sums over as doubles).
qint64 whole(const QVariant& v);

// Whose documents the figures count: those a station sent (their Send_addr is its place), or
// every station's when place is empty.
struct Scope {
    QString place;
    QString stationName; // as the station list names it; empty for every station
    bool everyStation() const { return place.isEmpty(); }
};

// The documents this installation works on, as its lists show them: on a shared server that
// names this installation's station, that station's; otherwise every document (the embedded
// file holds one station's work).
Scope ownScope(Database& db);
// On a shared server an administrator may look at another station, or at every station.
bool mayChooseStation(const Database& db, const Session& session);
// The stations to choose from, in number order.
QList<Scope> stations(Database& db);

// The notes handled on one day (by their 办理日期): weight and volume in ten-thousandths of a
// kilogram and of a cubic metre, freight in fen, all summed exactly.
struct DayTotals {
    qint64 notes = 0, pieces = 0, weight = 0, volume = 0, freight = 0;
    bool operator==(const DayTotals&) const = default;
};

// A number of documents waiting and the moment the oldest of them began to wait.
struct Waiting {
    qint64 count = 0, pieces = 0;
    QDateTime oldest;
};

// Job tickets not yet on a bill (未处理), for one receiving place.
struct PlaceWaiting {
    QString place;
    qint64 tickets = 0, pieces = 0;
    qint64 weight = 0, volume = 0; // in ten-thousandths, as the day totals: what a truck must take
    QDateTime oldest;              // the handling date of the longest-waiting ticket's note
};

// A bill on the road (已起运).
struct RoadBill {
    qint64 moveId = 0;
    QString moveNo, truckNo, driver, place;
    QDateTime departed, due; // due: the arrival time typed when the bill was made
    bool late(const QDateTime& now) const { return due.isValid() && due < now; }
};

struct Figures {
    QDate day, sameDayLastWeek;
    DayTotals today, lastWeek;
    Waiting notesWaiting;               // 未处理 notes, oldest by 办理日期
    QList<PlaceWaiting> ticketsWaiting; // by receiving place, most pieces first
    Waiting billsNotDeparted;           // 未起运, oldest by 制单日期
    Waiting billsOnRoad;                // 已起运, oldest by 起运时间
    qint64 billsLate = 0;               // on the road past their planned arrival
    qint64 billsWithDue = 0;            // on the road with a planned arrival at all
    QList<RoadBill> longestOnRoad;      // the bills on the road longest, first the oldest
    qint64 completedToday = 0;          // 已完成 with their arrival today
};

// Reads every figure of the scope as of now. False with the reason when a statement fails.
bool read(Database& db, const Scope& scope, const QDateTime& now, Figures* out,
          QString* error = nullptr, int roadRows = 8);
// The three statements read() runs, with their values (for a look at their plans).
QList<accounts::Query> statements(Database& db, const Scope& scope, const QDateTime& now,
                                  int roadRows = 8);

// How figures read: money with two decimals and grouping ("12,345.60"), like the lists;
// weights and volumes with the decimals they have, up to four; a waiting time in days and
// hours ("2天3小时", "5小时", "不到1小时").
QString moneyText(qint64 fen);
QString tenThousandthsText(qint64 value);
QString waitText(const QDateTime& since, const QDateTime& now);
// The rise or fall against another figure: "+20%", "-5%", "持平", or "新增" when the other is 0.
QString changeText(qint64 now, qint64 before);

} // namespace dashboard
} // namespace freight
