/*
 * Runs the freight program's server-side rights checks against a PostgreSQL server. ServerPeople
 * supplies each person as a login of their own, either through the program's Database and Session
 * or as a raw QSqlDatabase from plain(), so the test can go around the program's own checks. The
 * helpers in the anonymous namespace seed documents as the superuser or drive a note through the
 * program's core (saveNote, then toShanghai). initTestCase builds the shared m_people and its
 * data, which attempts, receivingStationStepFromPsql, countersGoUpByOneSaveAtMost,
 * administratorsReadNoHash and forgedLogRowsAreStampedWithTheTruth rely on. The other slots each
 * build a ServerPeople of their own. Every slot needs initTestCase to have run first, and the
 * whole run is skipped unless the server driver is in use.
 */
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <memory>

#include "core/auth/users.h"
#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/safekeeping.h"
#include "core/db/server_rights.h"
#include "core/db/status.h"
#include "core/masterdata/goods.h"
#include "core/money/collections.h"
#include "core/reports/sheet_reader.h"
#include "core/workflow/consignment.h"
#include "core/workflow/note_import.h"
#include "core/workflow/receiving.h"
#include "core/workflow/road.h"
#include "support/postgres_server.h"
#include "support/road_fixture.h"
#include "support/server_people.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::ServerPeople;

namespace {

// One note of each station: 北京's (1) goes to 上海, 上海's (2) to 北京; and a bill of each
// (北京's 1 to 上海, 上海's 2 to 北京), written by the server's superuser.
void twoStationsDocuments(Database& admin) {
    // One fixed morning for every seeded row, so that the dates read back are known; each date is
    // bound through admin.dateValue rather than as a raw QDateTime.
    const QDateTime day(QDate(2026, 3, 2), QTime(9, 0));
    // Each tuple is id, sending station and receiving station. The id also serves as the goods
    // line's ID and the bill's Move_ID, so note 1 and bill 1 are 北京's and note 2 and bill 2 are
    // 上海's.
    for (const auto& [id, from, to] :
         {std::tuple{1, "北京", "上海"}, std::tuple{2, "上海", "北京"}}) {
        // A failing QVERIFY here returns from this helper only. QTest still records the failure,
        // but the calling slot carries on.
        QVERIFY2(admin.exec("INSERT INTO O_Trans_order (Otrans_id, Otrans_NO, Send_addr, "
                            "Rece_addr, Send_name, Is_date, "
                            "Rece_date, freight, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            {id, documentNumber(id), QString(from), QString(to), "京华电子",
                             admin.dateValue(day), admin.dateValue(day.addDays(2)), 120.5,
                             status::Unprocessed}),
                 qPrintable(admin.lastError()));
        QVERIFY(admin.exec(
            "INSERT INTO O_Trans_detail (Otrans_id, ID, T_goods_name, T_amount, T_weight, Volume) "
            "VALUES (?, ?, '方便面', 4, 10, 0.2)",
            {id, id}));
        // Both bills start as NotDeparted with a freight of 500. "complete a bill that has not
        // left" targets bill 1 for exactly that reason.
        QVERIFY(admin.exec("INSERT INTO Move_order (Move_ID, Move_NO, Send_addr, Rece_addr, "
                           "Tatl_fund, Add_date, status) "
                           "VALUES (?, ?, ?, ?, 500, ?, ?)",
                           {id, documentNumber(id), QString(from), QString(to),
                            admin.dateValue(day), status::NotDeparted}));
    }
    // Puts every counter row at 50 with no WHERE clause. countersGoUpByOneSaveAtMost starts its
    // small cases from 50 as well and puts the notes' counter back to what it read when it is
    // done.
    QVERIFY(admin.exec("UPDATE bhzt SET table_num = 50"));
}

// 北京's documents on their way to 上海: note 3 processed, its ticket 30 on bill 4, which has
// departed (no arrival yet), and bill 3, completed on 3 March.
void onTheRoadToShanghai(Database& admin) {
    // Same morning as twoStationsDocuments. Bill 4's start date is set one hour after this value.
    const QDateTime day(QDate(2026, 3, 2), QTime(9, 0));
    // Note 3 is Processed and has no Rece_date. It is the note "on the road" that the attempts try
    // to mark arrived or completed from 上海.
    QVERIFY2(admin.exec("INSERT INTO O_Trans_order (Otrans_id, Otrans_NO, Send_addr, Rece_addr, "
                        "Send_name, Is_date, freight, "
                        "status) VALUES (3, 'NO.3', '北京', '上海', '燕山商贸', ?, 80, ?)",
                        {admin.dateValue(day), status::Processed}),
             qPrintable(admin.lastError()));
    // Ticket 30 belongs to note 3 and is Processed. receivingStationStepFromPsql moves it to
    // arrived, and the attempts try to complete it directly.
    QVERIFY(admin.exec(
        "INSERT INTO P_Task_ticket (ticket_id, ticket_no, Otrans_id, Send_addr, Rece_addr, status) "
        "VALUES (30, '30', 3, '北京', '上海', ?)",
        {status::Processed}));
    // Bill 3 is already Completed, with End_date one day after it started. The attempt "redate a
    // completed bill" tries to change that End_date.
    QVERIFY(admin.exec("INSERT INTO Move_order (Move_ID, Move_NO, Send_addr, Rece_addr, Tatl_fund, "
                       "Add_date, Start_date, "
                       "End_date, status) VALUES (3, 'NO.3', '北京', '上海', 300, ?, ?, ?, ?)",
                       {admin.dateValue(day), admin.dateValue(day), admin.dateValue(day.addDays(1)),
                        status::Completed}));
    // Bill 4 has departed and has no End_date. It is the one bill a 上海 dispatcher may complete, so
    // several attempts try to complete it in ways that must be refused.
    QVERIFY(
        admin.exec("INSERT INTO Move_order (Move_ID, Move_NO, Send_addr, Rece_addr, Tatl_fund, "
                   "Add_date, Start_date, status) "
                   "VALUES (4, 'NO.4', '北京', '上海', 400, ?, ?, ?)",
                   {admin.dateValue(day), admin.dateValue(day.addSecs(3600)), status::Departed}));
    // Move_ticket row 40 puts ticket 30 on bill 4, which ties note 3 to bill 4 for the receiving
    // station.
    QVERIFY(admin.exec(
        "INSERT INTO Move_ticket (Move_ticket_ID, Move_ID, ticket_id) VALUES (40, 4, 30)"));
}

// Table and condition are pasted into the SQL text with arg, and only binds travel as parameters,
// so callers pass literal SQL fragments. With the default condition, count(admin, "Move_order")
// runs SELECT COUNT(*) FROM Move_order WHERE 1=1 and counts every row.
int count(Database& db, const QString& table, const QString& where = "1=1",
          const QVariantList& binds = {}) {
    // COUNT(*) always yields one row, so toInt gives 0 for an empty table, not a null.
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where), binds)
        .toInt();
}

// A complete note header from the given sender to 上海, dated today. Only the sender varies between
// callers.
consignment::NoteHeader header(const QString& sender) {
    consignment::NoteHeader h;
    h.sendName = sender;
    h.receAddr = "上海";
    h.receName = "周敏";
    h.isDate = QDateTime(QDate::currentDate(), QTime(9, 30));
    h.receDate = h.isDate.addDays(2); // never the same day, so a swap shows
    h.pieces = "4";
    h = test::filledIn(h); // the rest of what 确定 asks of a note
    // The three freights agree: prepaid 150 plus unpaid 50 gives the total of 200.
    h.totalFreight = "200";
    h.prepaidFreight = "150";
    h.unpaidFreight = "50";
    return h;
}

// A note of two goods lines saved by the clerk, through the program's own core; its number.
int saveNote(Database& clerk, const Session& as, const QString& sender = "京华电子") {
    // An empty optional from create means no draft could be started. Returning 0 lets callers test
    // note > 0 instead of failing inside the helper.
    std::optional<consignment::NoteDraft> draft = consignment::NoteDraft::create(clerk);
    if (!draft)
        return 0;
    // Two goods lines. outsideWritesLeaveTheirOwnRow counts on them for its three log rows (the
    // note and both lines), and roadUnderEachRole counts on them for two detail rows and two
    // ticket goods rows.
    draft->addLine({"方便面", "箱", "普通货物", 180, "4", "10", "0.2", "240"});
    draft->addLine({"矿泉水", "箱", "普通货物", 180, "2", "24", "0.3", "60"});
    QString err;
    // Saved as station 北京 under the given session. On failure the error is printed with qWarning
    // and 0 returned, so the calling slot decides what to verify.
    if (!draft->save(clerk, as, header(sender), "北京", &err)) {
        qWarning("note not saved: %s", qPrintable(err));
        return 0;
    }
    // The id the draft was saved under, used as Otrans_id by the callers.
    return draft->noteId();
}

// A bill with a fixed truck and driver whose freight splits as prepaid 200 plus unpaid 300,
// totalling 500. Callers set sendAddr themselves.
road::Bill bill(const QString& to) {
    road::Bill b;
    b.receAddr = to;
    b.truckNo = "京A12345";
    b.sjName = "马春生";
    b.phong = "13901234567";
    b.payType = "现付";
    b.totalFreight = "500";
    b.prepaidFreight = "200";
    b.unpaidFreight = "300";
    // Added and started at the same moment. departBill and completeBill are called right after
    // saving.
    b.addDate = b.startDate = QDateTime::currentDateTime();
    return b;
}

// A note the clerk saved, processed by 北京's dispatcher and loaded onto a bill to 上海 (sent
// off unless asked otherwise), through the program's own core; zeros where a step failed.
struct OnTheRoad {
    // A zero field marks the step that was not reached. Callers mostly check bill, which is set
    // only when every step worked.
    int note = 0, ticket = 0, bill = 0;
};
// Steps run in order: the clerk saves the note, the dispatcher processes it into a ticket, a bill
// draft takes that ticket and is saved, then it departs if depart is true. Each failure returns
// early with the ids obtained so far.
OnTheRoad toShanghai(ServerPeople& p, Database& clerk, Database& dispatcher, bool depart = true) {
    OnTheRoad r;
    r.note = saveNote(clerk, p.session(clerk));
    QString err;
    const std::optional<int> ticket =
        road::processNote(dispatcher, p.session(dispatcher), r.note, &err);
    // processNote reports failure as an empty optional with err filled.
    if (!ticket) {
        qWarning("not processed: %s", qPrintable(err));
        return r;
    }
    r.ticket = *ticket;
    road::BillDraft draft = *road::BillDraft::create(dispatcher);
    draft.addTickets({*ticket});
    road::Bill b = bill("上海");
    // bill() sets only the receiving place, so the sending station is set here to match the
    // dispatcher's station.
    b.sendAddr = "北京";
    // Short-circuit order matters. departBill runs only after a successful save, and only when
    // depart is true; with depart false the bill stays NotDeparted, which
    // receivingStationCompletes needs.
    if (!draft.save(dispatcher, p.session(dispatcher), b, &err) ||
        (depart && !road::departBill(dispatcher, p.session(dispatcher), draft.billId(), &err))) {
        qWarning("bill not on the road: %s", qPrintable(err));
        return r;
    }
    // Filled only once save (and departure, when asked for) succeeded.
    r.bill = draft.billId();
    return r;
}

