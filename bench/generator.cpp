/*
 * Fills a database with a synthetic freight history for benchmarking. generate() runs one
 * transaction in which each note gets its row, an audit-log row and two goods lines. Depending on
 * the note's age, it may also get a task ticket with goods rows, and that ticket may join a
 * shipping bill for its destination. Statement wraps one prepared insert that is reused for every
 * row. OpenBill tracks the single bill open per place, which closeBill writes out once it is full,
 * its status changes, or the loop ends. Afterwards the numbering counters are moved past the
 * generated IDs and the transaction commits.
 */
#include "generator.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/status.h"

namespace freight::bench {

namespace {

// One query is prepared once on the given connection and then reused, so each call to run only
// rebinds values by position and executes. The caller must pass every placeholder each time,
// because earlier bindings stay on the query.
struct Statement {
    QSqlQuery q;
    Statement(QSqlDatabase c, const QString& sql) : q(c) { q.prepare(sql); }
    bool run(const QVariantList& values, QString* error) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (q.exec())
            return true;
        // On failure the driver's error text is copied out only when the caller asked for it, and
        // false is returned.
        if (error)
            *error = q.lastError().text();
        return false;
    }
};

const QStringList kPlaces = {QStringLiteral("上海"), QStringLiteral("广州"), QStringLiteral("成都"),
                             QStringLiteral("武汉"), QStringLiteral("沈阳")};
const QStringList kSenders = {QStringLiteral("京华电子"), QStringLiteral("申达纺织"),
                              QStringLiteral("南方食品"), QStringLiteral("蜀川机械"),
                              QStringLiteral("黄海"),     QStringLiteral("辽沈建材")};
const QStringList kGoods = {
    QStringLiteral("液晶电视"),   QStringLiteral("棉布"), QStringLiteral("方便面"),
    QStringLiteral("柴油发动机"), QStringLiteral("瓷砖"), QStringLiteral("冷冻水饺"),
    QStringLiteral("笔记本电脑"), QStringLiteral("水泥"), QStringLiteral("茶叶")};
// kTrucks and kDrivers have the same length, so a single index pairs a truck with its driver.
const QStringList kTrucks = {QStringLiteral("京A12345"), QStringLiteral("京B67890"),
                             QStringLiteral("沪C24680"), QStringLiteral("粤A13579")};
const QStringList kDrivers = {QStringLiteral("马春生"), QStringLiteral("郑国强"),
                              QStringLiteral("吴海燕"), QStringLiteral("林建华")};

// An open bill collecting the tickets of one place.
struct OpenBill {
    // An id of 0 means the place has no bill open. lines counts the tickets attached to the bill,
    // and generate closes the bill at 20.
    int id = 0;
    int lines = 0;
    QDateTime made;
    QString status;
};

} // namespace

