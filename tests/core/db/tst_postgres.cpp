#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <memory>

#include "core/accounts/accounts.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/pg_driver.h"
#include "core/db/schema.h"
#include "core/db/status.h"
#include "core/db/transaction.h"
#include "core/fleet/fleet.h"
#include "core/masterdata/dictionary.h"
#include "core/masterdata/goods.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"
#include "generator.h"
#include "support/postgres_server.h"
#include "support/road_fixture.h"
#include "support/server_people.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::PostgresServer;

// The same rules and statements on a PostgreSQL server as on the embedded file: every
// statement the core writes has to be understood by both engines.
class TestPostgres : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void schemaCountersAndNames();
    void roadOfAConsignment();
    void listsAccountsAndStatistics();
    void masterDataAndDictionary();
    void generatedHistory();
    void lostConnectionFailsTheUnit();
    void lockWaitEndsWithAMessage();
    void writesOfAUnitGoWithItsNextStatement();
    void readsAheadGoWithTheNextStatement();
    void valuesTravelAsParameters_data();
    void valuesTravelAsParameters();
    void resultsAndErrorsOfTheDriver();
    void sessionSettingsComeFromTheDatabase();

private:
    std::unique_ptr<PostgresServer> m_server;
    std::unique_ptr<Database> m_db;
};

void TestPostgres::initTestCase() {
    m_server = std::make_unique<PostgresServer>();
    if (!m_server->ok())
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server to test against: ") +
                         m_server->reason()));
}

void TestPostgres::init() {
    m_db = std::make_unique<Database>(m_server->freshDatabase());
    QVERIFY2(m_db->open(), qPrintable(m_db->lastError()));
    QString err;
    QVERIFY2(demo::seed(*m_db, &err), qPrintable(err));
}

void TestPostgres::cleanup() {
    m_db.reset();
}

void TestPostgres::schemaCountersAndNames() {
    Database& db = *m_db;
    QVERIFY(db.engineVersion().startsWith("PostgreSQL"));
    QCOMPARE(db.tableNames().size(), schema::tables().size());
    QCOMPARE(*bhzt::read(db, "Move_order"), 1);
    // names in any case reach the same table and field
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM driv_infor WHERE TRUCK_ID = 1").toInt(), 2);
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM Driv_infor").toInt(), 5);
    // a quote in a value is a value
    QVERIFY(db.exec("UPDATE client SET Client_name = ? WHERE client_id = 1", {"O'Brien 货运"}));
    QCOMPARE(db.scalar("SELECT Client_name FROM client WHERE client_id = 1").toString(),
             QString("O'Brien 货运"));
    // job ticket numbers: A + 2 on a missing row
    QCOMPARE(drawJobTicketNumber(db), std::optional<int>(3));
    QCOMPARE(drawJobTicketNumber(db), std::optional<int>(4));
}