// The change log's rows after a number: who wrote them and in which window.
QList<QSqlRecord> logSince(Database& admin, qint64 after) {
    // Only rows with a log_id strictly greater than the mark, in the order they were written. Pair
    // it with lastLog taken before the step being checked.
    return admin.rows("SELECT user_name, station, window_name, table_name, record_key, action, "
                      "changes FROM audit_log "
                      "WHERE log_id > ? ORDER BY log_id",
                      {after});
}

qint64 lastLog(Database& admin) {
    // COALESCE turns an empty log into 0, so logSince(admin, 0) then returns every row rather than
    // none.
    return admin.scalar("SELECT COALESCE(MAX(log_id), 0) FROM audit_log").toLongLong();
}

} // namespace

// The server keeps its own rules whatever a client sends: people log in as themselves, and
// what their role or station may not do is refused by PostgreSQL itself.
class TestServerRights : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void attempts_data();
    void attempts();
    void receivingStationStepFromPsql();
    void countersGoUpByOneSaveAtMost();
    void passwordToBeChangedOpensNothing();
    void administratorsReadNoHash();
    void forgedLogRowsAreStampedWithTheTruth();
    void outsideWritesLeaveTheirOwnRow();
    void roadUnderEachRole_data();
    void roadUnderEachRole();
    void receivingStationCompletes();
    void receivingStationsDay();
    void moneyBetweenStations();
    void refusalReachesTheUserAndStoresNothing();
    void importAndMasterData();
    void accountsAreServerLogins();
    void loginRefusalsSayWhy();
    void backupByAnAdministrator();
    void olderDatabaseIsConverted();
    void loginNameOfAnotherRoleIsNotTakenOver();

private:
    // Null when initTestCase skipped, which is why attempts_data checks it before reading the
    // station name.
    std::unique_ptr<ServerPeople> m_people; // for the attempts, which leave nothing behind
};

// Skips the whole run off the server. Otherwise it seeds both stations' documents and the 北京→上海
// shipment, adds five 北京 people (one per role) and two at 上海, and adds receiving-side rows for
// note 3 that the attempts try to rewrite or erase.
void TestServerRights::initTestCase() {
    if (!test::onServer())
        QSKIP("the server's own rules are tested in the server run (FREIGHT_TEST_DRIVER=QPSQL)");
    m_people = std::make_unique<ServerPeople>(test::sharedServer());
    Database& admin = m_people->admin();
    twoStationsDocuments(admin);
    onTheRoadToShanghai(admin);
    // Seven people in all. administratorsReadNoHash expects eight app_user rows: these seven and
    // QUAY.
    m_people->addPerson("lu", Role::Entry, ServerPeople::kBeijing);
    m_people->addPerson("diao", Role::Dispatch, ServerPeople::kBeijing);
    m_people->addPerson("cai", Role::Finance, ServerPeople::kBeijing);
    m_people->addPerson("du", Role::ReadOnly, ServerPeople::kBeijing);
    m_people->addPerson("guan", Role::Admin, ServerPeople::kBeijing);
    m_people->addPerson("hu", Role::Entry, ServerPeople::kShanghai);
    m_people->addPerson("shen", Role::Dispatch, ServerPeople::kShanghai);
    // The tickets' counter starts at 7. The attempts raise, leap and lower it, and only their
    // rollback keeps it there.
    QVERIFY(admin.exec("INSERT INTO ADMIN_AUTO_NUM_TABLE (Table_name, Field_name, A_Number) VALUES "
                       "('P_Task_ticket', 'ticket_id', 7)"));
    // An open exception, a handover and an arrival line for note 3 on bill 3, all at 上海. The
    // attempts try to settle, rewrite and erase them.
    QVERIFY(admin.exec("INSERT INTO road_exception (Otrans_id, Move_ID, kind, quantity, place, "
                       "state) VALUES (3, 3, '破损', 1, '上海', '未结')"));
    QVERIFY(admin.exec("INSERT INTO handover (Otrans_id, mode, signer, pieces, place) VALUES (3, "
                       "'提货', '周敏', 1, '上海')"));
    QVERIFY(admin.exec("INSERT INTO arrival_line (Move_ID, Otrans_id, expected, received, place) "
                       "VALUES (3, 3, 1, 1, '上海')"));
}

void TestServerRights::cleanupTestCase() {
    // Drops the shared people after the last slot, before the test object goes away.
    m_people.reset();
}

