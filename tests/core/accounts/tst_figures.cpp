/*
 * Checks the dashboard figures, the per-period chart series and the freight shares against hand
 * counts of a fixture laid out around one fixed Wednesday. It also checks how a date range is
 * split into periods, how numbers are written as text, and that missing indexes are added at
 * start. Each test opens its own TestDatabase and fills it with DashboardFixture::fill relative to
 * kD. It then reads through dashboard::read, series::perPeriod or series::freightBy. The small
 * helpers flatten result structs into strings, so a failed QCOMPARE shows which row and field
 * differ. Data-driven tests pair a _data slot, which declares columns and rows, with a body that
 * QFETCHes the same columns.
 */
#include <QtTest>

#include "core/accounts/dashboard.h"
#include "core/accounts/series.h"
#include "core/db/database.h"
#include "core/db/schema.h"
#include "core/db/status.h"
#include "support/dashboard_fixture.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::DashboardFixture;
using freight::test::TestDatabase;

// Registers DayTotals as a metatype so it can serve as a column type in QTest::addColumn and
// QFETCH; the DayTotals rows need this to build.
Q_DECLARE_METATYPE(dashboard::DayTotals)

namespace {

// A Wednesday; the fixture's times are told from it.
const QDate kD(2026, 3, 11);
// Passed to read as the current moment, which makes today kD and the same day last week kD minus
// seven days, as the figures test checks.
const QDateTime kNow(kD, QTime(15, 20));

// A time a number of days away from kD at h:m:s, built by the fixture's own helper so expected
// timestamps equal the stored ones exactly; at(-10, 8) is 08:00 ten days before kD.
QDateTime at(int days, int h, int m = 0, int s = 0) {
    return DashboardFixture::at(kD, days, h, m, s);
}

// One station's scope, given as place then station name; kEvery is a default Scope with both
// empty, and the "every station" rows read through it and expect every station's documents.
const dashboard::Scope kBeijing{QStringLiteral("北京"), QStringLiteral("北京朝阳服务站")};
const dashboard::Scope kEvery{};

// One string per entry, "place:tickets/pieces/weight/volume@oldest" with the oldest time in ISO
// form, kept in the order read returned, so the comparison checks the order as well.
QStringList places(const QList<dashboard::PlaceWaiting>& l) {
    QStringList p;
    for (const auto& w : l)
        p << QStringLiteral("%1:%2/%3/%4/%5@%6")
                 .arg(w.place)
                 .arg(w.tickets)
                 .arg(w.pieces)
                 .arg(w.weight)
                 .arg(w.volume)
                 .arg(w.oldest.toString(Qt::ISODate));
    return p;
}

// One "moveNo truckNo place departed" string per bill, in list order.
QStringList bills(const QList<dashboard::RoadBill>& l) {
    QStringList b;
    for (const auto& r : l)
        b << QStringLiteral("%1 %2 %3 %4")
                 .arg(r.moveNo, r.truckNo, r.place, r.departed.toString(Qt::ISODate));
    return b;
}

// One "name:count/freight" string per share, in list order.
QStringList shares(const QList<series::Share>& l) {
    QStringList s;
    for (const auto& x : l)
        s << QStringLiteral("%1:%2/%3").arg(x.name).arg(x.count).arg(x.freight);
    return s;
}

} // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the test of the
// same name.
class TestFigures : public QObject {
    Q_OBJECT
private slots:
    void figuresOfAStation_data();
    void figuresOfAStation();
    void anEmptyDatabase();
    void theScopeOfAnInstallation();
    void chartsCountTheListsRows_data();
    void chartsCountTheListsRows();
    void freightPerPlaceAndVehicle();
    void periodsOfARange_data();
    void periodsOfARange();
    void numbersAsTheListsWriteThem_data();
    void numbersAsTheListsWriteThem();
    void laterIndexesComeAtStart();
};