void TestPostgres::roadOfAConsignment() {
    Database& db = *m_db;
    consignment::NoteDraft draft = *consignment::NoteDraft::create(db);
    consignment::GoodsLine line{"方便面", "箱", "普通货物", 180, "4", "10", "0.2", "240"};
    draft.addLine(line);
    consignment::NoteHeader h;
    h.sendName = "京华电子";
    h.receAddr = "上海";
    h.receName = "周敏";
    h.isDate = QDateTime::currentDateTime();
    h.receDate = h.isDate.addDays(2); // never the same day, so a swap shows
    h.pieces = "4";
    h = test::filledIn(h); // the rest of what 确定 asks of a note
    h.totalFreight = "200";
    h.prepaidFreight = "150";
    h.unpaidFreight = "50";
    QString err;
    QVERIFY2(draft.save(db, test::adminSession(), h, "北京", &err), qPrintable(err));
    const int note = draft.noteId();
    const consignment::Totals totals = consignment::lineTotals(db, note);
    QCOMPARE(totals.weight, QString("10"));

    const std::optional<int> ticket = road::processNote(db, test::adminSession(), note, &err);
    QVERIFY2(ticket, qPrintable(err));
    QCOMPARE(
        db.scalar("SELECT COUNT(*) FROM p_ticket_goods WHERE ticket_id = ?", {*ticket}).toInt(), 1);
    road::BillDraft billDraft = *road::BillDraft::create(db);
    billDraft.addTickets({*ticket});
    road::Bill b;
    b.receAddr = "上海";
    b.truckNo = "京A12345";
    b.sjName = "王师傅";
    b.phong = "13800000000";
    b.payType = "现金";
    b.totalFreight = "500";
    b.prepaidFreight = "200";
    b.unpaidFreight = "300";
    b.addDate = b.startDate = QDateTime::currentDateTime();
    QVERIFY2(billDraft.save(db, test::adminSession(), b, &err), qPrintable(err));
    const int bill = billDraft.billId();
    QVERIFY(road::departBill(db, test::adminSession(), bill, &err));
    QVERIFY2(road::completeBill(db, test::adminSession(), bill, &err), qPrintable(err));
    QCOMPARE(db.scalar("SELECT status FROM O_Trans_order WHERE Otrans_id = ?", {note}).toString(),
             status::Arrived);
    QCOMPARE(
        db.scalar("SELECT status FROM P_Task_ticket WHERE ticket_id = ?", {*ticket}).toString(),
        status::Arrived);
    QCOMPARE(db.scalar("SELECT Move_NO FROM Move_order WHERE Move_ID = ?", {bill}).toString(),
             QString("NO.1"));

    // a failed unit leaves nothing behind, and the connection goes on
    QVERIFY(db.exec("INSERT INTO P_Task_ticket (ticket_id, status) VALUES (?, ?)",
                    {*ticket + 1, status::Unprocessed}));
    consignment::NoteDraft secondDraft = *consignment::NoteDraft::create(db);
    secondDraft.addLine({"纸箱", "箱", "普通货物", 0, "2", "3", "0.4", "20"});
    QVERIFY(secondDraft.save(db, test::adminSession(), h, "北京"));
    const int second = secondDraft.noteId();
    QVERIFY(!road::processNote(db, test::adminSession(), second, &err));
    QCOMPARE(db.scalar("SELECT status FROM O_Trans_order WHERE Otrans_id = ?", {second}).toString(),
             status::Unprocessed);
    QVERIFY(!db.inTransaction());
    QVERIFY(db.scalar("SELECT 1").isValid());
}

void TestPostgres::listsAccountsAndStatistics() {
    Database& db = *m_db;
    const QDate today = QDate::currentDate();
    const auto at = [&](const QDate& d, int hour) {
        return db.dateValue(QDateTime(d, QTime(hour, 0)));
    };
    QVERIFY(db.exec("INSERT INTO Move_order (Move_ID, Move_NO, truck_no, sj_name, Rece_addr, "
                    "Add_date, Start_date, "
                    "Befor_fund, Result_fund, Tatl_fund, status) VALUES "
                    "(1, 'NO.1', '京A12345', '马春生', '上海', ?, ?, 100, 200, 300, '未起运'), "
                    "(2, 'NO.2', '京A12345', '马春生', '广州', ?, ?, 1, 2, 3, '未起运')",
                    {at(today, 0), at(today.addDays(-1), 9), at(today, 15), at(today, 10)}));
    // from a day on, and up to the end of a day
    road::ListQuery q = road::billList(db, status::NotDeparted, today, {});
    QSqlQuery r = db.select(q.sql, q.binds);
    int n = 0;
    while (r.next())
        ++n;
    QCOMPARE(n, 2);
    QSqlQuery a = db.select(
        accounts::accountList(db, accounts::Account::Vehicles, accounts::Range{today, today}, "A1")
            .sql,
        accounts::accountList(db, accounts::Account::Vehicles, accounts::Range{today, today}, "A1")
            .binds);
    QVERIFY(a.next());
    QCOMPARE(a.value("Tatl_fund").toDouble(), 303.0); // bill 2, at 15:00 on the last day, too
    QVERIFY(!a.next());
    const accounts::Query s = accounts::statisticsList(db, accounts::Records::Bills, "全部", "全部",
                                                       accounts::Range{today.addDays(-15), today});
    const accounts::Footer f = accounts::footer(db, s, {"Tatl_fund", "Befor_fund"});
    QCOMPARE(f.count, 2); // bill 2 left today at 10:00
    QCOMPARE(f.sums, (QStringList{"303", "101"}));
    QCOMPARE(accounts::totals(db, accounts::accountList(db, accounts::Account::Vehicles)).total,
             QString("303"));
    QVERIFY(accounts::setBillValue(db, test::adminSession(), 1, "Start_date", "2026-03-01"));
    QVERIFY(accounts::setBillValue(db, test::adminSession(), 1, "Tatl_fund", "320.5"));
    QCOMPARE(db.scalar("SELECT Tatl_fund FROM Move_order WHERE Move_ID = 1").toDouble(), 320.5);
}