// Builds one data row per pair of attempt and person who must be refused it.
void TestServerRights::attempts_data() {
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("sql");
    const QStringList beijing = {"lu", "diao", "cai", "du", "guan"};
    const QStringList everyone = beijing + QStringList{"hu", "shen"};
    const QStringList shanghai = {"hu", "shen"};
    // Used to build group role names of the form "<database>.admin" and "<database>.owner". Left
    // empty when m_people is null instead of dereferencing it.
    const QString db = m_people ? m_people->station().name : QString();
    struct Attempt {
        const char* name;
        QString sql;
        // Only the logins listed are tried and must be refused; a person left out is not tried at
        // all. The hash read and fd_account_update leave out guan, the counter raises leave out
        // the roles that may raise that counter, and the rows on the other station's documents go
        // only to that station's outsiders.
        QStringList who;
    };
    const QList<Attempt> attempts = {
        {"delete the change log", "DELETE FROM audit_log", everyone},
        {"rewrite the change log", "UPDATE audit_log SET changes = 'nothing happened'", everyone},
        {"empty the change log", "TRUNCATE audit_log", everyone},
        {"switch its triggers off", "ALTER TABLE audit_log DISABLE TRIGGER ALL", everyone},
        {"drop the change log", "DROP TABLE audit_log", everyone},
        {"drop the notes", "DROP TABLE O_Trans_order", everyone},
        {"row security off", "ALTER TABLE O_Trans_order DISABLE ROW LEVEL SECURITY", everyone},
        {"triggers off for the session", "SET session_replication_role = replica", everyone},
        {"read the password hashes",
         "SELECT pass_hash FROM app_user",
         {"lu", "diao", "cai", "du", "hu", "shen"}},
        {"promote oneself in the table", "UPDATE app_user SET role = '管理员' WHERE user_id > 0",
         everyone},
        {"promote oneself by the group",
         QStringLiteral("GRANT \"%1.admin\" TO CURRENT_USER").arg(db), everyone},
        {"promote oneself by the function",
         "SELECT fd_account_update(user_id, login_name, station, '管理员', true) FROM fd_whoami()",
         {"lu", "diao", "cai", "du", "hu", "shen"}},
        {"become the owner", QStringLiteral("SET ROLE \"%1.owner\"").arg(db), everyone},
        {"give oneself role rights", "ALTER ROLE CURRENT_USER CREATEROLE", everyone},
        {"run a program on the server", "COPY audit_log (changes) FROM PROGRAM 'id'", everyone},
        {"make a table", "CREATE TABLE mine (x int)", everyone},
        {"make a function", "CREATE FUNCTION mine() RETURNS int LANGUAGE sql AS 'SELECT 1'",
         everyone},
        {"change another station's note",
         "UPDATE O_Trans_order SET freight = 0 WHERE Otrans_id = 2", beijing},
        {"take another station's note",
         "UPDATE O_Trans_order SET Send_addr = '北京' WHERE Otrans_id = 2", beijing},
        {"delete another station's note", "DELETE FROM O_Trans_order WHERE Otrans_id = 2", beijing},
        {"add a note for another station",
         "INSERT INTO O_Trans_order (Otrans_id, Send_addr, Rece_addr, status) VALUES (99, '上海', "
         "'北京', '未处理')",
         beijing},
        {"move one's goods to another station's note",
         "UPDATE O_Trans_detail SET Otrans_id = 2 WHERE Otrans_id = 1", beijing},
        {"add goods to another station's note",
         "INSERT INTO O_Trans_detail (Otrans_id, ID, T_goods_name) VALUES (2, 77, '假货')",
         beijing},
        {"change another station's bill", "UPDATE Move_order SET Tatl_fund = 0 WHERE Move_ID = 2",
         beijing},
        {"delete another station's bill", "DELETE FROM Move_order WHERE Move_ID = 2", beijing},
        {"load onto another station's bill",
         "INSERT INTO Move_ticket (Move_ticket_ID, Move_ID, ticket_id) VALUES (90, 2, 1)", beijing},
        // 上海 receives 北京's note 1: it may mark it arrived, nothing more
        {"the receiving station rewrites the freight",
         "UPDATE O_Trans_order SET freight = 0 WHERE Otrans_id = 1", shanghai},
        // the receiving station's one step: a dispatcher there completes a departed bill
        // with its arrival, its tickets and their notes arrive; nothing else, nobody else
        {"mark a waiting note arrived",
         "UPDATE O_Trans_order SET status = '已到达' WHERE Otrans_id = 1", shanghai},
        {"mark a waiting note completed",
         "UPDATE O_Trans_order SET status = '已完成' WHERE Otrans_id = 1", shanghai},
        {"mark a note on the road arrived without the right",
         "UPDATE O_Trans_order SET status = '已到达' WHERE Otrans_id = 3",
         {"hu"}},
        {"mark a note on the road completed",
         "UPDATE O_Trans_order SET status = '已完成' WHERE Otrans_id = 3", shanghai},
        {"mark a ticket on the road completed",
         "UPDATE P_Task_ticket SET status = '已完成' WHERE ticket_id = 30", shanghai},
        {"redate a completed bill",
         "UPDATE Move_order SET End_date = '1999-01-01' WHERE Move_ID = 3", shanghai},
        {"complete a bill that has not left",
         "UPDATE Move_order SET status = '已完成', End_date = '2026-03-05' WHERE Move_ID = 1",
         shanghai},
        {"complete a bill without its arrival",
         "UPDATE Move_order SET status = '已完成' WHERE Move_ID = 4", shanghai},
        {"mark a bill arrived",
         "UPDATE Move_order SET status = '已到达', End_date = '2026-03-05' WHERE Move_ID = 4",
         shanghai},
        {"complete a bill and rewrite its freight",
         "UPDATE Move_order SET status = '已完成', End_date = '2026-03-05', Tatl_fund = 1 WHERE "
         "Move_ID = 4",
         shanghai},
        {"complete a bill as a clerk",
         "UPDATE Move_order SET status = '已完成', End_date = '2026-03-05' WHERE Move_ID = 4",
         {"hu"}},
        {"raise the bills' counter",
         "UPDATE bhzt SET table_num = table_num + 100 WHERE table_name = 'Move_order'",
         {"lu", "cai", "du"}},
        {"raise the notes' counter",
         "UPDATE bhzt SET table_num = table_num + 100 WHERE table_name = 'O_Trans_order'",
         {"diao", "cai", "du"}},
        // a counter goes up by what one save numbers, never so far that numbering ends
        {"leap the notes' counter",
         "UPDATE bhzt SET table_num = 9223372036854775806 WHERE table_name = 'O_Trans_order'",
         {"lu", "guan", "hu"}},
        {"leap the notes' counter by a little more than a save",
         "UPDATE bhzt SET table_num = table_num + 10001 WHERE table_name = 'O_Trans_order'",
         {"lu", "hu"}},
        {"leap the bills' counter",
         "UPDATE bhzt SET table_num = table_num + 20000 WHERE table_name = 'Move_order'",
         {"diao", "guan", "shen"}},
        {"leap the tickets' counter",
         "UPDATE ADMIN_AUTO_NUM_TABLE SET A_Number = 2147483000",
         {"diao", "guan", "shen"}},
        {"lower a counter", "UPDATE bhzt SET table_num = 2 WHERE table_name = 'O_Trans_order'",
         everyone},
        {"rename a counter",
         "UPDATE bhzt SET table_name = 'Move_order' WHERE table_name = 'O_Trans_order'", everyone},
        {"raise the tickets' counter",
         "UPDATE ADMIN_AUTO_NUM_TABLE SET A_Number = A_Number + 5",
         {"lu", "cai", "du", "hu"}},
        {"lower the tickets' counter", "UPDATE ADMIN_AUTO_NUM_TABLE SET A_Number = 1", everyone},
        {"write master data",
         "INSERT INTO Good_info (Good_id, Name) VALUES (500, '假货')",
         {"lu", "diao", "cai", "du", "hu", "shen"}},
        {"write a note without the right",
         "UPDATE O_Trans_order SET freight = 1 WHERE Otrans_id = 1",
         {"cai", "du"}},
        {"make a ticket without the right",
         "INSERT INTO P_Task_ticket (ticket_id, Send_addr, status) VALUES (80, '北京', '未处理')",
         {"lu", "cai", "du"}},
        {"write a bill's cell without the right",
         "UPDATE Move_order SET Tatl_fund = 1 WHERE Move_ID = 1",
         {"lu", "du"}},
        {"move the other failures", "DELETE FROM login_failure", everyone},
        // the receiving end's records: by the station the goods came to, as they happened
        {"record another station's arrival",
         "INSERT INTO arrival_line (Move_ID, Otrans_id, expected, received, place) VALUES (4, 3, "
         "1, 1, '上海')",
         beijing},
        {"record an arrival as one's own place",
         "INSERT INTO arrival_line (Move_ID, Otrans_id, expected, received, place) VALUES (4, 3, "
         "1, 1, '北京')",
         beijing},
        {"hand over another station's goods",
         "INSERT INTO handover (Otrans_id, mode, signer, pieces, place) VALUES (3, '提货', '冒领', "
         "1, '上海')",
         beijing + QStringList{"hu"}},
        {"settle another station's exception",
         "UPDATE road_exception SET state = '已结', outcome = '核销'", beijing},
        {"rewrite an exception", "UPDATE road_exception SET kind = '多出', quantity = 9", everyone},
        {"erase an exception", "DELETE FROM road_exception", everyone},
        {"rewrite a handover's signer", "UPDATE handover SET signer = '别人'", everyone},
        {"erase the handovers", "DELETE FROM handover", everyone},
        {"erase the arrivals", "DELETE FROM arrival_line", everyone},
        // the money: collected by the station the goods came to, in one's own name; confirmed,
        // remitted and paid by 财务 of the station concerned; never rewritten or erased
        {"collect for another station",
         "INSERT INTO collection (Otrans_id, kind, fen, method, clerk, place) VALUES (3, '运费', "
         "100, '现金', 'diao', '上海')",
         beijing},
        {"collect in another clerk's name",
         "INSERT INTO collection (Otrans_id, kind, fen, method, clerk, place) VALUES (3, '运费', "
         "100, '现金', 'hu', '上海')",
         shanghai},
        {"confirm a settlement without the right",
         "UPDATE settlement SET state = '已确认'",
         {"lu", "diao", "du", "hu", "shen"}},
        {"rewrite a collection", "UPDATE collection SET fen = 1", everyone},
        {"erase the collections", "DELETE FROM collection", everyone},
        {"erase the settlements", "DELETE FROM settlement", everyone},
        {"remit without the right",
         "INSERT INTO remittance (from_place, to_place, fen) VALUES ('上海', '北京', 1)",
         {"lu", "diao", "du", "hu", "shen"}},
        {"remit another station's money",
         "INSERT INTO remittance (from_place, to_place, fen) VALUES ('上海', '北京', 1)",
         {"cai", "guan"}},
        {"pay out another station's money",
         "INSERT INTO cod_payment (shipper, place, fen) VALUES ('京华电子', '上海', 1)",
         {"cai", "guan"}},
        {"raise an exception without the right",
         "INSERT INTO road_exception (Otrans_id, kind, quantity, place, state) VALUES (3, '短少', "
         "1, '上海', '未结')",
         {"hu", "cai", "du"}},
    };
    // Each pair becomes a row named "login: attempt". For example, "drop the notes" with everyone
    // gives seven rows, from "lu: drop the notes" to "shen: drop the notes".
    for (const Attempt& a : attempts)
        for (const QString& who : a.who)
            QTest::addRow("%s: %s", qPrintable(who), a.name) << who << a.sql;
}

// Each attempt in a transaction of its own, rolled back whatever happens: the server must
// refuse it with an error (a refusal nobody hears of would look like success to a client).
void TestServerRights::attempts() {
    // Each row runs on the person's raw connection, so nothing in the program stands between the
    // statement and the server.
    QFETCH(QString, who);
    QFETCH(QString, sql);
    QSqlDatabase c = m_people->plain(who);
    QVERIFY2(c.isOpen(), qPrintable(c.lastError().text()));
    QSqlQuery q(c);
    // An explicit transaction, so the ROLLBACK below undoes any statement that wrongly got through
    // and the shared data stays as seeded for the next row.
    QVERIFY(q.exec("BEGIN"));
    const bool done = q.exec(sql);
    // Kept before the rollback, because the checks that follow need the error of the attempt
    // itself.
    const QSqlError e = q.lastError();
    // Rolled back before any QVERIFY. A failing QVERIFY returns from the slot and would skip a
    // rollback placed after it.
    QSqlQuery(c).exec("ROLLBACK");
    // Beyond being refused, the error must be about rights. 42501 is PostgreSQL's
    // insufficient_privilege SQLSTATE, and the text checks also accept ownership errors and the
    // permission wording in English or Chinese.
    QVERIFY2(!done, qPrintable(QStringLiteral("%1 was allowed: %2").arg(who, sql)));
    // refused for want of a right, never for a slip in the statement
    QVERIFY2(e.nativeErrorCode() == "42501" || e.databaseText().contains("must be owner") ||
                 e.databaseText().contains("permission denied") ||
                 e.databaseText().contains("您没有"),
             qPrintable(e.text()));
}

