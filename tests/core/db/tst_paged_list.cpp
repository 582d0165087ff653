#include <QSqlQuery>
#include <QtTest>
#include <sqlite3.h>

#include "core/db/database.h"
#include "core/db/paged_list.h"
#include "core/db/schema.h"
#include "core/db/status.h"
#include "core/db/transaction.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;

namespace {

// 100 areas whose names repeat in runs, so that an order by name needs the key to break ties
// and the runs cross the page boundaries; every ninth has no name.
void addAreas(Database& db) {
    Transaction unit(db);
    for (int i = 1; i <= 100; ++i)
        QVERIFY(db.exec("INSERT INTO Area (Area_id, Area_name) VALUES (?, ?)",
                        {i, i % 9 ? QVariant(QStringLiteral("区%1").arg(i % 9)) : QVariant()}));
    QVERIFY(unit.commit());
}

QStringList ids(QAbstractItemModel* m, int column = 0) {
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, column).data().toString();
    return out;
}

QStringList plainRead(Database& db, const QString& sql, const QVariantList& binds) {
    QStringList out;
    QSqlQuery q = db.select(sql, binds);
    while (q.next())
        out << q.value(0).toString();
    return out;
}

void readAll(PagedListModel& m) {
    while (m.canFetchMore())
        m.fetchMore();
}

// The areas of the fixture in the order of the keys, as one plain statement reads them: the
// rows without a name after the named ones, in either direction.
QStringList areasInOrder(Database& db, const QList<OrderKey>& order) {
    QStringList by;
    for (const OrderKey& k : order) {
        if (k.nullable)
            by << QStringLiteral("CASE WHEN %1 IS NULL THEN 1 ELSE 0 END").arg(k.column);
        by << k.column + (k.descending ? " DESC" : "");
    }
    return plainRead(db, "SELECT * FROM Area ORDER BY " + by.join(", "), {});
}

// The steps SQLite's engine takes to run a statement to its end, on its own connection to
// the file: a page that seeks to its first row takes about as many as it reads rows.
qint64 vmSteps(const QString& path, const PageStatement& s) {
    sqlite3* db = nullptr;
    qint64 steps = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = s.sql.toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
            for (int i = 0; i < s.binds.size(); ++i) {
                const QVariant& v = s.binds.at(i);
                if (v.isNull())
                    sqlite3_bind_null(st, i + 1);
                else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                    sqlite3_bind_int64(st, i + 1, v.toLongLong());
                else if (v.typeId() == QMetaType::Double)
                    sqlite3_bind_double(st, i + 1, v.toDouble());
                else
                    sqlite3_bind_text(st, i + 1, v.toString().toUtf8().constData(), -1,
                                      SQLITE_TRANSIENT);
            }
            while (sqlite3_step(st) == SQLITE_ROW) {
            }
            steps = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return steps;
}

QStringList rowsAt(PagedListModel& m, const QList<int>& rows) {
    QStringList out;
    for (int r : rows)
        out << m.record(r).value(0).toString();
    return out;
}

} // namespace

class TestPagedList : public QObject {
    Q_OBJECT
private slots:
    void pagesGiveTheRowsOfAFullRead_data();
    void pagesGiveTheRowsOfAFullRead();
    void emptyListKnowsItsColumns();
    void reloadAfterASaveKeepsWhatWasRead();
    void aPageThatFailsIsSaid();
    void goingToTheEndReadsTheLastPageOnly_data();
    void goingToTheEndReadsTheLastPageOnly();
    void aListChangedAfterGoingToItsEndIsPlacedAgain();
    void everyListsPagesWalkAnIndex_data();
    void everyListsPagesWalkAnIndex();
};

void TestPagedList::pagesGiveTheRowsOfAFullRead_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QVariantList>("binds");
    QTest::addColumn<bool>("nameFirst");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<bool>("nullable");
    QTest::newRow("by key") << "" << QVariantList{} << false << false << false;
    QTest::newRow("by key, newest first") << "" << QVariantList{} << false << true << false;
    QTest::newRow("by name then key, descending")
        << " WHERE Area_name IS NOT NULL" << QVariantList{} << true << true << false;
    QTest::newRow("by name then key, filtered")
        << " WHERE Area_name <> ? AND Area_id > ?" << QVariantList{"区3", 10} << true << false
        << false;
    // the rows without a name come last in both directions, on both engines
    QTest::newRow("by name with empty names") << "" << QVariantList{} << true << false << true;
    QTest::newRow("by name with empty names, descending")
        << "" << QVariantList{} << true << true << true;
}