// Returns false and fills error at the first failing step, leaving out untouched. out receives the
// counts only after a successful commit. progress, if set, is called with the note number every
// 50000 notes.
bool generate(Database& db, int notes, Generated* out, QString* error,
              const std::function<void(int)>& progress) {
    if (!db.ensureOpen()) {
        if (error)
            *error = db.lastError();
        return false;
    }
    QSqlDatabase c = db.connection();
    if (db.settings().isEmbedded()) {
        // a throwaway database: speed over durability while it is filled. (The connection runs
        // in defensive mode, which keeps its log: the whole history goes in one transaction,
        // and a large page cache keeps the indexes' pages in memory while they are filled.)
        QSqlQuery(c).exec(QStringLiteral("PRAGMA synchronous = OFF"));
        // In SQLite a negative cache_size is measured in KiB, so -1048576 asks for a 1 GiB page
        // cache.
        QSqlQuery(c).exec(QStringLiteral("PRAGMA cache_size = -1048576"));
    }
    // Every insert below, plus the counter updates, runs inside this single transaction.
    if (!db.begin()) {
        if (error)
            *error = db.lastError();
        return false;
    }
    Statement note(
        c, QStringLiteral(
               "INSERT INTO O_Trans_order (Otrans_id, Otrans_NO, Is_date, Send_addr, Send_name, "
               "Send_tel, Rece_addr, Rece_name, Rece_tel, Rece_unit, Rece_date, Step, Paytype, "
               "Bjje, Bj, Befor_fund, Result_fund, Tatl_fund, freight, Volume, Total_amount, "
               "Add_name, Add_date, status) VALUES "
               "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    Statement line(
        c, QStringLiteral(
               "INSERT INTO O_Trans_detail (Otrans_id, ID, T_goods_name, T_unit, Bjje, T_amount, "
               "T_weight, Volume, T_character, Storday) VALUES (?,?,?,?,?,?,?,?,?,?)"));
    Statement ticket(
        c, QStringLiteral(
               "INSERT INTO P_Task_ticket (ticket_id, ticket_no, Otrans_id, Is_date, Send_addr, "
               "Send_name, Send_tel, Rece_addr, Rece_name, Rece_tel, Rece_unit, Rece_date, Step, "
               "freight, Volume, Total_amount, Add_name, Add_date, status) "
               "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    Statement goods(
        c, QStringLiteral(
               "INSERT INTO p_ticket_goods (P_ID, Otrans_id, ticket_id, T_goods_name, T_unit, "
               "T_amount, T_weight, Volume, T_character, Storday) VALUES (?,?,?,?,?,?,?,?,?,?)"));
    // every note's entry leaves its row in the change log, as the program's save does
    Statement logged(
        c,
        QStringLiteral("INSERT INTO audit_log (log_time, user_id, user_name, station, window_name, "
                       "table_name, record_key, action, changes) VALUES (?,?,?,?,?,?,?,?,?)"));
    Statement billLine(
        c, QStringLiteral(
               "INSERT INTO Move_ticket (Move_ticket_ID, Move_ID, ticket_id) VALUES (?,?,?)"));
    Statement bill(
        c,
        QStringLiteral(
            "INSERT INTO Move_order (Move_ID, Move_NO, Send_addr, Send_tel, Rece_addr, "
            "ReceP_addr, ReceP_tel, truck_no, sj_name, phong, pay_type, Befor_fund, Result_fund, "
            "Tatl_fund, Total_amount, Add_date, Start_date, End_date, status) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));

    // The fixed seed makes places, senders, goods and quantities repeat from run to run. Dates
    // still move with the current time.
    QRandomGenerator rnd(20021219);
    const QDateTime now = QDateTime::currentDateTime();
    // Spans three years of 365 days in seconds, which is 94,608,000.
    const qint64 span = 3LL * 365 * 24 * 3600;
    Generated g;
    // Each counter holds the next ID to hand out, so after the loop it is one past the last row
    // written.
    int lineId = 1, ticketId = 3, billId = 1, billLineId = 1;
    QHash<QString, OpenBill> open;
    // Writes the place's open bill, if there is one, and resets the entry. A NotDeparted bill gets
    // no start date, and only a Completed bill gets an end date two days after it was made.
    auto closeBill = [&](const QString& place) -> bool {
        OpenBill& b = open[place];
        if (b.id == 0)
            return true;
        const QVariant start =
            b.status == status::NotDeparted ? QVariant() : db.dateValue(b.made.addSecs(3600));
        const QVariant end =
            b.status == status::Completed ? db.dateValue(b.made.addDays(2)) : QVariant();
        // The truck and driver are chosen by bill id, for example bill 6 with 4 trucks gives index
        // 2.
        const int k = b.id % kTrucks.size();
        const bool ok = bill.run(
            {b.id, documentNumber(b.id), QStringLiteral("北京"), QStringLiteral("010-65001234"),
             place, place + QStringLiteral("服务站"), QStringLiteral("021-58761234"), kTrucks[k],
             kDrivers[k], QStringLiteral("13801012345"), QStringLiteral("现金"), 200.0, 300.0,
             500.0, b.lines, db.dateValue(b.made), start, end, b.status},
            error);
        b = OpenBill{};
        ++g.bills;
        return ok;
    };

    for (int i = 0; i < notes; ++i) {
        const int id = i + 1;
        // notes come in date order; the newest are the last few
        const QDateTime made = now.addSecs(-span + span * i / qMax(1, notes));
        const qint64 age = made.daysTo(now);
        QString noteStatus, ticketStatus, billStatus;
        // Sets statuses by age in days: over 20 means arrived and a completed bill; 11 to 20 means
        // a departed bill; 4 to 10 means a bill not yet departed. At 2 to 3 days there is a ticket
        // but no bill, and at 1 day or less there is only the note. An empty status means that
        // record is not created.
        if (age > 20) {
            noteStatus = ticketStatus = status::Arrived;
            billStatus = status::Completed;
        } else if (age > 10) {
            noteStatus = status::Processed;
            ticketStatus = status::Processed;
            billStatus = status::Departed;
        } else if (age > 3) {
            noteStatus = status::Processed;
            ticketStatus = status::Processed;
            billStatus = status::NotDeparted;
        } else if (age > 1) {
            noteStatus = status::Processed; // processed, waiting for a bill
            ticketStatus = status::Unprocessed;
        } else {
            noteStatus = status::Unprocessed;
        }
        const QString place = kPlaces[rnd.bounded(kPlaces.size())];
        const QString sender = kSenders[rnd.bounded(kSenders.size())];
        const QVariant when = db.dateValue(made);
        const QVariant due = db.dateValue(made.addDays(3));
        // bounded(n) returns a value from 0 to n-1, so pieces fall in 1..20, weight in 1..500 and
        // volume in 0.1..3.0.
        const int pieces = 1 + rnd.bounded(20);
        const double weight = 1 + rnd.bounded(500), volume = 0.1 * (1 + rnd.bounded(30));
        // The note's weight, volume and piece totals are twice the per-line values, because it
        // carries two lines that each repeat those quantities.
        if (!note.run({id,
                       documentNumber(id),
                       when,
                       QStringLiteral("北京"),
                       sender,
                       QStringLiteral("010-64881234"),
                       place,
                       QStringLiteral("收货人") + QString::number(id % 1000),
                       QStringLiteral("021-63451234"),
                       place + QStringLiteral("市中山路") + QString::number(id % 500) +
                           QStringLiteral("号"),
                       due,
                       QStringLiteral("普通"),
                       QStringLiteral("现金付"),
                       1000.0,
                       10.0,
                       100.0,
                       50.0,
                       150.0,
                       weight * 2,
                       volume * 2,
                       pieces * 2,
                       QStringLiteral("1"),
                       when,
                       noteStatus},
                      error))
            return false;
        if (!logged.run({when, 1, QStringLiteral("管理员"), QStringLiteral("北京站"),
                         QStringLiteral("收货维护"), QStringLiteral("O_Trans_order"),
                         QString::number(id), QStringLiteral("新增"),
                         QStringLiteral("发货人: → ") + sender},
                        error))
            return false;
        // Remembers the note's first detail ID so that the ticket's goods rows can reuse the same
        // two IDs as their P_ID.
        int firstLine = lineId;
        for (int l = 0; l < 2; ++l) {
            if (!line.run({id, lineId++, kGoods[rnd.bounded(kGoods.size())], QStringLiteral("箱"),
                           500.0, pieces, weight, volume, QStringLiteral("普通货物"), 0},
                          error))
                return false;
            ++g.lines;
        }
        if (!ticketStatus.isEmpty()) {
            // Ticket numbers are the decimal form of the ticket ID.
            const int t = ticketId++;
            if (!ticket.run({t, QString::number(t), id, when, QStringLiteral("北京"), sender,
                             QStringLiteral("010-64881234"), place, QStringLiteral("收货人"),
                             QStringLiteral("021-63451234"), QStringLiteral("中山路"), due,
                             QStringLiteral("普通"), weight * 2, volume * 2, pieces * 2,
                             QStringLiteral("1"), when, ticketStatus},
                            error))
                return false;
            for (int l = 0; l < 2; ++l)
                if (!goods.run({firstLine + l, id, t, kGoods[l], QStringLiteral("箱"), pieces,
                                weight, volume, QStringLiteral("普通货物"), 0},
                               error))
                    return false;
            ++g.tickets;
            if (!billStatus.isEmpty()) {
                OpenBill& b = open[place];
                // The current bill is closed before this ticket joins if it already holds 20
                // tickets or was opened with a different status. Because notes arrive oldest
                // first, a place's bills move from Completed to Departed to NotDeparted.
                if (b.id != 0 && (b.lines == 20 || b.status != billStatus) && !closeBill(place))
                    return false;
                // A new bill takes the date of its first ticket's note, which closeBill later uses
                // for the start and end dates.
                if (b.id == 0)
                    b = OpenBill{billId++, 0, made, billStatus};
                if (!billLine.run({billLineId++, b.id, t}, error))
                    return false;
                ++b.lines;
            }
        }
        // With 120000 notes, progress is called at 50000 and 100000 only.
        if (progress && id % 50000 == 0)
            progress(id);
    }
    // Writes the bill still open for each place, since the loop only closes a bill when the next
    // ticket for that place would overflow it or change its status.
    for (const QString& place : kPlaces)
        if (!closeBill(place))
            return false;
    g.notes = notes;

    // counters where the windows expect them
    const bool counted = bhzt::set(db, QStringLiteral("O_Trans_order"), notes + 1, error) &&
                         bhzt::set(db, QStringLiteral("O_Trans_detail"), lineId, error) &&
                         bhzt::set(db, QStringLiteral("Move_order"), billId, error) &&
                         bhzt::set(db, QStringLiteral("Move_ticket"), billLineId, error);
    if (!counted)
        return false;
    EnsureAutoNumRow(db, QStringLiteral("P_Task_ticket"), QStringLiteral("ticket_id"));
    // ticketId started at 3, so after n tickets it is n + 3 and the ticket number is set to n + 1.
    SetAutoNum(db, QStringLiteral("P_Task_ticket"), QStringLiteral("ticket_id"), ticketId - 2);
    // Commit failure is reported through the database's last error, like the other database-level
    // failures.
    if (!db.commit()) {
        if (error)
            *error = db.lastError();
        return false;
    }
    // no ANALYZE: the program's own databases have no statistics either
    if (out)
        *out = g;
    return true;
}

} // namespace freight::bench