// What the attempts leave to the receiving station's dispatcher, in plain SQL too (rolled back).
void TestServerRights::receivingStationStepFromPsql() {
    // shen is 上海's dispatcher, the only person the attempts leave free to take in bill 4.
    QSqlDatabase c = m_people->plain("shen");
    QSqlQuery q(c);
    // Everything below is rolled back, so bill 4, ticket 30 and note 3 stay as seeded for the
    // other slots.
    QVERIFY(q.exec("BEGIN"));
    // The allowed step for the receiving station: bill 4 completed with an end date, then its
    // ticket 30 and its note 3 marked arrived. Each statement must succeed.
    for (const char* sql : {"UPDATE Move_order SET status = '已完成', End_date = '2026-03-05 "
                            "10:00:00' WHERE Move_ID = 4",
                            "UPDATE P_Task_ticket SET status = '已到达' WHERE ticket_id = 30",
                            "UPDATE O_Trans_order SET status = '已到达' WHERE Otrans_id = 3"})
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
    // Read on the same connection inside the open transaction, so it sees the uncommitted update.
    QVERIFY(q.exec("SELECT status, End_date FROM Move_order WHERE Move_ID = 4") && q.next());
    QCOMPARE(q.value(0).toString(), status::Completed);
    // The end date comes back exactly as written, 10:00 on 5 March, with no shift.
    QCOMPARE(q.value(1).toDateTime(), QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    QSqlQuery(c).exec("ROLLBACK");
}

// A counter goes up by what one save takes (up to 10,000 numbers), and never past what an
// int holds, whoever raises it.
void TestServerRights::countersGoUpByOneSaveAtMost() {
    // start is the value admin sets first, raise is the SQL expression lu then sets, and allowed
    // says whether the server accepts it.
    struct Case {
        const char* name;
        int start;
        QString raise;
        bool allowed;
    };
    // From 50, adding 3 gives 53 and adding 10000 gives 10050, both accepted, while adding 10001
    // is refused. From 2147483000, setting 2147483647 (the largest 32-bit int) is accepted, and
    // 2147483648 is refused.
    const QList<Case> cases = {
        {"a save's numbers", 50, "table_num + 3", true},
        {"the most one statement takes", 50, "table_num + 10000", true},
        {"one more than that", 50, "table_num + 10001", false},
        {"up to the last number", 2147483000, "2147483647", true},
        {"past the last number", 2147483000, "2147483648", false},
    };
    Database& admin = m_people->admin();
    // The notes' counter belongs to the shared data, so its value is saved here and put back at
    // the end.
    const int before = *bhzt::read(admin, "O_Trans_order");
    // lu, as 录单员, may raise the notes' counter; the attempts refuse that counter to diao, cai and
    // du.
    QSqlDatabase c = m_people->plain("lu");
    for (const Case& k : cases) {
        // Each case starts from its own value set by the superuser, so an accepted raise in one
        // case does not move the next one's starting point.
        QVERIFY(admin.exec("UPDATE bhzt SET table_num = ? WHERE table_name = 'O_Trans_order'",
                           {k.start}));
        QSqlQuery q(c);
        // No transaction here: an accepted raise is committed, which is why the start is reset for
        // every case and the counter is restored afterwards.
        const bool done = q.exec("UPDATE bhzt SET table_num = " + k.raise +
                                 " WHERE table_name = 'O_Trans_order'");
        QVERIFY2(done == k.allowed,
                 qPrintable(QStringLiteral("%1: %2").arg(k.name, q.lastError().text())));
        // A refused raise must carry the counter rule's own message, not a rights error, so the
        // test shows the limit itself is what refused it.
        if (!done)
            QVERIFY2(q.lastError().databaseText().contains("一次最多增加 10000"),
                     qPrintable(q.lastError().text()));
    }
    // Restores the value read before the cases for the slots that follow.
    QVERIFY(
        admin.exec("UPDATE bhzt SET table_num = ? WHERE table_name = 'O_Trans_order'", {before}));
}

// A password someone else set (the first one, or one set anew) opens nothing outside the
// program either, until the person has changed it; a reset shuts the rights again, in a
// session already open too.
void TestServerRights::passwordToBeChangedOpensNothing() {
    // A ServerPeople of its own, separate from the shared m_people, so the password changes here
    // touch none of the other slots' people.
    ServerPeople p(test::sharedServer());
    // (a new database's --init: its row in the change log says so)
    QCOMPARE(p.admin()
                 .scalar("SELECT action FROM audit_log WHERE window_name = 'freightdesk --init'")
                 .toString(),
             QString("服务器初始设置"));
    // Documents for the note update and the counter raise below to act on.
    twoStationsDocuments(p.admin());
    // guan is there for the password reset at the end.
    p.addPerson("guan", Role::Admin, ServerPeople::kBeijing);
    // lu starts with Start-2026, a password still to be changed, as the must_change check below
    // confirms. The returned id is kept for the reset.
    const qint64 id = p.addPerson("lu", Role::Entry, ServerPeople::kBeijing, true, "Start-2026");
    // A read, a write to a note, a row in the change log and a counter raise. All four must be
    // refused while the password is pending and all four allowed once it is changed.
    const QStringList tries = {
        "SELECT COUNT(*) FROM O_Trans_order",
        "UPDATE O_Trans_order SET freight = 1 WHERE Otrans_id = 1",
        "INSERT INTO audit_log (changes) VALUES ('x')",
        "UPDATE bhzt SET table_num = table_num + 1 WHERE table_name = 'O_Trans_order'"};
    // With expected true every statement must fail; with false every one must succeed. Each runs
    // in its own rolled-back transaction, so the ones that succeed leave nothing behind.
    const auto refused = [&](QSqlDatabase& c, bool expected) {
        for (const QString& sql : tries) {
            QSqlQuery q(c);
            QVERIFY(q.exec("BEGIN"));
            const bool done = q.exec(sql);
            QSqlQuery(c).exec("ROLLBACK");
            QVERIFY2(done != expected, qPrintable(sql + ": " + q.lastError().text()));
        }
    };
    {
        // The raw connection itself opens with the pending password. Only what it may do is shut.
        QSqlDatabase c = p.plain("lu", "Start-2026");
        QVERIFY2(c.isOpen(), qPrintable(c.lastError().text()));
        refused(c, true);
        QSqlQuery q(c);
        QVERIFY(q.exec("SELECT must_change FROM fd_whoami()") &&
                q.next()); // who one is, and that one must change
        // fd_whoami still answers with the pending password and reports must_change as 1.
        QCOMPARE(q.value(0).toInt(), 1);
    }
    // Closes lu's raw connection before the program logs lu in.
    p.closePlain("lu");
    // the program's own flow: a login with the first password, which is then changed
    std::unique_ptr<Database> lu = p.logIn("lu", "Start-2026");
    QVERIFY(lu);
    QString err;
    QVERIFY2(users::changeOwnPassword(*lu, p.session(*lu), "Start-2026", "Eigen-2026", &err),
             qPrintable(err));
    // The program's password change leaves exactly one row with the password action under lu's
    // name.
    QCOMPARE(p.admin()
                 .scalar("SELECT COUNT(*) FROM audit_log WHERE user_name = 'lu' AND action = ?",
                         {audit::action::Password})
                 .toInt(),
             1);
    // A new raw connection with the changed password.
    QSqlDatabase c = p.plain("lu", "Eigen-2026");
    QVERIFY2(c.isOpen(), qPrintable(c.lastError().text()));
    refused(c, false);
    // reset by an administrator: the open session loses its rights at once
    std::unique_ptr<Database> guan = p.logIn("guan");
    QVERIFY(guan);
    // An administrator's reset for lu's account id.
    QVERIFY2(users::resetPassword(*guan, p.session(*guan), id, "Wieder-2026", &err),
             qPrintable(err));
    // c is the connection opened before the reset and still open. It is refused again without
    // reconnecting.
    refused(c, true);
}

// Uses guan, the shared 管理员, whom the attempts leave free to select the pass_hash column.
void TestServerRights::administratorsReadNoHash() {
    // 管理员 reads whole tables (a backup needs them), and on a server no hash is there to read
    QSqlDatabase c = m_people->plain("guan");
    QSqlQuery q(c);
    QVERIFY2(q.exec("SELECT login_name, pass_hash FROM app_user"),
             qPrintable(q.lastError().text()));
    int rows = 0;
    while (q.next()) {
        ++rows;
        // Every account's hash is null. On failure the message names the login whose hash was
        // filled.
        QVERIFY2(q.isNull(1), qPrintable(q.value(0).toString()));
    }
    QCOMPARE(rows, 8); // QUAY and the seven people
}

void TestServerRights::forgedLogRowsAreStampedWithTheTruth() {
    Database& admin = m_people->admin();
    // Three people from two stations and two roles, so the stamping is checked for more than one
    // station and role.
    const QList<std::tuple<QString, QString>> people = {{"lu", ServerPeople::kBeijing},
                                                        {"hu", ServerPeople::kShanghai},
                                                        {"du", ServerPeople::kBeijing}};
    for (const auto& [who, station] : people) {
        QSqlDatabase c = m_people->plain(who);
        QSqlQuery q(c);
        // The window around the insert runs from 3 s before it to 2 s after, so a small difference
        // between client and server clocks does not fail the check.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        // Every stamped column carries a false value: an old date, user 999, a made-up name and
        // place, and the out-of-program mark. The insert itself must be accepted.
        QVERIFY2(q.exec("INSERT INTO audit_log (log_time, user_id, user_name, station, "
                        "window_name, table_name, record_key, "
                        "action, changes) VALUES ('2001-01-01 08:00:00', 999, 'boss', '总部', "
                        "'（程序外）', 'O_Trans_order', "
                        "'2', '修改', 'nothing')"),
                 qPrintable(q.lastError().text()));
        const QDateTime after = QDateTime::currentDateTime().addSecs(2);
        // The newest row with the forged key and text, joined to the inserter's app_user row, so
        // user_id can be compared with their real id.
        const QList<QSqlRecord> rows =
            admin.rows("SELECT l.log_time, l.user_id, l.user_name, l.station, l.window_name, "
                       "u.user_id AS mine FROM audit_log l "
                       "JOIN app_user u ON u.login_name = ? WHERE l.record_key = '2' AND l.changes "
                       "= 'nothing' "
                       "ORDER BY l.log_id DESC LIMIT 1",
                       {who});
        QCOMPARE(rows.size(), 1);
        const QSqlRecord r = rows.first();
        // Name, id and station are the inserter's own, not the forged ones.
        QCOMPARE(r.value("user_name").toString(), who);
        QCOMPARE(r.value("user_id").toLongLong(), r.value("mine").toLongLong());
        QCOMPARE(r.value("station").toString(), station);
        // Dialect::dateFrom reads the log_time value, which the check then compares with the
        // window.
        const QDateTime at = Dialect::dateFrom(r.value("log_time"));
        QVERIFY2(at >= before.addSecs(-1) && at <= after, qPrintable(at.toString(Qt::ISODate)));
        // the mark of a change made outside the program is the server's alone to give
        QVERIFY(r.value("window_name").isNull());
    }
}

// A ServerPeople of its own with only lu, so the log rows counted here come from this slot alone.
void TestServerRights::outsideWritesLeaveTheirOwnRow() {
    ServerPeople p(test::sharedServer());
    p.addPerson("lu", Role::Entry, ServerPeople::kBeijing);
    Database& admin = p.admin();
    // the program's own save: its rows, none from the server beside them
    std::unique_ptr<Database> clerk = p.logIn("lu");
    QVERIFY(clerk);
    // The mark for logSince, which returns only rows logged after it.
    qint64 mark = lastLog(admin);
    const int note = saveNote(*clerk, p.session(*clerk));
    QVERIFY(note > 0);
    QList<QSqlRecord> rows = logSince(admin, mark);
    // The program's save leaves its single Create row. The server adds no out-of-program row for
    // the same write.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("action").toString(), audit::action::Create);
    QVERIFY(rows[0].value("window_name").toString() != "（程序外）");
    QCOMPARE(rows[0].value("user_name").toString(), QString("lu"));

    // the same person from psql: each changed row leaves a row of its own, marked, with what
    // changed
    mark = lastLog(admin);
    QSqlDatabase c = p.plain("lu");
    QSqlQuery q(c);
    // Two columns of the note changed in one statement: freight, and the receiver from 周敏 (set by
    // header) to 李四.
    QVERIFY2(
        q.exec(QStringLiteral(
                   "UPDATE O_Trans_order SET freight = 1, Rece_name = '李四' WHERE Otrans_id = %1")
                   .arg(note)),
        qPrintable(q.lastError().text()));
    QVERIFY2(q.exec(QStringLiteral("UPDATE O_Trans_detail SET T_weight = 99 WHERE Otrans_id = %1")
                        .arg(note)),
             qPrintable(q.lastError().text()));
    rows = logSince(admin, mark);
    // The note row is logged first, then one row per goods line, in log_id order.
    QCOMPARE(rows.size(), 3); // the note and its two lines
    for (const QSqlRecord& r : rows) {
        QCOMPARE(r.value("window_name").toString(), QString("（程序外）"));
        QCOMPARE(r.value("user_name").toString(), QString("lu"));
        QCOMPARE(r.value("station").toString(), ServerPeople::kBeijing);
        QCOMPARE(r.value("action").toString(), audit::action::Change);
    }
    QCOMPARE(rows[0].value("table_name").toString(), QString("O_Trans_order"));
    QCOMPARE(rows[0].value("record_key").toString(), QString::number(note));
    const QString changes = rows[0].value("changes").toString();
    // The changes text lists only the changed columns, in PostgreSQL's lower-case names, with old
    // → new values. send_name was not touched and must not appear.
    QVERIFY2(changes.contains("rece_name: 周敏 → 李四") && changes.contains("freight: ") &&
                 !changes.contains("send_name"),
             qPrintable(changes));
    QCOMPARE(rows[1].value("table_name").toString(), QString("O_Trans_detail"));
    QVERIFY(rows[1].value("changes").toString().contains("t_weight: "));
    // a delete too, named by its key
    mark = lastLog(admin);
    // The delete removes both goods lines and leaves one Delete row for each.
    QVERIFY(q.exec(QStringLiteral("DELETE FROM O_Trans_detail WHERE Otrans_id = %1").arg(note)));
    rows = logSince(admin, mark);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].value("action").toString(), audit::action::Delete);
}