// The two rows differ only in scope: an empty place selects kEvery, which adds 上海's documents to
// 北京's, so notes waiting go from 3 with 19 pieces to 4 with 25. The longest-on-road bills come
// earliest departure first: at(-4, 7), then at(-2, 6), then at(0, 1).
void TestFigures::figuresOfAStation_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<dashboard::DayTotals>("today");
    QTest::addColumn<dashboard::DayTotals>("lastWeek");
    QTest::addColumn<QList<qint64>>("notesWaiting"); // count, pieces
    QTest::addColumn<QDateTime>("oldestNote");
    QTest::addColumn<QStringList>("tickets");
    QTest::addColumn<QList<qint64>>(
        "billCounts"); // not departed, on the road, late, completed today
    QTest::addColumn<QDateTime>("oldestNotDeparted");
    QTest::addColumn<QDateTime>("oldestOnRoad");
    QTest::addColumn<QStringList>("onRoad");
    // notes 1 and 2 (3 tomorrow, 4 yesterday, 5 the other station's); a week before 6 and 7
    QTest::newRow("北京")
        << "北京" << dashboard::DayTotals{2, 8, 307500, 17500, 30035}
        << dashboard::DayTotals{2, 6, 44000, 3000, 12055} << QList<qint64>{3, 19} << at(-10, 8)
        << QStringList{"广州:1/20/1000000/22500@" + at(-1, 12).toString(Qt::ISODate),
                       "上海:2/10/325000/8000@" + at(-5, 10).toString(Qt::ISODate)}
        << QList<qint64>{2, 2, 1, 2} << at(-3, 10) << at(-2, 6)
        << QStringList{"NO.3 京A12345 上海 " + at(-2, 6).toString(Qt::ISODate),
                       "NO.4 京C24680 成都 " + at(0, 1).toString(Qt::ISODate)};
    // with 上海's note 5 (and 8 a week before), its ticket 5 and its bills 8, 9 and 10
    QTest::newRow("every station")
        << "" << dashboard::DayTotals{3, 19, 707500, 57500, 70035}
        << dashboard::DayTotals{3, 12, 94000, 8000, 18055} << QList<qint64>{4, 25} << at(-10, 8)
        << QStringList{"广州:1/20/1000000/22500@" + at(-1, 12).toString(Qt::ISODate),
                       "上海:2/10/325000/8000@" + at(-5, 10).toString(Qt::ISODate),
                       "北京:1/8/300000/7500@" + at(-3, 7).toString(Qt::ISODate)}
        << QList<qint64>{3, 3, 1, 3} << at(-6, 11) << at(-4, 7)
        << QStringList{"NO.8 沪D11111 北京 " + at(-4, 7).toString(Qt::ISODate),
                       "NO.3 京A12345 上海 " + at(-2, 6).toString(Qt::ISODate),
                       "NO.4 京C24680 成都 " + at(0, 1).toString(Qt::ISODate)};
}

// Each figure against a hand count of the fixture, for one station and for every station.
void TestFigures::figuresOfAStation() {
    QFETCH(QString, place);
    QFETCH(dashboard::DayTotals, today);
    QFETCH(dashboard::DayTotals, lastWeek);
    QFETCH(QList<qint64>, notesWaiting);
    QFETCH(QDateTime, oldestNote);
    QFETCH(QStringList, tickets);
    QFETCH(QList<qint64>, billCounts);
    QFETCH(QDateTime, oldestNotDeparted);
    QFETCH(QDateTime, oldestOnRoad);
    QFETCH(QStringList, onRoad);
    TestDatabase t;
    DashboardFixture::fill(t.db(), kD);
    // The place column only picks the scope; its text is not passed to read.
    const dashboard::Scope scope = place.isEmpty() ? kEvery : kBeijing;
    dashboard::Figures f;
    QString error;
    // QVERIFY2 prints the message read wrote into error when it fails.
    QVERIFY2(dashboard::read(t.db(), scope, kNow, &f, &error), qPrintable(error));
    QCOMPARE(f.day, kD);
    // Seven days back keeps the comparison on a Wednesday as well.
    QCOMPARE(f.sameDayLastWeek, kD.addDays(-7));
    QCOMPARE(f.today, today);
    QCOMPARE(f.lastWeek, lastWeek);
    QCOMPARE((QList<qint64>{f.notesWaiting.count, f.notesWaiting.pieces}), notesWaiting);
    QCOMPARE(f.notesWaiting.oldest, oldestNote);
    QCOMPARE(places(f.ticketsWaiting), tickets);
    QCOMPARE((QList<qint64>{f.billsNotDeparted.count, f.billsOnRoad.count, f.billsLate,
                            f.completedToday}),
             billCounts);
    QCOMPARE(f.billsWithDue, 2); // bills 3 and 4; 上海's bill 8 has no planned arrival
    QCOMPARE(f.billsNotDeparted.oldest, oldestNotDeparted);
    QCOMPARE(f.billsOnRoad.oldest, oldestOnRoad);
    QCOMPARE(bills(f.longestOnRoad), onRoad);
    // a bill is late once past the arrival typed when it was made, not before
    for (const dashboard::RoadBill& b : f.longestOnRoad)
        QCOMPARE(b.late(kNow), b.moveNo == QLatin1String("NO.3"));
    // the list of the longest on the road stops where asked; the counts do not
    QVERIFY(dashboard::read(t.db(), scope, kNow, &f, &error, 1));
    // With a limit of one, only the bill on the road longest is kept: NO.3 for 北京 and NO.8 for
    // every station. billsOnRoad.count stays 2 or 3.
    QCOMPARE(bills(f.longestOnRoad), onRoad.mid(0, 1));
    QCOMPARE(f.billsOnRoad.count, billCounts[1]);
}