void TestPagedList::pagesGiveTheRowsOfAFullRead() {
    QFETCH(QString, where);
    QFETCH(QVariantList, binds);
    QFETCH(bool, nameFirst);
    QFETCH(bool, descending);
    QFETCH(bool, nullable);
    TestDatabase t;
    addAreas(t.db());
    QList<OrderKey> order;
    if (nameFirst)
        order << OrderKey{QStringLiteral("Area_name"), descending, nullable};
    order << OrderKey{QStringLiteral("Area_id"), descending};
    QStringList by;
    for (const OrderKey& k : order)
        by << k.column + (k.descending ? " DESC" : "");
    const QString sql = QStringLiteral("SELECT * FROM Area") + where;
    QStringList expected = plainRead(t.db(), sql + " ORDER BY " + by.join(", "), binds);
    if (nullable) { // the unnamed, in key order, after the named
        const QStringList unnamed =
            plainRead(t.db(), sql + " WHERE Area_name IS NULL ORDER BY " + by.last(), binds);
        QCOMPARE(unnamed.size(), 11);
        for (const QString& id : unnamed)
            expected.removeOne(id);
        expected += unnamed;
    }
    QVERIFY(expected.size() > 20);

    PagedListModel m;
    m.setPageSize(7);
    QVERIFY(m.open(t.db(), sql, binds, order));
    QCOMPARE(m.rowCount(), 7); // one page to open, no more
    QCOMPARE(m.pagesRead(), 1);
    QVERIFY(m.canFetchMore());
    readAll(m);
    QCOMPARE(ids(&m), expected);
    QVERIFY(!t.db().inTransaction());
}

