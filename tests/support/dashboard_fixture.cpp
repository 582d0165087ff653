/*
 * Seeds a test database with one extra station, nine transport notes, seven job tickets and ten
 * bills, all timed relative to a given day, then sets the numbering counters to continue after
 * them. Every timestamp goes through the lambda that turns a day offset and clock time into the
 * database's own date value. Every statement goes through a runner that aborts the test process on
 * the first failure. The counters are written last, once the rows they follow exist.
 */
#include "support/dashboard_fixture.h"

#include <QtTest>

#include "core/db/database.h"
#include "core/db/status.h"

namespace freight::test {

// Adds the day offset to the date and sets the clock time, so offsets can be negative: at(D, -1,
// 23, 59, 59) is the last second before D begins.
QDateTime DashboardFixture::at(const QDate& day, int daysFromD, int h, int m, int s) {
    return QDateTime(day.addDays(daysFromD), QTime(h, m, s));
}

void DashboardFixture::fill(Database& db, const QDate& d) {
    // Minutes and seconds default to zero, so when(0, 10) is D at 10:00:00. The result is in the
    // form db.dateValue produces, matching what the queries compare against.
    const auto when = [&](int days, int h, int m = 0, int s = 0) {
        return db.dateValue(at(d, days, h, m, s));
    };
    // An invalid QDateTime converted the same way, used for bills with no departure or arrival
    // time.
    const QVariant none = db.dateValue(QDateTime());
    // Binds are positional. Any failure stops the whole test run through qFatal with the
    // database's error text, so a test never runs on partly seeded data.
    const auto run = [&db](const QString& sql, const QVariantList& binds) {
        QString err;
        if (!db.exec(sql, binds, &err))
            qFatal("dashboard fixture: %s", qPrintable(err));
    };
    // Adds the 上海 station as stage 2, flagged with status::No in is_now.
    run(QStringLiteral("INSERT INTO stage (Stage_id, stage_name, Area_id, Tel, is_now) VALUES (2, "
                       "?, ?, ?, ?)"),
        {QStringLiteral("上海浦东服务站"), QStringLiteral("上海"), QStringLiteral("021-58761234"),
         status::No});

    const QString bj = QStringLiteral("北京"), sh = QStringLiteral("上海"),
                  gz = QStringLiteral("广州"), cd = QStringLiteral("成都");
    // Otrans_id, from, to, 办理日期, pieces, weight, volume, freight, status
    const QList<QVariantList> notes = {
        {1, bj, sh, when(0, 0), 3, 10.5, 0.25, 100.10, status::Unprocessed},
        {2, bj, gz, when(0, 23, 59, 59), 5, 20.25, 1.5, 200.25, status::Processed},
        {3, bj, sh, when(1, 0), 7, 1, 0.1, 10, status::Unprocessed},
        {4, bj, gz, when(-1, 23, 59, 59), 1, 2, 0.2, 30, status::Arrived},
        {5, sh, bj, when(0, 10), 11, 40, 4, 400, status::Processed},
        {6, bj, sh, when(-7, 9), 2, 1.1, 0.1, 50.05, status::Arrived},
        {7, bj, cd, when(-7, 18), 4, 3.3, 0.2, 70.5, status::Completed},
        {8, sh, gz, when(-7, 12), 6, 5, 0.5, 60, status::Unprocessed},
        {9, bj, cd, when(-10, 8), 9, 9, 0.9, 90, status::Unprocessed},
    };
    // Maps each note row onto the columns. The id also yields the number and sender, so note 5
    // becomes "NO.5" and "发货人5". Pieces, weight and volume go into Total_amount, freight and
    // Volume. Befor_fund is a literal 0, and the row's freight amount fills both Result_fund and
    // Tatl_fund.
    for (const QVariantList& n : notes)
        run(QStringLiteral("INSERT INTO O_Trans_order (Otrans_id, Otrans_NO, Send_addr, Send_name, "
                           "Rece_addr, Is_date, "
                           "Total_amount, freight, Volume, Befor_fund, Result_fund, Tatl_fund, "
                           "Paytype, status) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?)"),
            {n[0], QStringLiteral("NO.%1").arg(n[0].toInt()), n[1],
             QStringLiteral("发货人%1").arg(n[0].toInt()), n[2], n[3], n[4], n[5], n[6], n[7], n[7],
             QStringLiteral("现金付"), n[8]});

    // ticket_id, from, to, the note's 办理日期, pieces, weight, volume, status
    const QList<QVariantList> tickets = {
        {1, bj, sh, when(-2, 8), 4, 12.5, 0.3, status::Unprocessed},
        {2, bj, sh, when(-5, 10), 6, 20, 0.5, status::Unprocessed},
        {3, bj, gz, when(-1, 12), 20, 100, 2.25, status::Unprocessed},
        {4, bj, sh, when(-3, 9), 5, 8, 0.1, status::Processed},
        {5, sh, bj, when(-3, 7), 8, 30, 0.75, status::Unprocessed},
        {6, bj, cd, when(-9, 9), 3, 9, 0.3, status::Arrived},
        {7, bj, gz, when(-12, 9), 2, 4, 0.2, status::Completed},
    };
    // Each ticket's number is its id as text, and its Otrans_id is 100 plus the id, so ticket 3
    // points at 103. Pieces, weight and volume go into Total_amount, freight and Volume.
    for (const QVariantList& t : tickets)
        run(QStringLiteral(
                "INSERT INTO P_Task_ticket (ticket_id, ticket_no, Otrans_id, Send_addr, Rece_addr, "
                "Is_date, "
                "Total_amount, freight, Volume, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {t[0], t[0].toString(), 100 + t[0].toInt(), t[1], t[2], t[3], t[4], t[5], t[6], t[7]});

    // Move_ID, from, to, vehicle, 制单日期, 起运时间, 到达时间, freight, status
    const QList<QVariantList> bills = {
        {1, bj, sh, "京A12345", when(-1, 9), none, when(2, 9), 500, status::NotDeparted},
        {2, bj, gz, "京B67890", when(-3, 10), none, when(1, 10), 300, status::NotDeparted},
        {3, bj, sh, "京A12345", when(-3, 9), when(-2, 6), when(-1, 6), 800, status::Departed},
        {4, bj, cd, "京C24680", when(-1, 15), when(0, 1), when(1, 12), 650, status::Departed},
        {5, bj, gz, "京B67890", when(-4, 9), when(-3, 8), when(0, 9, 30), 420, status::Completed},
        {6, bj, sh, "京A12345", when(-5, 9), when(-4, 8), when(-1, 23, 59, 59), 380,
         status::Completed},
        {7, bj, gz, "京C24680", when(-6, 9), when(-5, 8), when(0, 0), 260, status::Completed},
        {8, sh, bj, "沪D11111", when(-5, 9), when(-4, 7), none, 900, status::Departed},
        {9, sh, bj, "沪D11111", when(-7, 9), when(-6, 7), when(0, 12), 700, status::Completed},
        {10, sh, gz, "沪D22222", when(-6, 11), none, none, 100, status::NotDeparted},
    };
    // Bill rows map the same way as notes. Move_NO and the driver name come from the id (bill 4
    // gives "NO.4" and "司机4"). The vehicle goes into truck_no, and the three times go into
    // Add_date, Start_date and End_date. The freight amount fills both Result_fund and Tatl_fund.
    for (const QVariantList& b : bills)
        run(QStringLiteral(
                "INSERT INTO Move_order (Move_ID, Move_NO, Send_addr, Rece_addr, truck_no, "
                "sj_name, Add_date, "
                "Start_date, End_date, Befor_fund, Result_fund, Tatl_fund, pay_type, status) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?)"),
            {b[0], QStringLiteral("NO.%1").arg(b[0].toInt()), b[1], b[2], b[3],
             QStringLiteral("司机%1").arg(b[0].toInt()), b[4], b[5], b[6], b[7], b[7],
             QStringLiteral("现金"), b[8]});

    // the counters where the program goes on numbering from these documents
    for (const auto& [table, next] : {std::pair{"O_Trans_order", 10}, std::pair{"Move_order", 11}})
        run(QStringLiteral("UPDATE bhzt SET table_num = ? WHERE table_name = ?"),
            {next, QString::fromLatin1(table)});
    // The bhzt counters above are set with UPDATE, which needs their rows to exist already: an
    // UPDATE that matches nothing still succeeds, so run would not stop. The ticket counter, by
    // contrast, is added as a new row.
    run(QStringLiteral(
            "INSERT INTO ADMIN_AUTO_NUM_TABLE (Table_name, Field_name, A_Number) VALUES (?, ?, ?)"),
        {QStringLiteral("P_Task_ticket"), QStringLiteral("ticket_id"), 6}); // the next ticket is 8
}

} // namespace freight::test