// Without fill the database has no documents, and read must still succeed with zero totals, an
// invalid oldest time and empty lists.
void TestFigures::anEmptyDatabase() {
    TestDatabase t;
    dashboard::Figures f;
    // The error argument is left out here, so read is called with its default.
    QVERIFY(dashboard::read(t.db(), kBeijing, kNow, &f));
    QCOMPARE(f.today, dashboard::DayTotals{});
    QCOMPARE(f.notesWaiting.count, 0);
    // When nothing waits, the oldest time is left invalid rather than set to some date.
    QVERIFY(!f.notesWaiting.oldest.isValid());
    QVERIFY(f.ticketsWaiting.isEmpty());
    // One check for the four bill counts together.
    QCOMPARE(f.billsOnRoad.count + f.billsLate + f.completedToday + f.billsNotDeparted.count, 0);
    QVERIFY(f.longestOnRoad.isEmpty());
}

// An installation counts the documents its lists show: on the embedded file every document,
// whatever system.ini names; on a shared server the station it names. Only an administrator
// on a server looks at another station.
void TestFigures::theScopeOfAnInstallation() {
    TestDatabase t;
    DashboardFixture::fill(t.db(), kD);
    // Every expectation below branches on this flag, so the test holds on both the embedded file
    // and a shared server.
    const bool server = !t.db().settings().isEmbedded();
    QVERIFY(dashboard::ownScope(t.db()).everyStation()); // nothing named
    // A copy of the test settings with only the station changed, opened as a second connection to
    // the same filled data.
    DatabaseSettings named = t.db().settings();
    named.station = QStringLiteral("上海浦东服务站");
    Database shanghai(named);
    QVERIFY(shanghai.open());
    const dashboard::Scope own = dashboard::ownScope(shanghai);
    // On the embedded file ownScope names nothing even though a station is set, so it covers every
    // station.
    QCOMPARE(own.place, server ? QString("上海") : QString());
    QCOMPARE(own.stationName, server ? QString("上海浦东服务站") : QString());
    dashboard::Figures f;
    QVERIFY(dashboard::read(shanghai, own, kNow, &f));
    // On a server only 上海's one note of today counts; on the embedded file all three do, the same
    // 3 and 4 as the "every station" row of the figures test.
    QCOMPARE(f.today.notes, server ? 1 : 3);
    QCOMPARE(f.notesWaiting.count, server ? 1 : 4);

    // Only the administrator on a server may pick another station; each other role is refused on
    // either backend.
    QCOMPARE(dashboard::mayChooseStation(shanghai, test::adminSession()), server);
    for (Role r : {Role::Entry, Role::Dispatch, Role::Finance, Role::ReadOnly})
        QVERIFY(!dashboard::mayChooseStation(shanghai, test::sessionOf("x", r, "x", 7)));
    QStringList names;
    // Each station is returned as a Scope, and the expected order is 北京 before 上海.
    for (const dashboard::Scope& s : dashboard::stations(t.db()))
        names << s.stationName + "/" + s.place;
    QCOMPARE(names, (QStringList{"北京朝阳服务站/北京", "上海浦东服务站/上海"}));
}