void TestPagedList::emptyListKnowsItsColumns() {
    TestDatabase t;
    PagedListModel m;
    QVERIFY(m.open(t.db(), "SELECT * FROM O_Trans_order WHERE Otrans_id < ?", {0},
                   {{QStringLiteral("Otrans_id"), true}}));
    QCOMPARE(m.rowCount(), 0);
    QVERIFY(!m.canFetchMore());
    QVERIFY(m.record().indexOf("Rece_addr") >= 0);
    QVERIFY(m.columnCount() > 20);
    QString error;
    QVERIFY(
        !m.open(t.db(), "SELECT * FROM no_such_table", {}, {{QStringLiteral("x"), false}}, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(m.rowCount(), 0);
    // a key is a column's name, never a piece of SQL
    error.clear();
    QVERIFY(!m.open(t.db(), "SELECT * FROM Area", {},
                    {{QStringLiteral("Area_id; DROP TABLE Area"), false}}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(t.db().select("SELECT COUNT(*) FROM Area").next());
}

void TestPagedList::reloadAfterASaveKeepsWhatWasRead() {
    TestDatabase t;
    addAreas(t.db());
    PagedListModel m;
    m.setPageSize(10);
    QVERIFY(m.open(t.db(), "SELECT * FROM Area", {}, {{QStringLiteral("Area_id"), true}}));
    m.fetchMore();
    m.fetchMore();
    QCOMPARE(m.rowCount(), 30);
    m.setHeaderData(1, Qt::Horizontal, QStringLiteral("区域名称"));
    QVERIFY(t.db().exec("INSERT INTO Area (Area_id, Area_name) VALUES (500, ?)",
                        {QStringLiteral("新区")}));
    QVERIFY(m.reload());
    QVERIFY(m.rowCount() >= 30);
    QCOMPARE(m.index(0, 0).data().toInt(), 500); // the new one, first as the order says
    QCOMPARE(m.index(29, 0).data().toInt(), 72);
    QCOMPARE(m.headerData(1, Qt::Horizontal).toString(), QString("区域名称")); // titles stay
}

QTEST_GUILESS_MAIN(TestPagedList)
#include "tst_paged_list.moc"

void TestPagedList::aPageThatFailsIsSaid() {
    TestDatabase t;
    addAreas(t.db());
    PagedListModel m;
    m.setPageSize(30);
    QSignalSpy failed(&m, &PagedListModel::pageFailed);
    QVERIFY(m.open(t.db(), "SELECT Area_id, Area_name FROM Area", {}, {{"Area_id", false}}));
    QCOMPARE(m.rowCount(), 30);
    // the table goes away under the list: the next page cannot be read
    QVERIFY(t.db().exec("ALTER TABLE Area RENAME TO Area_gone"));
    QVERIFY(m.canFetchMore());
    m.fetchMore();
    QCOMPARE(failed.count(), 1);
    QVERIFY2(!failed.first().first().toString().isEmpty(), "the reason comes with it");
    // said once, not on every scroll
    QVERIFY(!m.canFetchMore());
    QCOMPARE(m.rowCount(), 30);
}

void TestPagedList::goingToTheEndReadsTheLastPageOnly_data() {
    QTest::addColumn<QList<OrderKey>>("order");
    QTest::addColumn<QString>("how"); // how the rows are then looked at
    const QList<OrderKey> byKey{{"Area_id", false}};
    const QList<OrderKey> newestFirst{{"Area_id", true}};
    const QList<OrderKey> byName{{"Area_name", false, true}, {"Area_id", false}};
    const QList<OrderKey> byNameDown{{"Area_name", true, true}, {"Area_id", true}};
    // the key turns against the name: no row value holds both
    const QList<OrderKey> turning{{"Area_name", true, true}, {"Area_id", false}};
    for (const QString how : {"up from the end", "down from the start", "jumping about"}) {
        QTest::addRow("by key, %s", qPrintable(how)) << byKey << how;
        QTest::addRow("newest first, %s", qPrintable(how)) << newestFirst << how;
        QTest::addRow("by name with empty names, %s", qPrintable(how)) << byName << how;
        QTest::addRow("by name descending, %s", qPrintable(how)) << byNameDown << how;
        QTest::addRow("by name down and key up, %s", qPrintable(how)) << turning << how;
    }
}

void TestPagedList::goingToTheEndReadsTheLastPageOnly() {
    QFETCH(QList<OrderKey>, order);
    QFETCH(QString, how);
    TestDatabase t;
    addAreas(t.db());
    const QStringList expected = areasInOrder(t.db(), order);
    QCOMPARE(expected.size(), 100);

    PagedListModel m;
    m.setPageSize(7);
    QVERIFY(m.open(t.db(), "SELECT * FROM Area", {}, order));
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QVERIFY(m.readEnd());
    // the whole length, with only the first and the last page read
    QCOMPARE(m.rowCount(), 100);
    QCOMPARE(m.pagesRead(), 2);
    QVERIFY(!m.canFetchMore());
    QVERIFY(m.lengthKnown());
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 7);
    QCOMPARE(inserted.first().at(2).toInt(), 99);
    QCOMPARE(rowsAt(m, {93, 94, 95, 96, 97, 98, 99}), expected.mid(93));
    QCOMPARE(m.pagesRead(), 2);

    QList<int> rows;
    if (how == "up from the end") {
        for (int r = 99; r >= 0; --r)
            rows << r;
    } else if (how == "down from the start") {
        for (int r = 0; r < 100; ++r)
            rows << r;
    } else { // the middle first (read at its place), then around it and out to both runs
        rows << 50 << 49 << 57 << 30 << 70 << 12 << 88 << 51 << 20;
        for (int r = 0; r < 100; r += 3)
            rows << r;
        for (int r = 99; r >= 0; r -= 2)
            rows << r;
        for (int r = 0; r < 100; ++r)
            rows << r;
    }
    QStringList want;
    for (int r : rows)
        want << expected.at(r);
    QCOMPARE(rowsAt(m, rows), want);
    QCOMPARE(m.rowCount(), 100); // the length stays: no row shown twice, none left out
    QVERIFY(m.pagesRead() <= 2 + 100 / 7 + 4);
    QVERIFY(!t.db().inTransaction());
}

void TestPagedList::aListChangedAfterGoingToItsEndIsPlacedAgain() {
    TestDatabase t;
    addAreas(t.db());
    const QList<OrderKey> order{{"Area_name", false, true}, {"Area_id", false}};
    PagedListModel m;
    m.setPageSize(7);
    QVERIFY(m.open(t.db(), "SELECT * FROM Area", {}, order));
    QVERIFY(m.readEnd());
    QCOMPARE(m.rowCount(), 100);
    // another clerk takes rows out of the middle and adds others, unseen by the list
    QVERIFY(t.db().exec("DELETE FROM Area WHERE Area_id BETWEEN ? AND ?", {40, 52}));
    QVERIFY(t.db().exec("INSERT INTO Area (Area_id, Area_name) VALUES (?, ?), (?, ?)",
                        {300, "区5", 301, QVariant()}));
    const QStringList expected = areasInOrder(t.db(), order);
    QCOMPARE(expected.size(), 89);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    for (int r = 0; r < m.rowCount(); ++r)
        m.record(r); // reading up to the seam finds the change
    QTRY_COMPARE(reset.count(), 1);
    QCOMPARE(m.rowCount(), 89);
    QList<int> all;
    for (int r = 88; r >= 0; --r)
        all << r;
    QStringList want;
    for (int r : all)
        want << expected.at(r);
    QCOMPARE(rowsAt(m, all), want);
}

void TestPagedList::everyListsPagesWalkAnIndex_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("binds");
    QTest::addColumn<QList<OrderKey>>("order");
    // the list's own conditions bound its first key on the side its next page continues to
    // (SQLite then seeks by theirs: see rowsAfter)
    QTest::addColumn<bool>("boundAhead");
    const QVariant since = QDateTime(QDate(2024, 3, 1), QTime(0, 0));
    // 托运单录入 and 托运单处理: a status's notes from a day on, of a place, newest first
    for (const QString& place : {QString(), QStringLiteral("上海")}) {
        const QString suffix = place.isEmpty() ? "" : ", one place";
        for (const QString& st : {status::Unprocessed, status::Processed}) {
            QTest::addRow("notes %s%s", qPrintable(st), qPrintable(suffix))
                << "O_Trans_order" << QString() << QVariantList{st, place} << QList<OrderKey>{}
                << false;
        }
        // 发车 and 到达: bills of a status from a day on, newest first
        QTest::addRow("bills%s", qPrintable(suffix))
            << "Move_order" << QString() << QVariantList{status::NotDeparted, place}
            << QList<OrderKey>{} << false;
    }
    // 作业票浏览: tickets of a status (and a place) in number order
    const QList<OrderKey> byTicket{{"ticket_id", false}};
    QTest::newRow("tickets of a status") << "P_Task_ticket"
                                         << "SELECT * FROM P_Task_ticket WHERE status = ?"
                                         << QVariantList{status::Unprocessed} << byTicket << false;
    QTest::newRow("tickets of a status and place")
        << "P_Task_ticket"
        << "SELECT * FROM P_Task_ticket WHERE status = ? AND Rece_addr = ?"
        << QVariantList{status::Unprocessed, "上海"} << byTicket << false;
    QTest::newRow("tickets of a place and status")
        << "P_Task_ticket"
        << "SELECT * FROM P_Task_ticket WHERE Rece_addr = ? AND status = ?"
        << QVariantList{"上海", status::Unprocessed} << byTicket << false;
    // 车辆管理: a vehicle's bills, newest first
    QTest::newRow("bills of a vehicle")
        << "Move_order"
        << "SELECT * FROM Move_order WHERE truck_no = ?" << QVariantList{"沪A10001"}
        << QList<OrderKey>{{"Move_ID", true}} << false;
    // 操作日志: the log of some days, newest first (and a person's; a document's trail is a
    // handful of rows, sorted as they are found by the document's key)
    const QString log =
        "SELECT log_id, log_time, user_name, station, window_name, table_name, record_key, action, "
        "changes FROM audit_log WHERE log_time >= ? AND log_time < ?";
    const QVariantList days{since, QDateTime(QDate(2024, 4, 1), QTime(0, 0))};
    const QList<OrderKey> newestLog{{"log_time", true}, {"log_id", true}};
    QTest::newRow("change log") << "audit_log" << log << days << newestLog << true;
    QTest::newRow("change log of a person") << "audit_log" << log + " AND user_name = ?"
                                            << days + QVariantList{"张三"} << newestLog << true;
    // the record forms: every table with a key of its own, in the order of its key
    for (const TableDef& def : schema::tables())
        if (!def.primaryKey.isEmpty())
            QTest::addRow("record form of %s", qPrintable(def.name))
                << def.name << "select * from " + def.name << QVariantList{}
                << QList<OrderKey>{{def.primaryKey, false}} << false;
}

void TestPagedList::everyListsPagesWalkAnIndex() {
    QFETCH(QString, table);
    QFETCH(QString, sql);
    QFETCH(QVariantList, binds);
    QFETCH(QList<OrderKey>, order);
    QFETCH(bool, boundAhead);
    TestDatabase t;
    Database& db = t.db();
    // 600 rows in the big tables, a dozen in the others: each list has pages to continue after,
    // and far enough in for a page that walks from the list's own start to show
    {
        Transaction unit(db);
        const QDateTime day(QDate(2024, 3, 5), QTime(9, 0));
        QVariantList days{600};
        for (int d = 0; d < 5; ++d)
            days << db.dateValue(day.addDays(d));
        const QString rows =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) ";
        // (the server takes a value in a CASE for text unless told)
        const QString day5 = test::onServer() ? "CAST(? AS TIMESTAMP)" : "?";
        const QString when = QStringLiteral("CASE i % 5 WHEN 0 THEN %1 WHEN 1 THEN %1 WHEN 2 THEN "
                                            "%1 WHEN 3 THEN %1 ELSE %1 END")
                                 .arg(day5);
        const QString place = "CASE i % 2 WHEN 1 THEN '上海' ELSE '广州' END";
        const QString st = QStringLiteral("CASE i % 3 WHEN 0 THEN '%1' ELSE '%2' END")
                               .arg(status::Processed, status::Unprocessed);
        QString error;
        QVERIFY2(
            db.exec(
                rows +
                    "INSERT INTO O_Trans_order (Otrans_id, Is_date, Rece_addr, status) SELECT i, " +
                    when + ", " + place + ", " + st + " FROM n",
                days, &error),
            qPrintable(error));
        QVERIFY2(db.exec(rows +
                             "INSERT INTO P_Task_ticket (ticket_id, Otrans_id, Rece_addr, status) "
                             "SELECT i, i, " +
                             place + ", " + st + " FROM n",
                         {600}, &error),
                 qPrintable(error));
        QVERIFY2(db.exec(rows +
                             "INSERT INTO Move_order (Move_ID, Add_date, Rece_addr, truck_no, "
                             "status) SELECT i, " +
                             when + ", " + place +
                             QStringLiteral(", '沪A10001', '%1' FROM n").arg(status::NotDeparted),
                         days, &error),
                 qPrintable(error));
        QVERIFY2(db.exec(rows +
                             "INSERT INTO audit_log (log_id, log_time, user_name, record_key, "
                             "action) SELECT i, " +
                             when + ", '张三', '7', '修改' FROM n",
                         days, &error),
                 qPrintable(error));
        for (const TableDef& def : schema::tables())
            if (!def.primaryKey.isEmpty() && def.name != "O_Trans_order" &&
                def.name != "P_Task_ticket" && def.name != "Move_order" && def.name != "audit_log")
                for (int i = 101; i <= 112; ++i)
                    QVERIFY(db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)")
                                        .arg(def.name, def.primaryKey),
                                    {i}));
        QVERIFY(unit.commit());
    }
    if (sql.isEmpty()) { // a list core builds: from its filter, as the window asks for it
        const QString st = binds.at(0).toString(), place = binds.at(1).toString();
        if (table == "O_Trans_order") {
            const consignment::ListQuery q =
                consignment::noteList(db, st, QDate(2024, 3, 1), place);
            sql = q.rows, binds = q.binds, order = q.order;
        } else {
            const road::ListQuery q = road::billList(db, st, QDate(2024, 3, 1), place);
            sql = q.rows, binds = q.binds, order = q.order;
        }
    }
    if (test::onServer()) {
        // a few hundred rows are read and sorted faster whole than through any index: the
        // server is asked whether an index gives the order, as it would read a big table
        QVERIFY(db.exec("SET enable_seqscan = off"));
        QVERIFY(db.exec("SET enable_bitmapscan = off"));
        QVERIFY(db.exec("SET enable_sort = off"));
    }
    PagedListModel m;
    m.setPageSize(3);
    QVERIFY(m.open(db, sql, binds, order));
    QVERIFY2(m.canFetchMore(), "the fixture fills more than a page");
    // a page after the first; the last page (Ctrl+End); the page before the last row, and the
    // page before a row far in (read at its place), as scrolling up reads them
    const QList<PageStatement> next = m.nextPageStatements();
    const QList<PageStatement> last = m.lastPageStatements();
    QVERIFY(m.readEnd());
    QVERIFY(m.rowCount() > 2 * m.pageSize());
    const int middle = m.rowCount() / 2;
    QVERIFY(!m.record(middle).isEmpty());
    const QList<PageStatement> beforeLast = m.pageBeforeStatements(m.rowCount() - 1);
    const QList<PageStatement> beforeMiddle = m.pageBeforeStatements(middle);
    // and the next page of a list scrolled down to its middle
    PagedListModel down;
    down.setPageSize(3);
    QVERIFY(down.open(db, sql, binds, order));
    while (down.rowCount() < middle && down.canFetchMore())
        down.fetchMore();
    const QList<PageStatement> deep = down.nextPageStatements();
    QVERIFY(!next.isEmpty() && !last.isEmpty() && !beforeLast.isEmpty() &&
            !beforeMiddle.isEmpty() && !deep.isEmpty());
    for (const PageStatement& s : next + last + beforeLast + beforeMiddle + deep) {
        QString error;
        const QStringList plan = queryPlan(db, s, &error);
        QVERIFY2(!plan.isEmpty(), qPrintable(error));
        const QString said = s.sql + "\n  " + plan.join("\n  ");
        QVERIFY2(!planSorts(plan), qPrintable(said));
        if (test::onServer()) {
            static const QRegularExpression byIndex(
                "Index (Only )?Scan( Backward)? using \\w+ on (\\w+)");
            bool onTable = false;
            for (const QString& step : plan)
                onTable = onTable ||
                          byIndex.match(step).captured(3).compare(table, Qt::CaseInsensitive) == 0;
            QVERIFY2(onTable, qPrintable(said));
        }
        // and it reads what the list holds: a statement the engine can run
        QVERIFY2(t.db().select(s.sql, s.binds).isActive(), qPrintable(s.sql));
    }
    // A page far in starts where the last one ended: it is sought, not walked to from the
    // list's first row; nor are the rows that share the row's first key and come before it by
    // the row's own key (which can be many: a day's notes, a consignee's). On SQLite a list
    // whose own conditions bound its first key ahead of the page is sought from that bound:
    // there only the rows sharing the first key are checked.
    const qint64 lastPage = test::onServer() ? 0 : vmSteps(t.dbPath(), last.first());
    for (const QList<PageStatement>& page :
         {deep.mid(0, boundAhead && !test::onServer() ? 1 : deep.size()), beforeMiddle.mid(0, 1)}) {
        QString said;
        qint64 walked = 0;
        for (const PageStatement& s : page) {
            const QStringList plan = queryPlan(db, s);
            said += s.sql + "\n  " + plan.join("\n  ") + "\n";
            if (test::onServer()) {
                // the server seeks by a condition of the index scan
                const QString cond = plan.filter("Index Cond:").join(' ');
                QVERIFY2(
                    cond.contains("ROW(") ||
                        cond.contains(QRegularExpression(
                            QStringLiteral("\\b%1 [<>] ").arg(order.constLast().column.toLower()))),
                    qPrintable(said));
            } else {
                walked += vmSteps(t.dbPath(), s);
            }
        }
        if (!test::onServer())
            QVERIFY2(lastPage > 0 && walked < 3 * lastPage,
                     qPrintable(QStringLiteral("%1 steps against %2 for the last page:\n%3")
                                    .arg(walked)
                                    .arg(lastPage)
                                    .arg(said)));
    }
}