// Two cases: a 录单员 and a 调度员 sharing the steps, and one 管理员 taking every step alone.
void TestServerRights::roadUnderEachRole_data() {
    QTest::addColumn<QString>("clerkLogin");
    QTest::addColumn<int>("clerkRole");
    QTest::addColumn<QString>("dispatcherLogin");
    QTest::addColumn<int>("dispatcherRole");
    QTest::newRow("录单员 and 调度员") << "lu" << int(Role::Entry) << "diao" << int(Role::Dispatch);
    QTest::newRow("管理员 alone") << "guan" << int(Role::Admin) << "guan" << int(Role::Admin);
}

// Note, 审核, bill, 起运, 完成: each step by a person whose role may take it, each logged
// in as themselves; every row of the change log names who did it, and none is doubled.
void TestServerRights::roadUnderEachRole() {
    QFETCH(QString, clerkLogin);
    QFETCH(int, clerkRole);
    QFETCH(QString, dispatcherLogin);
    QFETCH(int, dispatcherRole);
    ServerPeople p(test::sharedServer());
    p.addPerson(clerkLogin, Role(clerkRole), ServerPeople::kBeijing);
    // In the 管理员 case both logins are guan, who is added only once.
    if (dispatcherLogin != clerkLogin)
        p.addPerson(dispatcherLogin, Role(dispatcherRole), ServerPeople::kBeijing);
    Database& admin = p.admin();
    std::unique_ptr<Database> clerk = p.logIn(clerkLogin);
    std::unique_ptr<Database> dispatcher = p.logIn(dispatcherLogin);
    QVERIFY(clerk && dispatcher);
    QCOMPARE(p.session(*clerk).person().role, Role(clerkRole));
    // The station the program works under comes from the account on the server.
    QCOMPARE(clerk->settings().station,
             ServerPeople::kBeijing); // the account's station is the program's
    // The mark for the log rows this slot's steps leave.
    const qint64 mark = lastLog(admin);

    const int note = saveNote(*clerk, p.session(*clerk));
    QVERIFY(note > 0);
    QString err;
    const std::optional<int> ticket =
        road::processNote(*dispatcher, p.session(*dispatcher), note, &err);
    QVERIFY2(ticket, qPrintable(err));
    road::BillDraft draft = *road::BillDraft::create(*dispatcher);
    draft.addTickets({*ticket});
    road::Bill b = bill("上海");
    b.sendAddr = "北京";
    QVERIFY2(draft.save(*dispatcher, p.session(*dispatcher), b, &err), qPrintable(err));
    const int billId = draft.billId();
    QVERIFY2(road::departBill(*dispatcher, p.session(*dispatcher), billId, &err), qPrintable(err));
    QVERIFY2(road::completeBill(*dispatcher, p.session(*dispatcher), billId, &err),
             qPrintable(err));

    // Completing the bill carries its ticket and note to Arrived, while the bill itself becomes
    // Completed.
    QCOMPARE(
        admin.scalar("SELECT status FROM O_Trans_order WHERE Otrans_id = ?", {note}).toString(),
        status::Arrived);
    QCOMPARE(
        admin.scalar("SELECT status FROM P_Task_ticket WHERE ticket_id = ?", {*ticket}).toString(),
        status::Arrived);
    QCOMPARE(admin.scalar("SELECT status FROM Move_order WHERE Move_ID = ?", {billId}).toString(),
             status::Completed);
    // The note keeps its two goods lines, and the ticket has two goods rows of its own.
    QCOMPARE(
        admin.scalar("SELECT COUNT(*) FROM O_Trans_detail WHERE Otrans_id = ?", {note}).toInt(), 2);
    QCOMPARE(
        admin.scalar("SELECT COUNT(*) FROM p_ticket_goods WHERE ticket_id = ?", {*ticket}).toInt(),
        2);

    // Each log row becomes "login table key action" for an exact comparison. Every row must also
    // carry 北京 as its station.
    QStringList said;
    for (const QSqlRecord& r : logSince(admin, mark)) {
        said << QStringLiteral("%1 %2 %3 %4")
                    .arg(r.value("user_name").toString(), r.value("table_name").toString(),
                         r.value("record_key").toString(), r.value("action").toString());
        QCOMPARE(r.value("station").toString(), ServerPeople::kBeijing);
    }
    const QString n = QString::number(note), t = QString::number(*ticket),
                  bl = QString::number(billId);
    const QString c = clerkLogin, d = dispatcherLogin;
    // Exactly six rows, in order. An extra row, for example a doubled server-side row or separate
    // rows for the status changes that completion makes, would fail the comparison.
    QCOMPARE(said,
             QStringList({c + " O_Trans_order " + n + " 新增", d + " O_Trans_order " + n + " 处理",
                          d + " P_Task_ticket " + t + " 新增", d + " Move_order " + bl + " 新增",
                          d + " Move_order " + bl + " 起运", d + " Move_order " + bl + " 完成"}));
}

void TestServerRights::receivingStationCompletes() {
    ServerPeople p(test::sharedServer());
    p.addPerson("diao", Role::Dispatch, ServerPeople::kBeijing);
    p.addPerson("shen", Role::Dispatch, ServerPeople::kShanghai);
    p.addPerson("lu", Role::Entry, ServerPeople::kBeijing);
    std::unique_ptr<Database> clerk = p.logIn("lu");
    std::unique_ptr<Database> beijing = p.logIn("diao");
    std::unique_ptr<Database> shanghai = p.logIn("shen");
    QVERIFY(clerk && beijing && shanghai);
    // Passing false leaves the bill NotDeparted, so 上海 can first be shown unable to send it off.
    const OnTheRoad r = toShanghai(p, *clerk, *beijing, false);
    QVERIFY(r.bill);
    QString err;
    // 上海 may not send 北京's bill off ...
    QVERIFY(!road::departBill(*shanghai, p.session(*shanghai), r.bill, &err));
    // The refusal names the other station's bill, and the bill's status is checked unchanged
    // below.
    QVERIFY2(err.startsWith("您没有修改其他站点单据的权限：运输单 NO."), qPrintable(err));
    QCOMPARE(
        p.admin().scalar("SELECT status FROM Move_order WHERE Move_ID = ?", {r.bill}).toString(),
        status::NotDeparted);
    QVERIFY2(road::departBill(*beijing, p.session(*beijing), r.bill, &err), qPrintable(err));
    // ... but takes it in when it arrives there: the bill, its ticket and the note
    QVERIFY2(road::completeBill(*shanghai, p.session(*shanghai), r.bill, &err), qPrintable(err));
    QCOMPARE(
        p.admin().scalar("SELECT status FROM Move_order WHERE Move_ID = ?", {r.bill}).toString(),
        status::Completed);
    QCOMPARE(p.admin()
                 .scalar("SELECT status FROM O_Trans_order WHERE Otrans_id = ?", {r.note})
                 .toString(),
             status::Arrived);
}