// Enums go into int columns and are cast back in the body. counts and freight hold one entry per
// day from fromD to kD: -7 gives eight days, -6 seven and -1 two.
void TestFigures::chartsCountTheListsRows_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<int>("billDate");
    QTest::addColumn<int>("fromD");
    QTest::addColumn<QList<qint64>>("counts");
    QTest::addColumn<QList<qint64>>("freight");
    const int notes = int(accounts::Records::Notes), bills = int(accounts::Records::Bills);
    const int departure = int(accounts::BillDate::Departure),
              arrival = int(accounts::BillDate::Arrival);
    // D-7 … D: notes 6, 7 | — | 4 | 1, 2
    QTest::newRow("北京's notes by day")
        << notes << "全部"
        << "北京" << departure << -7 << QList<qint64>{2, 0, 0, 0, 0, 0, 1, 2}
        << QList<qint64>{12055, 0, 0, 0, 0, 0, 3000, 30035};
    // Reading every station adds one note on D-7 and one on D to 北京's: 2 becomes 3 on both days.
    QTest::newRow("every station's notes")
        << notes << "全部"
        << "全部" << departure << -7 << QList<qint64>{3, 0, 0, 0, 0, 0, 1, 3}
        << QList<qint64>{18055, 0, 0, 0, 0, 0, 3000, 70035};
    // With the 未处理 status only waiting notes remain, one on D-7 and one on D.
    QTest::newRow("waiting notes")
        << notes << "未处理"
        << "全部" << departure << -7 << QList<qint64>{1, 0, 0, 0, 0, 0, 0, 1}
        << QList<qint64>{6000, 0, 0, 0, 0, 0, 0, 10010};
    // by departure: 9 | 7 | 6, 8 | 5 | 3 | — | 4
    QTest::newRow("bills by departure")
        << bills << "全部"
        << "全部" << departure << -6 << QList<qint64>{1, 1, 2, 1, 1, 0, 1}
        << QList<qint64>{70000, 26000, 128000, 42000, 80000, 0, 65000};
    // completed by arrival: 6 on D-1; 5 and 7 on D (9 is 上海's)
    QTest::newRow("北京's bills completed, by arrival")
        << bills << "已完成"
        << "北京" << arrival << -1 << QList<qint64>{1, 2} << QList<qint64>{38000, 68000};
}

// The charts of the statistics lists count, per day, the rows the list shows under the same
// filter; the sum of the bars is the list's count.
void TestFigures::chartsCountTheListsRows() {
    QFETCH(int, records);
    QFETCH(QString, status);
    QFETCH(QString, sender);
    QFETCH(int, billDate);
    QFETCH(int, fromD);
    QFETCH(QList<qint64>, counts);
    QFETCH(QList<qint64>, freight);
    TestDatabase t;
    DashboardFixture::fill(t.db(), kD);
    // The int column converted back to the Records enum.
    const auto r = accounts::Records(records);
    // Status, a second field fixed at 全部, the range fromD..kD, the sender and the date the bills
    // are counted by. The same filter is used for the chart and for the list.
    const accounts::StatisticsFilter filter{status,
                                            QStringLiteral("全部"),
                                            {kD.addDays(fromD), kD},
                                            sender,
                                            accounts::BillDate(billDate)};
    // These ranges all come out as single days, so the number of periods must equal the expected
    // counts before the points are compared one by one.
    const QList<series::Period> days = series::periods(filter.range.from, filter.range.to);
    QCOMPARE(days.size(), counts.size());
    QList<series::Point> points;
    QString error;
    QVERIFY2(series::perPeriod(t.db(), r, filter, days, &points, &error), qPrintable(error));
    // Counts and freight taken from the points in period order.
    QList<qint64> c, m;
    for (const series::Point& p : points) {
        c << p.count;
        m << p.freight;
    }
    QCOMPARE(c, counts);
    QCOMPARE(m, freight);
    // The list's own SQL and binds, wrapped in a COUNT(*) subquery. Its row count must equal the
    // sum of the bars: for 北京's notes by day that is 2 + 1 + 2 = 5.
    const accounts::Query list = accounts::statisticsList(t.db(), r, filter);
    QCOMPARE(qint64(t.db()
                        .scalar("SELECT COUNT(*) FROM (" + list.sql + ") AS listed", list.binds)
                        .toLongLong()),
             std::accumulate(counts.begin(), counts.end(), qint64(0)));
}