void TestPostgres::masterDataAndDictionary() {
    Database& db = *m_db;
    QString err;
    goods::Item item{goods::nextId(db), "挂面", "", "箱", "12.5", "", "3", "", "", "南方食品"};
    QVERIFY2(goods::insertItem(db, test::adminSession(), item, &err), qPrintable(err));
    QCOMPARE(db.scalar("SELECT PYM FROM Good_info WHERE Good_id = 11").toString(), QString("GM"));
    QVERIFY(goods::units(db).contains("箱"));
    QVERIFY2(fleet::deleteTruck(db, test::adminSession(), 1, &err), qPrintable(err));
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM Driv_infor WHERE truck_id = 1").toInt(), 0);
    QCOMPARE(fleet::nextDriverId(db), 6);
    QVERIFY2(dictionary::generateFields(db, test::adminSession(), "Area", &err), qPrintable(err));
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM rb_field WHERE table_name = 'Area'").toInt(), 2);
    QCOMPARE(db.scalar("SELECT datatype FROM rb_field WHERE id = 1").toString(),
             QString("dtInteger"));
    QVERIFY(dictionary::setValue(db, test::adminSession(), 1, "field_alias", "地区编号", &err));
    QVERIFY(dictionary::swapIds(db, test::adminSession(), 1, 2, &err));
    QCOMPARE(db.scalar("SELECT field_alias FROM rb_field WHERE id = 2").toString(),
             QString("地区编号"));
}

void TestPostgres::generatedHistory() {
    bench::Generated g;
    QString err;
    QVERIFY2(bench::generate(*m_db, 600, &g, &err), qPrintable(err));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM O_Trans_order").toInt(), 600);
    QVERIFY(g.bills > 0);
    // a waiting note can be processed, an arrived one not again (whether the newest notes are
    // still 未处理 depends on the hour the history was made)
    const int arrived =
        m_db->scalar("SELECT MAX(Otrans_id) FROM O_Trans_order WHERE status = ?", {status::Arrived})
            .toInt();
    QVERIFY(arrived > 0);
    QVERIFY(!road::processNote(*m_db, test::adminSession(), arrived, &err));
    const int waiting = m_db->scalar("SELECT MAX(Otrans_id) FROM O_Trans_order WHERE status = ?",
                                     {status::Unprocessed})
                            .toInt();
    if (waiting > 0)
        QVERIFY2(road::processNote(*m_db, test::adminSession(), waiting, &err), qPrintable(err));
}

namespace {
consignment::NoteDraft noteWithLines(Database& db, int lines) {
    consignment::NoteDraft d = *consignment::NoteDraft::create(db);
    for (int i = 0; i < lines; ++i)
        d.addLine({"书", "箱", "普通货物", 0, "1", "1", "0.1", "10"});
    return d;
}
consignment::NoteHeader header() {
    consignment::NoteHeader h;
    h.sendName = "京华电子";
    h.receAddr = "上海";
    h.isDate = QDateTime::currentDateTime();
    h.receDate = h.isDate.addDays(2); // never the same day, so a swap shows
    h.pieces = "2";
    h = test::filledIn(h); // the rest of what 确定 asks of a note
    return h;
}
} // namespace