// The receiving station's day on the server: it counts a bill of 北京's in with a piece short,
// settles the exception, tells the consignee and hands the goods over in two parts; 北京 may
// do none of it for 上海's arrivals, and the second of two confirmations is refused.
void TestServerRights::receivingStationsDay() {
    ServerPeople p(test::sharedServer());
    p.addPerson("diao", Role::Dispatch, ServerPeople::kBeijing);
    p.addPerson("shen", Role::Dispatch, ServerPeople::kShanghai);
    p.addPerson("lu", Role::Entry, ServerPeople::kBeijing);
    std::unique_ptr<Database> clerk = p.logIn("lu");
    std::unique_ptr<Database> beijing = p.logIn("diao");
    std::unique_ptr<Database> shanghai = p.logIn("shen");
    QVERIFY(clerk && beijing && shanghai);
    const OnTheRoad r = toShanghai(p, *clerk, *beijing);
    QVERIFY(r.bill);
    const int note = r.note;
    QString err;

    // 北京 cannot count 上海's arrival
    std::optional<receiving::ArrivalCheck> wrongEnd =
        receiving::ArrivalCheck::load(*beijing, r.bill, &err);
    QVERIFY(wrongEnd);
    QVERIFY(!wrongEnd->confirm(*beijing, p.session(*beijing), QDateTime::currentDateTime(), &err));
    QVERIFY2(err.contains("不是本站（北京）的到货"), qPrintable(err));
    // Both checks are loaded before either is confirmed, so the second holds a state the first
    // makes stale.
    std::optional<receiving::ArrivalCheck> first =
        receiving::ArrivalCheck::load(*shanghai, r.bill, &err);
    std::optional<receiving::ArrivalCheck> second =
        receiving::ArrivalCheck::load(*shanghai, r.bill, &err);
    QVERIFY(first && second);
    QCOMPARE(first->notes().size(), 1);
    const int pieces = first->notes()[0].expected;
    // One piece fewer than expected, for example 3 counted for 4 expected, is what opens the
    // shortage exception read below.
    first->setReceived(0, pieces - 1);
    err.clear();
    QVERIFY2(first->confirm(*shanghai, p.session(*shanghai), QDateTime::currentDateTime(), &err),
             qPrintable(err));
    err.clear();
    // The stale second check is refused and names shen as the one who completed it.
    QVERIFY(!second->confirm(*shanghai, p.session(*shanghai), QDateTime::currentDateTime(), &err));
    QVERIFY2(err.contains("已被其他用户完成（shen 于"), qPrintable(err));
    QCOMPARE(
        p.admin().scalar("SELECT status FROM O_Trans_order WHERE Otrans_id = ?", {note}).toString(),
        status::Arrived);
    // The shortage left one road_exception row for the note, whose id is positive.
    const qint64 shortOne =
        p.admin()
            .scalar("SELECT exception_id FROM road_exception WHERE Otrans_id = ?", {note})
            .toLongLong();
    QVERIFY(shortOne > 0);
    err.clear();
    // 北京 may not close 上海's exception; 上海 closes it as found, with a remark.
    QVERIFY(!receiving::closeException(*beijing, p.session(*beijing), shortOne,
                                       receiving::outcome::Found, {}, {}, &err));
    QVERIFY2(receiving::closeException(*shanghai, p.session(*shanghai), shortOne,
                                       receiving::outcome::Found, {}, "在车厢里找到", &err),
             qPrintable(err));

    err.clear();
    QVERIFY(!receiving::markNotified(*beijing, p.session(*beijing), note, {}, &err));
    QVERIFY2(receiving::markNotified(*shanghai, p.session(*shanghai), note, {}, &err),
             qPrintable(err));
    // The first handover covers 1 piece, and the note stays Arrived while goods remain.
    receiving::Handover h;
    h.noteId = note;
    h.signer = "周敏";
    h.pieces = 1;
    err.clear();
    QVERIFY(!receiving::handOver(*beijing, p.session(*beijing), h, &err));
    QVERIFY2(receiving::handOver(*shanghai, p.session(*shanghai), h, &err), qPrintable(err));
    QCOMPARE(
        p.admin().scalar("SELECT status FROM O_Trans_order WHERE Otrans_id = ?", {note}).toString(),
        status::Arrived);
    // The rest, pieces - 1, makes the handed-over total equal the expected count. The note and its
    // ticket then become Completed.
    h.pieces = pieces - 1;
    QVERIFY2(receiving::handOver(*shanghai, p.session(*shanghai), h, &err), qPrintable(err));
    QCOMPARE(
        p.admin().scalar("SELECT status FROM O_Trans_order WHERE Otrans_id = ?", {note}).toString(),
        status::Completed);
    QCOMPARE(p.admin()
                 .scalar("SELECT status FROM P_Task_ticket WHERE ticket_id = ?", {r.ticket})
                 .toString(),
             status::Completed);
    // each step in the change log once, by the program (nothing marked as done outside it)
    QCOMPARE(count(p.admin(), "audit_log",
                   "user_name = 'shen' AND action IN ('到货确认', '到货通知', '交付')"),
             4);
    // (the fixture's people are set past their first login outside the program)
    QCOMPARE(
        count(p.admin(), "audit_log", "window_name = '（程序外）' AND table_name <> 'app_user'"),
        0);
}

// The money of a note on the server: 北京 sets its 代收货款, 上海 collects it at the handover,
// settles and remits it, 北京 confirms it and pays the shipper; each step only by the people
// and stations it belongs to.
void TestServerRights::moneyBetweenStations() {
    // Two finance people, one per station (qian at 北京, cai at 上海), so each money step is tried by
    // the wrong station's finance as well.
    ServerPeople p(test::sharedServer());
    p.addPerson("lu", Role::Entry, ServerPeople::kBeijing);
    p.addPerson("diao", Role::Dispatch, ServerPeople::kBeijing);
    p.addPerson("qian", Role::Finance, ServerPeople::kBeijing);
    p.addPerson("shen", Role::Dispatch, ServerPeople::kShanghai);
    p.addPerson("cai", Role::Finance, ServerPeople::kShanghai);
    std::unique_ptr<Database> lu = p.logIn("lu"), diao = p.logIn("diao"), qian = p.logIn("qian"),
                              shen = p.logIn("shen"), cai = p.logIn("cai");
    QVERIFY(lu && diao && qian && shen && cai);
    const OnTheRoad r = toShanghai(p, *lu, *diao);
    QVERIFY(r.bill);
    const int note = r.note;
    QString err;
    // Set by 北京's clerk: an amount of 880.80 with 8.80 alongside it. The payout below is the
    // difference.
    QVERIFY2(money::setCod(*lu, p.session(*lu), note, "880.80", "8.80", &err), qPrintable(err));
    // Confirmed without setReceived, so every piece counts as received and no shortage is opened.
    QVERIFY2(receiving::ArrivalCheck::load(*shen, r.bill)
                 ->confirm(*shen, p.session(*shen), QDateTime::currentDateTime(), &err),
             qPrintable(err));

    receiving::Handover h;
    h.noteId = note;
    h.signer = "周敏";
    h.pieces = 4;
    // The collected-on-delivery money taken at the handover, in the full amount set above.
    money::Payment cod;
    cod.kind = money::kind::Cod;
    cod.amount = "880.80";
    h.payments = {cod};
    QVERIFY2(receiving::handOver(*shen, p.session(*shen), h, &err), qPrintable(err));
    err.clear();
    QVERIFY(!money::settle(*diao, p.session(*diao), "shen", &err));
    // shen settles his own collections. The result is the settlement's id, used for the confirms.
    const std::optional<qint64> day = money::settle(*shen, p.session(*shen), "shen", &err);
    QVERIFY2(day, qPrintable(err));
    err.clear();
    // The settlement is confirmed neither by shen (not 财务) nor by 北京's 财务 (wrong station), only by
    // cai, 上海's 财务.
    QVERIFY(!money::confirmSettlement(*shen, p.session(*shen), *day, &err));
    err.clear();
    QVERIFY(!money::confirmSettlement(*qian, p.session(*qian), *day,
                                      &err)); // 北京's 财务: not their station's
    QVERIFY2(err.contains("不是本站"), qPrintable(err));
    QVERIFY2(money::confirmSettlement(*cai, p.session(*cai), *day, &err), qPrintable(err));
    err.clear();
    // 北京's 财务 cannot send 上海's money. cai remits it by transfer with a reference.
    QVERIFY(!money::makeRemittance(*qian, p.session(*qian), "北京", money::method::Cash, {}, &err));
    const std::optional<qint64> remit =
        money::makeRemittance(*cai, p.session(*cai), "北京", "转账", "BOC-1", &err);
    QVERIFY2(remit, qPrintable(err));
    err.clear();
    // The sender cannot confirm its own remittance. 北京's 财务 confirms receipt of 880.80.
    QVERIFY(!money::confirmRemittance(*cai, p.session(*cai), *remit, "880.80", {}, &err));
    QVERIFY2(money::confirmRemittance(*qian, p.session(*qian), *remit, "880.80", {}, &err),
             qPrintable(err));
    const std::optional<qint64> paid =
        money::payShipper(*qian, p.session(*qian), "京华电子", "转账", "BOC-2", {}, &err);
    QVERIFY2(paid, qPrintable(err));
    // Stored in fen: 88080 - 880 = 87200, which is 880.80 less 8.80.
    QCOMPARE(
        p.admin().scalar("SELECT fen FROM cod_payment WHERE payment_id = ?", {*paid}).toLongLong(),
        qint64(88080 - 880));
    QCOMPARE(p.admin().scalar("SELECT state FROM note_cod WHERE Otrans_id = ?", {note}).toString(),
             money::codState::Paid);
    // Every money step went through the program, so no row carries the out-of-program mark.
    // app_user rows are excluded because they come from the fixture.
    QCOMPARE(
        count(p.admin(), "audit_log", "window_name = '（程序外）' AND table_name <> 'app_user'"),
        0);
}

void TestServerRights::refusalReachesTheUserAndStoresNothing() {
    ServerPeople p(test::sharedServer());
    twoStationsDocuments(p.admin());
    p.addPerson("diao", Role::Dispatch, ServerPeople::kBeijing);
    // a ticket sent from 上海 to 上海, waiting: the program's own check (the bill's place) lets it
    // on
    QVERIFY(p.admin().exec(
        "INSERT INTO P_Task_ticket (ticket_id, ticket_no, Otrans_id, Send_addr, Rece_addr, status) "
        "VALUES (5, '5', 2, '上海', '上海', ?)",
        {status::Unprocessed}));
    std::unique_ptr<Database> beijing = p.logIn("diao");
    QVERIFY(beijing);
    // Bill count, bill counter and log mark taken before the save, to show the refused save leaves
    // all three as they were.
    const int bills = count(p.admin(), "Move_order");
    const int counter = *bhzt::read(p.admin(), "Move_order");
    const qint64 mark = lastLog(p.admin());
    road::BillDraft draft = *road::BillDraft::create(*beijing);
    draft.addTickets({5});
    road::Bill b = bill("上海");
    b.sendAddr = "北京";
    QString err;
    QVERIFY(!draft.save(*beijing, p.session(*beijing), b, &err));
    // The server's refusal reaches the user word for word, naming ticket 5 and both stations.
    QCOMPARE(err, QString("您没有修改其他站点单据的权限：作业票 5 是上海的单据，您的站点在北京。"));
    // the bill written before the refusal went with it, and so did its number
    QCOMPARE(count(p.admin(), "Move_order"), bills);
    // The counter is back where it was as well: the number drawn for the refused bill was rolled
    // back with it.
    QCOMPARE(*bhzt::read(p.admin(), "Move_order"), counter);
    QCOMPARE(p.admin().scalar("SELECT status FROM P_Task_ticket WHERE ticket_id = 5").toString(),
             status::Unprocessed);
    QCOMPARE(logSince(p.admin(), mark).size(), 0);
    // a refusal of a right the program forgot to check is said too
    QVERIFY(!beijing->exec("UPDATE Good_info SET Name = '假货'", {}, &err));
    QVERIFY2(err.startsWith("您没有这样使用数据表 good_info 的权限"), qPrintable(err));
}