void TestFigures::freightPerPlaceAndVehicle() {
    TestDatabase t;
    DashboardFixture::fill(t.db(), kD);
    // Eight days, D-7 to D, inclusive.
    const accounts::Range range{kD.addDays(-7), kD};
    QList<series::Share> s;
    // the notes of the range (3 is tomorrow's, 9 too old) by receiving place, the largest first
    QVERIFY(series::freightBy(t.db(), accounts::Account::Senders, range, "", &s));
    QCOMPARE(shares(s),
             (QStringList{"北京:1/40000", "广州:3/29025", "上海:2/15015", "成都:1/7050"}));
    // The name filter 广 leaves only 广州, with the same count and freight as before.
    QVERIFY(series::freightBy(t.db(), accounts::Account::Senders, range, "广", &s));
    QCOMPARE(shares(s), QStringList{"广州:3/29025"});
    // the bills made in the range by vehicle
    QVERIFY(series::freightBy(t.db(), accounts::Account::Vehicles, range, "", &s));
    QCOMPARE(shares(s), (QStringList{"京A12345:3/168000", "沪D11111:2/160000", "京C24680:2/91000",
                                     "京B67890:2/72000", "沪D22222:1/10000"}));
    // A four-day range with 京 keeps the three 京 trucks at lower totals; for example 京A12345 drops
    // from 3/168000 to 2/130000.
    QVERIFY(series::freightBy(t.db(), accounts::Account::Vehicles, {kD.addDays(-3), kD}, "京", &s));
    QCOMPARE(shares(s), (QStringList{"京A12345:2/130000", "京C24680:1/65000", "京B67890:1/30000"}));
    // the largest shares, the rest as one
    QCOMPARE(shares(series::largest(s, 2)),
             (QStringList{"京A12345:2/130000", "京C24680:1/65000", "其他:1/30000"}));
    // Asking for as many shares as there are returns the list unchanged, with no 其他 entry.
    QCOMPARE(shares(series::largest(s, 3)), shares(s));
}

// The rows show stepFor's choices: days for one day and for a 31-day month, weeks for about three
// months, months for about fourteen and years for about twenty-three. The week row starts on a
// Wednesday: its first week runs 03-04 to 03-08, and eleven whole weeks from 03-09 reach the last
// one starting 05-25, thirteen in all. Months give 12 + 3 = 15, years 2002 to 2026 give 25.
void TestFigures::periodsOfARange_data() {
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("firstTitle");
    QTest::newRow("one day") << QDate(2026, 3, 11) << QDate(2026, 3, 11) << int(series::Step::Day)
                             << 1 << "03-11"
                             << "03-11"
                             << "2026-03-11 星期三";
    QTest::newRow("a month of days")
        << QDate(2026, 3, 1) << QDate(2026, 3, 31) << int(series::Step::Day) << 31 << "03-01"
        << "03-31"
        << "2026-03-01 星期日";
    // weeks from Monday: the first and last clipped to the range
    QTest::newRow("weeks") << QDate(2026, 3, 4) << QDate(2026, 5, 31) << int(series::Step::Week)
                           << 13 << "03-04起"
                           << "05-25起"
                           << "2026-03-04 至 2026-03-08";
    QTest::newRow("months") << QDate(2025, 1, 15) << QDate(2026, 3, 11) << int(series::Step::Month)
                            << 15 << "2025-01"
                            << "2026-03"
                            << "2025年1月";
    QTest::newRow("years") << QDate(2002, 12, 19) << QDate(2026, 3, 11) << int(series::Step::Year)
                           << 25 << "2002"
                           << "2026"
                           << "2002年";
    // An end before the start gives no periods, and the body returns before looking at any labels.
    QTest::newRow("backwards") << QDate(2026, 3, 11) << QDate(2026, 3, 10) << int(series::Step::Day)
                               << 0 << ""
                               << ""
                               << "";
}

