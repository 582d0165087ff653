#pragma once

#include "core/auth/session.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace freight {

class Database;

// Freight accounts and statistics lists: read-only sums and lists over notes and bills.
namespace accounts {

struct Query {
    QString sql;
    QVariantList binds;
};

// A date range as the filters give it: from the start of day A to the end of day B.
struct Range {
    QDate from, to;
};

// Freight per vehicle and driver (transport bills), or per sender (consignment notes).
// Without a filter every row is summed; with one, the rows of the range whose vehicle
// number (receiving place) contains the text.
enum class Account { Vehicles, Senders };
Query accountList(Database& db, Account a, const std::optional<Range>& range = {},
                  const QString& text = {});

// The criteria an account window opens with: this month, every vehicle (place).
Range thisMonth(const QDate& today);

// The sums of prepaid, unpaid and total freight over the rows of an account list, as text:
// the totals beside a list are that list's.
struct Sums {
    QString prepaid, unpaid, total;
};
Sums totals(Database& db, const Query& list);

// The same totals added up from the list's rows as it reads them, so the range is grouped
// once: each row's sums to the fen, added as whole fen (a million rows of decimals kept as
// binary fractions would drift otherwise). A sum no row has a value for stays empty.
class RowTotals {
public:
    void add(const QVariant& prepaid, const QVariant& unpaid, const QVariant& total);
    Sums sums() const;

private:
    struct Column {
        qint64 fen = 0;
        bool any = false;
    };
    Column m_prepaid, m_unpaid, m_total;
};

// The statistics lists: notes by handling date, bills by departure date, of one status and
// place unless "全部".
enum class Records { Notes, Bills };
Query statisticsList(Database& db, Records r, const QString& status, const QString& place,
                     const Range& range);
// The same list with every criterion the windows offer: sent by one station (its place) unless
// sender is empty, and bills dated by their arrival instead of their departure when asked.
enum class BillDate { Departure, Arrival };
struct StatisticsFilter {
    QString status, place;
    Range range;
    QString sender;
    BillDate billDate = BillDate::Departure;
};
Query statisticsList(Database& db, Records r, const StatisticsFilter& filter);
// The rows of such a list within a range, as "FROM … WHERE …" with its values: the charts
// count the same rows a period at a time.
Query statisticsRows(Database& db, Records r, const StatisticsFilter& filter, const Range& range);
// The column a list's range applies to.
QString statisticsDateColumn(Records r, BillDate billDate);

// The row count and the sums of some columns over a query's rows, without reading them.
struct Footer {
    int count = 0;
    QStringList sums; // in the order of the columns asked for; empty text for no value
};
Footer footer(Database& db, const Query& q, const QStringList& summed);
// The statement footer() reads with.
Query footerQuery(const Query& q, const QStringList& summed);

// The statistics list of bills edits its shown columns in place, for those who keep the
// accounts. A completed bill is closed: its amounts are those it was completed with.
QStringList editableBillColumns();
bool mayEditBills(const Session& session);
bool billOpenForEdit(const QString& status);
// Writes one shown column of a bill as one unit of work with its row in the trail. Numbers
// and dates must read as such; refused without the right, for a completed bill (also one
// completed by another clerk since the list was read) and for one deleted; false with the
// reason.
bool setBillValue(Database& db, const Session& session, qint64 moveId, const QString& column,
                  const QVariant& value, QString* error = nullptr);

} // namespace accounts
} // namespace freight