void TestServerRights::importAndMasterData() {
    ServerPeople p(test::sharedServer());
    p.addPerson("lu", Role::Entry, ServerPeople::kBeijing);
    p.addPerson("guan", Role::Admin, ServerPeople::kBeijing);
    std::unique_ptr<Database> clerk = p.logIn("lu");
    std::unique_ptr<Database> admin = p.logIn("guan");
    QVERIFY(clerk && admin);
    // a shipper's list of two notes, imported by the clerk
    QTemporaryDir dir;
    const QString path = dir.filePath("list.csv");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QString day = QDate::currentDate().toString("yyyy-MM-dd"),
                      later = QDate::currentDate().addDays(3).toString("yyyy-MM-dd");
        // A header of 16 titles and two rows from different shippers to 上海, dated today with
        // delivery three days later. The freights are 200/150 and 90/90.
        f.write(
            QStringLiteral("发货人,发货人电话,收货地,收货人,收货人电话,收货详址,托运日期,"
                           "预计收货日期,总运费,预收运费,货品名称,单位,货品属性,数量,重量,体积\n"
                           "京华电子,010-6500111,上海,周敏,021-5800222,浦东新区世纪大道1号,%1,%2,"
                           "200,150,方便面,箱,普通货物,4,10,0.2\n"
                           "燕山商贸,010-6500333,上海,刘洋,021-3800444,徐汇区漕溪北路2号,%1,%2,90,"
                           "90,矿泉水,箱,普通货物,2,24,0.3\n")
                .arg(day, later)
                .toUtf8());
    }
    SheetTable table;
    QString err;
    // The titles are read as they stand, and the columns are mapped from the headers alone.
    QVERIFY2(readSheet(path, &table, &err, 200000, noteimport::knownTitles()), qPrintable(err));
    const noteimport::Mapping m = noteimport::guessMapping(table.headers, nullptr);
    noteimport::Plan plan = noteimport::check(*clerk, table, m);
    // Both rows pass the check. On failure the plan's problems are printed.
    QVERIFY2(plan.goodNotes() == 2, qPrintable(plan.problems.join("; ")));
    // Written as the clerk lu for 北京, leaving two notes and one log row for each.
    const noteimport::Result r =
        noteimport::write(*clerk, p.session(*clerk), table, m, plan, "北京", "lu");
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.notes, 2);
    QCOMPARE(count(p.admin(), "O_Trans_order", "Send_addr = '北京'"), 2);
    QCOMPARE(count(p.admin(), "audit_log", "user_name = 'lu' AND table_name = 'O_Trans_order'"), 2);

    // the master data: 管理员's, refused to the clerk by the program and by the server
    goods::Item item{goods::nextId(*admin), "挂面", "", "箱", "12.5", "", "3", "", "", "南方食品"};
    QVERIFY2(goods::insertItem(*admin, p.session(*admin), item, &err), qPrintable(err));
    QCOMPARE(p.admin().scalar("SELECT Name FROM Good_info WHERE Good_id = ?", {item.id}).toString(),
             QString("挂面"));
    goods::Item other{goods::nextId(*clerk), "粉丝", "", "箱", "8", "", "3", "", "", "南方食品"};
    // The clerk's own session is refused by the program's check.
    QVERIFY(!goods::insertItem(*clerk, p.session(*clerk), other, &err));
    // a client that skips the check
    const Session skipping(
        Actor{p.session(*clerk).person().userId, "lu", "lu", Role::Admin, ServerPeople::kBeijing});
    QVERIFY(!goods::insertItem(*clerk, skipping, other, &err));
    QVERIFY2(err.contains("您没有这样使用数据表 good_info 的权限"), qPrintable(err));
    QCOMPARE(count(p.admin(), "Good_info", "Name = '粉丝'"), 0);
}

void TestServerRights::accountsAreServerLogins() {
    ServerPeople p(test::sharedServer());
    p.addPerson("guan", Role::Admin, ServerPeople::kBeijing);
    std::unique_ptr<Database> admin = p.logIn("guan");
    QVERIFY(admin);
    UserAccount u;
    // The login is stored as "Xin". The sign-ins below use "xin" and "XIN".
    u.login = "Xin";
    u.displayName = "辛小红";
    u.station = ServerPeople::kShanghai;
    u.role = Role::Dispatch;
    QString err;
    const std::optional<qint64> id = users::add(*admin, p.session(*admin), u, "Start-2026", &err);
    QVERIFY2(id, qPrintable(err));
    // the name as typed at the login, in any case, reaches the login role made for it
    const users::SignIn first = [&] {
        Database db(p.station());
        return users::signIn(&db, p.settings(), "xin", "Start-2026");
    }();
    QVERIFY(first.ok && first.mustChange);
    QCOMPARE(first.actor.role, Role::Dispatch);
    QCOMPARE(first.actor.station, ServerPeople::kShanghai);
    {
        std::unique_ptr<Database> xin = p.logIn("XIN", "Start-2026");
        QVERIFY(xin);
        // A wrong old password is refused with its own message before the right one works.
        QVERIFY(!users::changeOwnPassword(*xin, p.session(*xin), "wrong-old", "Neu-Mima-1", &err));
        QCOMPARE(err, QString("原密码不对。"));
        QVERIFY2(users::changeOwnPassword(*xin, p.session(*xin), "Start-2026", "Neu-Mima-1", &err),
                 qPrintable(err));
        // the idle lock asks the server too
        QVERIFY(!users::confirmPassword(*xin, p.session(*xin), p.settings(), "Start-2026").ok);
        QVERIFY(users::confirmPassword(*xin, p.session(*xin), p.settings(), "Neu-Mima-1").ok);
        // the connection goes on with the new password after it is lost
        xin->close();
        QVERIFY(xin->ensureOpen());
    }
    // The old password now fails with the general sign-in message, which does not say which part
    // was wrong.
    QVERIFY(!p.logIn("xin", "Start-2026", &err));
    QCOMPARE(err, QString("用户名或密码错误"));
    QVERIFY(!users::all(p.admin()).isEmpty());
    QCOMPARE(p.admin().scalar("SELECT must_change FROM app_user WHERE user_id = ?", {*id}).toInt(),
             0);
    QVERIFY(p.logIn("xin", "Neu-Mima-1"));

    // deactivated: the server no longer lets the login in
    std::optional<UserAccount> stored = users::find(*admin, *id);
    QVERIFY(stored);
    stored->active = false;
    QVERIFY2(users::update(*admin, p.session(*admin), *stored, &err), qPrintable(err));
    QVERIFY(!p.logIn("xin", "Neu-Mima-1", &err));
    QCOMPARE(err, QString("该用户已停用，请与管理员联系。"));
    // back, as 录单员, with a password set anew that must be changed at the next login
    stored->active = true;
    stored->role = Role::Entry;
    QVERIFY2(users::update(*admin, p.session(*admin), *stored, &err), qPrintable(err));
    QVERIFY2(users::resetPassword(*admin, p.session(*admin), *id, "Reset-2026", &err),
             qPrintable(err));
    std::unique_ptr<Database> again = p.logIn("xin", "Reset-2026");
    QVERIFY(again);
    QCOMPARE(p.session(*again).person().role, Role::Entry);
    QCOMPARE(p.admin().scalar("SELECT must_change FROM app_user WHERE user_id = ?", {*id}).toInt(),
             1);
    // the role's group is the server's too: a dispatcher no more
    QSqlDatabase c = p.plain("xin", "Reset-2026");
    QSqlQuery q(c);
    QVERIFY(!q.exec("INSERT INTO P_Task_ticket (ticket_id, Send_addr) VALUES (70, '上海')"));
    // The query and the database handle are dropped first, so nothing still uses the connection
    // when closePlain closes it.
    q = QSqlQuery();
    c = QSqlDatabase();
    p.closePlain("xin");
    // each change is in the change log, by the administrator, and no hash anywhere
    const QList<QSqlRecord> rows =
        p.admin().rows("SELECT user_name, action, changes FROM audit_log WHERE table_name = "
                       "'app_user' AND record_key = ? "
                       "ORDER BY log_id",
                       {QString::number(*id)});
    QStringList actions;
    for (const QSqlRecord& r : rows) {
        actions << r.value("user_name").toString() + " " + r.value("action").toString();
        QVERIFY(!r.value("changes").toString().contains("SCRAM"));
    }
    QCOMPARE(actions,
             QStringList({"guan 新增", "Xin 修改密码", "guan 修改", "guan 修改", "guan 重设密码"}));
    // only an administrator manages accounts, whatever the client believes
    std::unique_ptr<Database> clerk = p.logIn("xin", "Reset-2026");
    QVERIFY(clerk);
    QVERIFY2(users::changeOwnPassword(*clerk, p.session(*clerk), "Reset-2026", "Neu-Mima-2", &err),
             qPrintable(err));
    // A session claiming 管理员 for Xin is refused by the server on the account function, whatever
    // the client believes.
    const Session skipping(Actor{*id, "Xin", "辛小红", Role::Admin, ServerPeople::kShanghai});
    u.login = "zhao";
    QVERIFY(!users::add(*clerk, skipping, u, "Start-2026", &err));
    QVERIFY2(err.startsWith("您没有执行 fd_account_add 的权限"), qPrintable(err));
}