void TestPostgres::lostConnectionFailsTheUnit() {
    Database& db = *m_db;
    Database other(db.settings());
    QVERIFY(other.open());
    const QVariant pid = db.scalar("SELECT pg_backend_pid()");
    const int notes = db.scalar("SELECT COUNT(*) FROM O_Trans_order").toInt();

    // the server drops the connection in the middle of a unit of work
    QVERIFY(db.begin());
    QVERIFY(db.exec("INSERT INTO Area (Area_id, Area_name) VALUES (?, ?)", {90, "西北"}));
    QVERIFY(other.scalar("SELECT pg_terminate_backend(?)", {pid}).toBool());
    QString err;
    // a write goes with the unit's next statement that waits for an answer: that one finds
    // the connection gone
    db.exec("INSERT INTO Area (Area_id, Area_name) VALUES (?, ?)", {91, "东北"}, &err);
    QVERIFY(!db.scalar("SELECT COUNT(*) FROM Area WHERE Area_id >= ?", {90}, &err).isValid());
    QVERIFY2(err.contains("连接已断开"), qPrintable(err));
    QVERIFY(db.connectionLost());
    // nothing more runs inside the unit, and its commit says so instead of reconnecting
    QVERIFY(!db.exec("INSERT INTO Area (Area_id, Area_name) VALUES (?, ?)", {92, "华中"}, &err));
    QVERIFY(!db.commit());
    QVERIFY(db.lastError().contains("连接已断开"));
    QVERIFY(!db.inTransaction());
    QCOMPARE(other.scalar("SELECT COUNT(*) FROM Area WHERE Area_id >= 90").toInt(), 0);

    // the next unit of work opens a new connection and goes through whole
    consignment::NoteDraft draft = noteWithLines(db, 2);
    QVERIFY2(draft.save(db, test::adminSession(), header(), "北京", &err), qPrintable(err));
    QVERIFY(db.scalar("SELECT pg_backend_pid()") != pid);
    QCOMPARE(other.scalar("SELECT COUNT(*) FROM O_Trans_order").toInt(), notes + 1);
    QCOMPARE(
        other.scalar("SELECT COUNT(*) FROM O_Trans_detail WHERE Otrans_id = ?", {draft.noteId()})
            .toInt(),
        2);

    // a save whose connection is lost on the way stores nothing, and its draft saves later
    const QVariant pid2 = db.scalar("SELECT pg_backend_pid()");
    QVERIFY(other.exec("CREATE FUNCTION drop_me() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                       "PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NEW; END $$"));
    QVERIFY(other.exec("CREATE TRIGGER drop_on_line BEFORE INSERT ON O_Trans_detail FOR EACH ROW "
                       "WHEN (NEW.T_goods_name = 'drop') EXECUTE FUNCTION drop_me()"));
    consignment::NoteDraft lost = noteWithLines(db, 1);
    lost.addLine({"drop", "箱", "普通货物", 0, "1", "1", "0.1", "10"});
    const int counter = *bhzt::read(other, "O_Trans_order");
    QVERIFY(!lost.save(db, test::adminSession(), header(), "北京", &err));
    // the line's write went with the COMMIT: the draft's key was looked up, and not found
    QVERIFY2(err.contains("没有写入"), qPrintable(err));
    QCOMPARE(other.scalar("SELECT COUNT(*) FROM O_Trans_order").toInt(), notes + 1);
    QCOMPARE(*bhzt::read(other, "O_Trans_order"), counter);
    QVERIFY(other.exec("DROP TRIGGER drop_on_line ON O_Trans_detail"));
    QVERIFY2(lost.save(db, test::adminSession(), header(), "北京", &err), qPrintable(err));
    QVERIFY(db.scalar("SELECT pg_backend_pid()") != pid2);
    QCOMPARE(
        other.scalar("SELECT COUNT(*) FROM O_Trans_detail WHERE Otrans_id = ?", {lost.noteId()})
            .toInt(),
        2);
}

void TestPostgres::lockWaitEndsWithAMessage() {
    // a clerk whose save waits on rows another connection holds is told so after the lock
    // timeout, and nothing of the save is stored
    Database& db = *m_db;
    Database other(db.settings());
    QVERIFY(other.open());
    // (a holder the server keeps: one idle in its transaction for seconds is ended as a dead link)
    QVERIFY(other.exec("SET idle_in_transaction_session_timeout = '60s'"));
    QVERIFY(other.begin());
    // (the count asked for sends the write now: a unit's other writes wait for its next read)
    int held = 0;
    QVERIFY(other.exec("UPDATE bhzt SET table_num = table_num WHERE table_name = 'O_Trans_order'",
                       {}, nullptr, &held));
    consignment::NoteDraft draft = noteWithLines(db, 1);
    QString err;
    QVERIFY(!draft.save(db, test::adminSession(), header(), "北京", &err));
    QVERIFY2(err.contains("其他用户"), qPrintable(err));
    QVERIFY(other.rollback());
    QVERIFY2(draft.save(db, test::adminSession(), header(), "北京", &err), qPrintable(err));
}

// A unit's writes travel with its next statement that waits for an answer (its COMMIT at the
// latest), in one round trip: the first that fails is that statement's failure, with its own
// reason, and nothing of the unit is stored. A nested unit's writes go at once, so that it can
// be undone alone.
void TestPostgres::writesOfAUnitGoWithItsNextStatement() {
    Database& db = *m_db;
    Database other(db.settings());
    QVERIFY(other.open());
    const QString insert = QStringLiteral("INSERT INTO Area (Area_id, Area_name) VALUES (?, ?)");
    const QString count = QStringLiteral("SELECT COUNT(*) FROM Area WHERE Area_id >= ?");

    // a broken key in the middle: the read after it fails with the key's reason, as do the
    // rest of the unit and its commit
    QVERIFY(db.begin());
    QVERIFY(db.exec(insert, {80, "西北"}));
    QVERIFY(db.exec(insert, {80, "东北"}));
    QVERIFY(db.exec(insert, {81, "华中"}));
    QString err;
    QVERIFY(!db.scalar(count, {80}, &err).isValid());
    QVERIFY(db.lastErrorWasDuplicateKey());
    const QString reason = err;
    QVERIFY(!reason.isEmpty());
    QVERIFY(!db.exec(insert, {82, "华南"}, &err));
    QCOMPARE(err, reason);
    QVERIFY(!db.commit());
    QCOMPARE(db.lastError(), reason);
    QVERIFY(db.lastErrorWasDuplicateKey());
    QVERIFY(!db.inTransaction());
    QCOMPARE(other.scalar(count, {80}).toInt(), 0);

    // written whole at the commit, and the connection goes on
    QVERIFY(db.begin());
    QVERIFY(db.exec(insert, {83, "西南"}));
    QVERIFY(db.exec("UPDATE Area SET Area_name = ? WHERE Area_id = ?", {"西南片区", 83}));
    QVERIFY(db.commit());
    QCOMPARE(other.scalar("SELECT Area_name FROM Area WHERE Area_id = ?", {83}).toString(),
             QString("西南片区"));

    // a nested unit that fails is undone alone; the outer one goes on to its commit
    {
        Transaction outer(db);
        QVERIFY(db.exec(insert, {84, "东南"}));
        {
            Transaction inner(db);
            QVERIFY(inner.isActive());
            QVERIFY(!db.exec(insert, {83, "重复"}, &err));
            QVERIFY(db.lastErrorWasDuplicateKey());
        }
        QVERIFY(db.exec(insert, {85, "东北"}));
        QVERIFY2(outer.commit(), qPrintable(db.lastError()));
    }
    QCOMPARE(other.scalar(count, {84}).toInt(), 2);
    QCOMPARE(other.scalar("SELECT Area_name FROM Area WHERE Area_id = ?", {83}).toString(),
             QString("西南片区"));
}

// Each kind of value written through the driver and read back as the program reads it: a
// column of its own per kind, one row per case, so a value sent or read as another kind fails.
void TestPostgres::readsAheadGoWithTheNextStatement() {
    Database& db = *m_db;
    Database other(db.settings());
    QVERIFY(other.open());
    QVERIFY(db.exec("UPDATE client SET Client_name = ? WHERE client_id = 1", {"京华电子"}));
    QVERIFY(db.exec("UPDATE client SET Client_name = ? WHERE client_id = 2", {"东方物流"}));
    auto* pg = dynamic_cast<PgDriver*>(db.connection().driver());
    QVERIFY(pg);
    const QString name = QStringLiteral("SELECT Client_name FROM client WHERE client_id = ?");
    const QString areas = QStringLiteral("SELECT COUNT(*) FROM Area");
    const int areaCount = db.scalar(areas).toInt();

    // two reads ahead of a third: all three answered from one trip, each its own
    db.readAhead({{name, {2}}, {areas, {}}});
    int answered = pg->answeredAhead();
    QCOMPARE(db.scalar(name, {1}).toString(), QString("京华电子"));
    QVERIFY(other.exec("UPDATE client SET Client_name = ? WHERE client_id = 2", {"南方快运"}));
    QCOMPARE(db.scalar(name, {2}).toString(), QString("东方物流")); // read with the first
    QCOMPARE(db.scalar(areas).toInt(), areaCount);
    QCOMPARE(pg->answeredAhead(), answered + 2);

    // a statement sent in between lets the reads ahead go: they are read again
    db.readAhead({{name, {2}}});
    QCOMPARE(db.scalar(name, {1}).toString(), QString("京华电子"));
    QVERIFY(db.exec("UPDATE client SET Client_name = ? WHERE client_id = 1", {"北方货运"}));
    QVERIFY(other.exec("UPDATE client SET Client_name = ? WHERE client_id = 2", {"西部运输"}));
    answered = pg->answeredAhead();
    QCOMPARE(db.scalar(name, {2}).toString(), QString("西部运输"));
    QCOMPARE(pg->answeredAhead(), answered);

    // with a unit's COMMIT: read after it, so they see what it wrote; a read that fails does
    // not go out inside the unit, which commits
    QVERIFY(db.begin());
    db.readAhead({{QStringLiteral("SELECT * FROM no_such_table"), {}}});
    QVERIFY(db.exec("UPDATE client SET Client_name = ? WHERE client_id = 1", {"中原速递"}));
    QCOMPARE(db.scalar(name, {1}).toString(), QString("中原速递"));
    db.readAhead({{name, {1}}, {areas, {}}});
    QVERIFY2(db.commit(), qPrintable(db.lastError()));
    answered = pg->answeredAhead();
    QCOMPARE(db.scalar(name, {1}).toString(), QString("中原速递"));
    QCOMPARE(pg->answeredAhead(), answered + 1);
    QCOMPARE(other.scalar(name, {1}).toString(), QString("中原速递"));

    // what the action did not ask for is let go when the program waits again
    db.readAhead({{name, {2}}});
    QCOMPARE(db.scalar(name, {1}).toString(), QString("中原速递"));
    QVERIFY(other.exec("UPDATE client SET Client_name = ? WHERE client_id = 2", {"长江航运"}));
    QCoreApplication::processEvents();
    answered = pg->answeredAhead();
    QCOMPARE(db.scalar(name, {2}).toString(), QString("长江航运"));
    QCOMPARE(pg->answeredAhead(), answered);
}

void TestPostgres::valuesTravelAsParameters_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("read");
    const QString tricky = QStringLiteral("O'Brien \"引号\" C:\\路径\\ ? $1 --注释 张三");
    const QDateTime stamp(QDate(2024, 3, 1), QTime(23, 59, 58));
    const QByteArray bytes("\x00\xff\\'\x01", 5);
    QTest::newRow("text with quotes, backslash, Chinese")
        << "t" << QVariant(tricky) << QVariant(tricky);
    QTest::newRow("text of digits stays text")
        << "t" << QVariant(QStringLiteral("007")) << QVariant(QStringLiteral("007"));
    QTest::newRow("int8 past a double's digits") << "i" << QVariant(qlonglong(9007199254740993LL))
                                                 << QVariant(qlonglong(9007199254740993LL));
    QTest::newRow("int into int8") << "i" << QVariant(-42) << QVariant(qlonglong(-42));
    QTest::newRow("numeric with fen") << "n" << QVariant(1234567.89) << QVariant(1234567.89);
    QTest::newRow("numeric from text") << "n" << QVariant(QStringLiteral("0.05")) << QVariant(0.05);
    QTest::newRow("date") << "d" << QVariant(QDate(2024, 2, 29)) << QVariant(QDate(2024, 2, 29));
    QTest::newRow("timestamp keeps its time") << "ts" << QVariant(stamp) << QVariant(stamp);
    QTest::newRow("date into timestamp is midnight")
        << "ts" << QVariant(QDate(2023, 12, 31))
        << QVariant(QDateTime(QDate(2023, 12, 31), QTime(0, 0)));
    QTest::newRow("bool") << "b" << QVariant(true) << QVariant(true);
    QTest::newRow("float8") << "f" << QVariant(0.1) << QVariant(0.1);
    QTest::newRow("bytea with NUL and quote") << "x" << QVariant(bytes) << QVariant(bytes);
    QTest::newRow("null text") << "t" << QVariant(QMetaType(QMetaType::QString))
                               << QVariant(QMetaType(QMetaType::QString));
    QTest::newRow("null int8") << "i" << QVariant(QMetaType(QMetaType::LongLong))
                               << QVariant(QMetaType(QMetaType::LongLong));
    QTest::newRow("null numeric") << "n" << QVariant(QMetaType(QMetaType::Double))
                                  << QVariant(QMetaType(QMetaType::Double));
    QTest::newRow("null date") << "d" << QVariant(QMetaType(QMetaType::QDate))
                               << QVariant(QMetaType(QMetaType::QDate));
    QTest::newRow("null timestamp") << "ts" << QVariant(QMetaType(QMetaType::QDateTime))
                                    << QVariant(QMetaType(QMetaType::QDateTime));
    QTest::newRow("null bool") << "b" << QVariant(QMetaType(QMetaType::Bool))
                               << QVariant(QMetaType(QMetaType::Bool));
    QTest::newRow("null bytea") << "x" << QVariant(QMetaType(QMetaType::QByteArray))
                                << QVariant(QMetaType(QMetaType::QByteArray));
    // a null text, an invalid date or time as values: NULL, as Qt's drivers write them
    QTest::newRow("null QString") << "t" << QVariant(QString())
                                  << QVariant(QMetaType(QMetaType::QString));
    QTest::newRow("empty text stays empty")
        << "t" << QVariant(QStringLiteral("")) << QVariant(QStringLiteral(""));
    QTest::newRow("invalid QDate")
        << "d" << QVariant(QDate()) << QVariant(QMetaType(QMetaType::QDate));
    QTest::newRow("invalid QDateTime")
        << "ts" << QVariant(QDateTime()) << QVariant(QMetaType(QMetaType::QDateTime));
    QTest::newRow("null QByteArray")
        << "x" << QVariant(QByteArray()) << QVariant(QMetaType(QMetaType::QByteArray));
}

void TestPostgres::valuesTravelAsParameters() {
    QFETCH(QString, column);
    QFETCH(QVariant, written);
    QFETCH(QVariant, read);
    Database& db = *m_db;
    QString err;
    QVERIFY2(
        db.exec(
            "CREATE TABLE kinds (id INT PRIMARY KEY, t TEXT, i BIGINT, n NUMERIC(18,4), d DATE, "
            "ts TIMESTAMP(0), b BOOLEAN, f DOUBLE PRECISION, x BYTEA)",
            {}, &err),
        qPrintable(err));
    // another row beside it, so that a value landing in the wrong row or column shows
    QVERIFY2(db.exec("INSERT INTO kinds (id, t, i) VALUES (?, ?, ?)", {1, "other", 5}, &err),
             qPrintable(err));
    QVERIFY2(db.exec(QStringLiteral("INSERT INTO kinds (id, %1) VALUES (?, ?)").arg(column),
                     {2, written}, &err),
             qPrintable(err));
    QSqlQuery q =
        db.select(QStringLiteral("SELECT %1 FROM kinds WHERE id = ?").arg(column), {2}, &err);
    QVERIFY2(q.next(), qPrintable(err));
    const QVariant got = q.value(0);
    QCOMPARE(got.typeId(), read.typeId());
    QCOMPARE(got.isNull(), read.isNull());
    QCOMPARE(got, read);
    // the same value finds its row as a condition
    if (!read.isNull())
        QCOMPARE(
            db.scalar(QStringLiteral("SELECT id FROM kinds WHERE %1 = ?").arg(column), {written})
                .toInt(),
            2);
    // and comes back through the kept statements as well
    const QList<QSqlRecord> rows =
        db.rows(QStringLiteral("SELECT %1 FROM kinds WHERE id = ?").arg(column), {2});
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value(0), read);
}