void TestFigures::periodsOfARange() {
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(int, step);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, firstTitle);
    const QList<series::Period> ps = series::periods(from, to);
    QCOMPARE(ps.size(), count);
    if (count == 0)
        return;
    // The step column is an int, so stepFor's result is cast before comparing.
    QCOMPARE(int(series::stepFor(from, to)), step);
    QCOMPARE(series::periodLabel(ps.first(), series::Step(step)), first);
    QCOMPARE(series::periodLabel(ps.last(), series::Step(step)), last);
    QCOMPARE(series::periodTitle(ps.first(), series::Step(step)), firstTitle);
    // the periods cover the range, day after day, without a gap or an overlap
    QCOMPARE(ps.first().from, from);
    QCOMPARE(ps.last().to, to);
    // Each period must start the day after the previous one ends.
    for (int i = 1; i < ps.size(); ++i)
        QCOMPARE(ps[i].from, ps[i - 1].to.addDays(1));
}

// The texts are computed in the data slot, and the body only compares them. Money is in
// hundredths: 123456789 gives 1,234,567.89 and 5 gives 0.05. Weight and volume are in
// ten-thousandths with trailing zeros dropped, so 120000 gives 12. Waits round down to whole
// hours: 5 h 59 s gives 5小时 and 51 h gives 2天3小时. The change is taken against the earlier value:
// (12 - 10) / 10 gives +20% and (19 - 20) / 20 gives -5%.
void TestFigures::numbersAsTheListsWriteThem_data() {
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("expected");
    QTest::newRow("money") << dashboard::moneyText(123456789) << "1,234,567.89";
    QTest::newRow("money under a yuan") << dashboard::moneyText(5) << "0.05";
    QTest::newRow("money owed") << dashboard::moneyText(-120050) << "-1,200.50";
    QTest::newRow("weight") << dashboard::tenThousandthsText(307500) << "30.75";
    QTest::newRow("whole weight") << dashboard::tenThousandthsText(120000) << "12";
    QTest::newRow("small volume") << dashboard::tenThousandthsText(350) << "0.035";
    QTest::newRow("less than an hour")
        << dashboard::waitText(kNow.addSecs(-3599), kNow) << "不到1小时";
    QTest::newRow("hours") << dashboard::waitText(kNow.addSecs(-5 * 3600 - 59), kNow) << "5小时";
    QTest::newRow("days and hours")
        << dashboard::waitText(kNow.addSecs(-51 * 3600), kNow) << "2天3小时";
    QTest::newRow("whole days") << dashboard::waitText(kNow.addDays(-3), kNow) << "3天";
    QTest::newRow("no time") << dashboard::waitText(QDateTime(), kNow) << "";
    QTest::newRow("more") << dashboard::changeText(12, 10) << "+20%";
    QTest::newRow("less") << dashboard::changeText(19, 20) << "-5%";
    QTest::newRow("same") << dashboard::changeText(7, 7) << "持平";
    QTest::newRow("none before") << dashboard::changeText(3, 0) << "新增";
}

void TestFigures::numbersAsTheListsWriteThem() {
    QFETCH(QString, shown);
    QFETCH(QString, expected);
    QCOMPARE(shown, expected);
}

// A database made by an earlier version lacks the later indexes: the start adds them once.
void TestFigures::laterIndexesComeAtStart() {
    TestDatabase t;
    // Lists index names through the dialect's own query, lowercased so the names compare the same
    // on either backend.
    const auto indexes = [&] {
        QStringList names;
        QSqlQuery q = t.db().select(t.db().dialect().listIndexesSql());
        while (q.next())
            names << q.value(0).toString().toLower();
        return names;
    };
    QVERIFY(indexes().contains("ix_bill_status_end"));
    // Dropping the index makes the database look like one made before the index existed.
    QVERIFY(t.db().exec("DROP INDEX ix_bill_status_end"));
    QVERIFY(!indexes().contains("ix_bill_status_end"));
    QStringList created;
    QString error;
    // createMissing restores the dropped index and reports only created tables in created.
    QVERIFY2(schema::createMissing(t.db(), &created, &error), qPrintable(error));
    QVERIFY(created.isEmpty()); // no table
    QVERIFY(indexes().contains("ix_bill_status_end"));
    QVERIFY(indexes().contains("ix_bill_end_date"));
    // A second run with nothing missing must also succeed.
    QVERIFY(schema::createMissing(t.db(), &created, &error));
}

// Builds a main with a non-GUI application, and the moc include supplies the meta code for the
// Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestFigures)
#include "tst_figures.moc"