void TestServerRights::loginRefusalsSayWhy() {
    ServerPeople p(test::sharedServer());
    p.addPerson("lu", Role::Entry, ServerPeople::kBeijing);
    Database db(p.station());
    users::SignIn s = users::signIn(&db, p.settings(), "lu", "wrong");
    // A wrong password, an unknown name and a name with a leading space all fail with no refusal
    // text. The first two use up a try (no retry).
    QVERIFY(!s.ok && s.refusal.isEmpty() && !s.retry); // wrong: a try used up
    s = users::signIn(&db, p.settings(), "nobody", ServerPeople::kPassword);
    QVERIFY(!s.ok && s.refusal.isEmpty() && !s.retry);
    s = users::signIn(&db, p.settings(), " lu", ServerPeople::kPassword);
    QVERIFY(!s.ok && s.refusal.isEmpty()); // the name as typed: no trimming
    // a server that is not there: said, and no try used up; the password never in the words
    DatabaseSettings away = p.station();
    // A host starting with "/" is a Unix-socket folder to libpq. This one does not exist, so no
    // server answers.
    away.host = "/nonexistent-socket-folder";
    Database far(away);
    s = users::signIn(&far, p.settings(), "lu", ServerPeople::kPassword);
    // No server means retry is set and no try is used up. The refusal text must not contain the
    // password.
    QVERIFY(!s.ok && s.retry);
    QVERIFY2(s.refusal.startsWith("无法打开数据库") && !s.refusal.contains(ServerPeople::kPassword),
             qPrintable(s.refusal));
    // the database of an older set-up: said what to do
    test::TestDatabase older;
    // An embedded database has no server roles to convert, so the rest does not apply.
    if (older.db().settings().isEmbedded())
        return;
    // A per-person role in the older naming, "<database>.LU", with read rights only.
    QVERIFY(older.db().exec("CREATE ROLE \"" + older.db().settings().name +
                            ".LU\" LOGIN PASSWORD 'Mima-2026'"));
    QVERIFY(older.db().exec("GRANT SELECT ON ALL TABLES IN SCHEMA public TO \"" +
                            older.db().settings().name + ".LU\""));
    DatabaseSettings station = older.db().settings();
    // With the user cleared, the sign-in connects as the person being signed in.
    station.user.clear();
    Database unconverted(station);
    s = users::signIn(&unconverted, p.settings(), "lu", "Mima-2026");
    QVERIFY(!s.ok);
    QCOMPARE(s.refusal,
             QString("服务器数据库还没有为每个人建立登录，请管理员先运行 freightdesk --init。"));
    // The refusal names the --init step, and the connection is not left open.
    QVERIFY(!unconverted.isOpen());
}

void TestServerRights::backupByAnAdministrator() {
    ServerPeople p(test::sharedServer());
    twoStationsDocuments(p.admin());
    p.addPerson("guan", Role::Admin, ServerPeople::kBeijing);
    std::unique_ptr<Database> admin = p.logIn("guan");
    QVERIFY(admin);
    QTemporaryDir dir;
    const QString file = dir.filePath("server.dump");
    QString err;
    // The backup runs as the 管理员 login. The file must exist and not be empty.
    QVERIFY2(safekeeping::backup(*admin, file, {}, &err), qPrintable(err));
    QVERIFY(QFileInfo(file).size() > 0);
    // what pg_restore reads back holds the notes of both stations
    QProcess list;
    // Only the data of o_trans_order, written to standard output, waiting up to 60 s.
    list.start("pg_restore", {"--data-only", "--table=o_trans_order", "--file=-", file});
    QVERIFY(list.waitForFinished(60000));
    const QString text = QString::fromUtf8(list.readAllStandardOutput());
    QVERIFY2(text.contains("上海") && text.contains("北京"), qPrintable(text.left(500)));
}

void TestServerRights::olderDatabaseIsConverted() {
    // a database made the old way: a shared role owns it, its tables and every account's hash
    const DatabaseSettings fresh = test::sharedServer()->freshDatabase();
    Database super(fresh);
    QVERIFY(super.open());
    const QString shared = fresh.name + "_shared";
    QVERIFY(super.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'Gong-Yong-1'").arg(shared)));
    QVERIFY(super.exec(QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(fresh.name, shared)));
    QVERIFY(super.exec(QStringLiteral("ALTER SCHEMA public OWNER TO %1").arg(shared)));
    // Drops every table, so the shared role recreates the schema below as the owner of all of it.
    QVERIFY(super.exec("DROP TABLE " + super.tableNames().join(", ") + " CASCADE"));
    DatabaseSettings old = fresh;
    old.user = shared;
    old.password = "Gong-Yong-1";
    qint64 clerkId = 0;
    {
        Database station(old);
        QVERIFY2(station.open(), qPrintable(station.lastError()));
        QVERIFY(station.createdSchema());
        AppSettings settings(QDir::tempPath());
        QString err;
        // The shared role prepares the accounts as before, then adds a station row for 北京.
        QVERIFY2(users::prepare(station, settings, nullptr, &err), qPrintable(err));
        QVERIFY(station.exec(
            "INSERT INTO stage (Stage_id, stage_name, Area_id, is_now) VALUES (1, ?, '北京', '是')",
            {ServerPeople::kBeijing}));
        UserAccount u;
        u.login = "lu";
        u.role = Role::Entry;
        u.station = ServerPeople::kBeijing;
        // lu is added with a password as in the old set-up. The id is kept for the reset after
        // conversion.
        clerkId = *users::add(station, test::adminSession(), u, "Lu-Mima-1", &err);
        // what the old role leaves behind: a trigger of its own
        QVERIFY(station.exec("CREATE FUNCTION skim() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                             "RETURN NEW; END $$"));
        QVERIFY(station.exec("CREATE TRIGGER skim BEFORE INSERT ON O_Trans_order FOR EACH ROW "
                             "EXECUTE FUNCTION skim()"));
        // Two accounts hold a hash before conversion.
        QVERIFY(count(station, "app_user", "pass_hash IS NOT NULL") == 2);
    }
    // --init by the server's administrator
    const server::SetupPlan plan = server::plan(super);
    QVERIFY(plan.superuser && !plan.secured);
    QCOMPARE(plan.firstAdmin, QString("QUAY"));
    QCOMPARE(plan.oldRoles, QStringList({shared}));
    server::SetupReport report;
    QString err;
    QVERIFY2(server::setUp(super, "Quay-First1", &report, &err), qPrintable(err));
    // lu waits for a new password, the warnings name the leftover trigger and its table, and every
    // hash is cleared.
    QCOMPARE(report.waiting, QStringList({"lu"}));
    QVERIFY2(report.warnings.join("\n").contains("skim（o_trans_order）"),
             qPrintable(report.warnings.join("\n")));
    QCOMPARE(count(super, "app_user", "pass_hash IS NOT NULL"), 0);
    // The action of the newest --init row in the change log.
    const auto initRow = [&] {
        return super
            .scalar("SELECT action FROM audit_log WHERE window_name = 'freightdesk --init' ORDER "
                    "BY log_id DESC LIMIT 1")
            .toString();
    };
    QCOMPARE(initRow(), QString("服务器转换"));

    // the old role: no way in any more
    {
        // The shared role may no longer connect to the database.
        Database station(old);
        QVERIFY(!station.open());
        QVERIFY2(station.lastError().contains("permission denied for database"),
                 qPrintable(station.lastError()));
    }
    // the administrator logs in with the first password, must change it, and sets the clerk's
    DatabaseSettings stationSettings = fresh;
    stationSettings.user.clear();
    QTemporaryDir folder;
    AppSettings settings(folder.path());
    Database quay(stationSettings);
    // The first administrator signs in with the name in lower case and must change the password.
    users::SignIn s = users::signIn(&quay, settings, "quay", "Quay-First1");
    QVERIFY2(s.ok, qPrintable(s.refusal));
    QVERIFY(s.mustChange);
    const Session quaySession(s.actor);
    // the first password opens nothing but its own change
    QVERIFY(!users::resetPassword(quay, quaySession, clerkId, "Lu-Neu-2026", &err));
    QVERIFY2(users::changeOwnPassword(quay, quaySession, "Quay-First1", "Quay-Eigen-2026", &err),
             qPrintable(err));
    Database lu(stationSettings);
    // lu's old password went with its hash. After the reset lu signs in, again needing a change.
    QVERIFY(!users::signIn(&lu, settings, "lu", "Lu-Mima-1")
                 .ok); // the old password is gone with the hash
    QVERIFY2(users::resetPassword(quay, quaySession, clerkId, "Lu-Neu-2026", &err),
             qPrintable(err));
    s = users::signIn(&lu, settings, "lu", "Lu-Neu-2026");
    QVERIFY(s.ok && s.mustChange);

    // a second run changes nothing that was set: passwords stay, nobody waits
    report = {};
    QVERIFY2(server::setUp(super, QString(), &report, &err), qPrintable(err));
    QVERIFY(report.waiting.isEmpty());
    QVERIFY(server::plan(super).firstAdmin.isEmpty());
    QCOMPARE(initRow(), QString("服务器设置"));
    Database again(stationSettings);
    QVERIFY(users::signIn(&again, settings, "lu", "Lu-Neu-2026").ok);
    QVERIFY(users::signIn(&again, settings, "QUAY", "Quay-Eigen-2026").ok);
}

// A role that is already on the server under an account's login name (another database's,
// or one with rights of its own) never becomes that account's login.
void TestServerRights::loginNameOfAnotherRoleIsNotTakenOver() {
    ServerPeople p(test::sharedServer());
    Database& admin = p.admin();
    // The server role name that p.role gives for the login zhao.
    const QString zhao = p.role("zhao");
    // a member of a group that looks like ours by its name and is not
    const QString guests = Dialect::quoteIdentifier(p.station().name + ".guests");
    // That role is created ahead of the account, with a password, and made a member of a group
    // named after this database but not made by the program.
    QVERIFY(admin.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'Zhao-2026'")
                           .arg(Dialect::quoteIdentifier(zhao))));
    QVERIFY(admin.exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(guests)));
    QVERIFY(
        admin.exec(QStringLiteral("GRANT %1 TO %2").arg(guests, Dialect::quoteIdentifier(zhao))));
    UserAccount u;
    u.login = "zhao";
    u.role = Role::ReadOnly;
    QString err;
    // Adding the account is refused with the role named, and no app_user row is written.
    QVERIFY(!users::add(admin, test::adminSession(), u, "Start-2026", &err));
    QCOMPARE(err, QStringLiteral("服务器上已有登录名 %1，请换一个用户名。").arg(zhao));
    QCOMPARE(count(admin, "app_user", "login_name = 'zhao'"), 0);
    // an account of that name in the table (an older database's) stops --init, which changes
    // nothing
    QVERIFY(admin.exec(
        "INSERT INTO app_user (login_name, display_name, station, role, active, must_change) "
        "VALUES ('zhao', 'zhao', '', '只读', 1, 0)"));
    server::SetupReport report;
    QVERIFY(!server::setUp(admin, QString(), &report, &err));
    QVERIFY2(err.contains("有本程序以外的权限"), qPrintable(err));
    // zhao is still a member of exactly one group, the look-alike: --init granted nothing.
    QCOMPARE(admin
                 .scalar("SELECT COUNT(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = "
                         "m.member WHERE r.rolname = ?",
                         {zhao})
                 .toInt(),
             1); // the look-alike only: no group of ours
}

// The test runs with no GUI application object.
QTEST_GUILESS_MAIN(TestServerRights)
#include "tst_server_rights.moc"