// What the program reads of a result and of a failure, and that nothing is prepared by name:
// every statement with values goes out on its own, so nothing is left in the session.
void TestPostgres::resultsAndErrorsOfTheDriver() {
    Database& db = *m_db;
    QString err;
    QVERIFY(db.exec("CREATE TABLE pair (id INT PRIMARY KEY, name TEXT, weight NUMERIC(10,2), "
                    "volume NUMERIC(10,3))"));
    for (int i = 1; i <= 3; ++i)
        QVERIFY2(db.exec("INSERT INTO pair (id, name, weight, volume) VALUES (?, ?, ?, ?)",
                         {i, QStringLiteral("货%1").arg(i), 10.5 * i, 0.25 * i}, &err),
                 qPrintable(err));
    int changed = -1;
    QVERIFY(db.exec("UPDATE pair SET name = name || ? WHERE id >= ?", {"！", 2}, &err, &changed));
    QCOMPARE(changed, 2);

    // names and kinds of the columns, the size, and a result read back and forth
    QSqlQuery q = db.select(
        "SELECT id, name, weight, volume, DATE '2024-05-06' AS day, COUNT(*) OVER () AS n "
        "FROM pair WHERE id <> ? ORDER BY id",
        {9}, &err, false);
    QVERIFY2(q.isActive(), qPrintable(err));
    const QSqlRecord r = q.record();
    QCOMPARE(r.count(), 6);
    const QList<QPair<QString, int>> columns{
        {"id", QMetaType::Int},        {"name", QMetaType::QString}, {"weight", QMetaType::Double},
        {"volume", QMetaType::Double}, {"day", QMetaType::QDate},    {"n", QMetaType::LongLong}};
    for (int i = 0; i < columns.size(); ++i) {
        QCOMPARE(r.fieldName(i), columns[i].first);
        QCOMPARE(r.field(i).metaType().id(), columns[i].second);
    }
    QCOMPARE(q.size(), 3);
    QVERIFY(q.last());
    QCOMPARE(q.value("name").toString(), QString("货3！"));
    QCOMPARE(q.value("volume").toDouble(), 0.75);
    QVERIFY(q.previous());
    QCOMPARE(q.value(2).toDouble(), 21.0);
    QVERIFY(q.first());
    QCOMPARE(q.value(1).toString(), QString("货1"));
    QVERIFY(!q.previous());
    // a question mark inside a quoted text is text, the one outside a value
    QCOMPARE(db.scalar("SELECT 'a?b' || ? || \"name\" FROM pair WHERE id = ?", {"-", 1}).toString(),
             QString("a?b-货1"));
    // the table's key, as the record forms ask for it
    const QSqlIndex key = db.connection().primaryIndex("PAIR");
    QCOMPARE(key.count(), 1);
    QCOMPARE(key.fieldName(0), QString("id"));

    // a broken unique key reaches the program as a duplicate, with the server's code
    QVERIFY(!db.exec("INSERT INTO pair (id, name) VALUES (?, ?)", {2, "again"}, &err));
    QVERIFY(db.lastErrorWasDuplicateKey());
    QVERIFY2(err.contains("duplicate key"), qPrintable(err));
    QSqlQuery raw(db.connection());
    QVERIFY(raw.prepare("INSERT INTO pair (id) VALUES (?)"));
    raw.addBindValue(3);
    QVERIFY(!raw.exec());
    QCOMPARE(raw.lastError().nativeErrorCode(), QString("23505"));
    QCOMPARE(raw.lastError().type(), QSqlError::StatementError);
    QVERIFY(raw.lastError().databaseText().contains("pair_pkey"));
    // another failure is not a duplicate
    QVERIFY(!db.exec("INSERT INTO pair (id, name) VALUES (?, ?)", {"x", "y"}, &err));
    QVERIFY(!db.lastErrorWasDuplicateKey());

    // a dead link is found in seconds: libpq's keepalives and TCP timeout on the connection
    const auto* driver = qobject_cast<const PgDriver*>(db.connection().driver());
    QVERIFY(driver);
    const QList<QPair<const char*, QString>> options{
        {"keepalives", "1"},       {"keepalives_idle", "5"},      {"keepalives_interval", "2"},
        {"keepalives_count", "3"}, {"tcp_user_timeout", "10000"}, {"connect_timeout", "10"}};
    for (const auto& [keyword, value] : options)
        QCOMPARE(driver->connectionOption(keyword), value);

    // who the server sees, and that no statement was prepared by name on the way
    QCOMPARE(db.scalar("SELECT current_setting('application_name')").toString(),
             QString("freightdesk"));
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM pg_prepared_statements WHERE name <> ?", {""}).toInt(),
             0);
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM pg_prepared_statements").toInt(), 0);
}

// The sessions' settings are the database's own, so that they hold through a connection
// pooler too; a database without them gets them for the session from the first statement.
void TestPostgres::sessionSettingsComeFromTheDatabase() {
    const QList<QPair<QString, QString>> shown{{"lock_timeout", "5s"},
                                               {"statement_timeout", "2min"},
                                               {"idle_in_transaction_session_timeout", "4s"},
                                               {"jit", "off"}};
    auto check = [&shown](Database& db, const QString& source) {
        for (const auto& [name, value] : shown) {
            QSqlQuery q = db.select(
                "SELECT current_setting(name), source FROM pg_settings WHERE name = ?", {name});
            QVERIFY2(q.next(), qPrintable(name));
            QCOMPARE(q.value(0).toString(), value);
            QCOMPARE(q.value(1).toString(), source);
        }
    };
    // as --init sets a database up
    {
        freight::test::ServerPeople people(m_server.get());
        check(people.admin(), "database");
        people.addPerson(QStringLiteral("zhang"), Role::Entry,
                         freight::test::ServerPeople::kBeijing);
        QString why;
        std::unique_ptr<Database> clerk =
            people.logIn(QStringLiteral("zhang"), freight::test::ServerPeople::kPassword, &why);
        QVERIFY2(clerk, qPrintable(why));
        check(*clerk, "database");
    }
    // as the tests' server makes its databases
    check(*m_db, "database");
    // one made without them
    QVERIFY(m_db->exec("CREATE DATABASE fd_bare ENCODING 'UTF8' TEMPLATE template0"));
    DatabaseSettings bare = m_db->settings();
    bare.name = "fd_bare";
    Database db(bare);
    QVERIFY2(db.open(), qPrintable(db.lastError()));
    check(db, "session");
}

QTEST_GUILESS_MAIN(TestPostgres)
#include "tst_postgres.moc"
