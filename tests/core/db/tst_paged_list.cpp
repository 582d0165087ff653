#include <QSqlQuery>
#include <QtTest>

#include "core/db/database.h"
#include "core/db/paged_list.h"
#include "core/db/transaction.h"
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

} // namespace

class TestPagedList : public QObject {
    Q_OBJECT
private slots:
    void pagesGiveTheRowsOfAFullRead_data();
    void pagesGiveTheRowsOfAFullRead();
    void emptyListKnowsItsColumns();
    void reloadAfterASaveKeepsWhatWasRead();
    void aPageThatFailsIsSaid();
};

void TestPagedList::pagesGiveTheRowsOfAFullRead_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QVariantList>("binds");
    QTest::addColumn<bool>("nameFirst");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<bool>("nullable");
    QTest::newRow("by key") << "" << QVariantList{} << false << false << false;
    QTest::newRow("by key, newest first") << "" << QVariantList{} << false << true << false;
    QTest::newRow("by name then key, descending") << " WHERE Area_name IS NOT NULL" << QVariantList{} << true << true
                                                  << false;
    QTest::newRow("by name then key, filtered") << " WHERE Area_name <> ? AND Area_id > ?" << QVariantList{"区3", 10}
                                                << true << false << false;
    // the rows without a name come last in both directions, on both engines
    QTest::newRow("by name with empty names") << "" << QVariantList{} << true << false << true;
    QTest::newRow("by name with empty names, descending") << "" << QVariantList{} << true << true << true;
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
        const QStringList unnamed = plainRead(t.db(), sql + " WHERE Area_name IS NULL ORDER BY " + by.last(), binds);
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
    QVERIFY(!m.open(t.db(), "SELECT * FROM no_such_table", {}, {{QStringLiteral("x"), false}}, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(m.rowCount(), 0);
    // a key is a column's name, never a piece of SQL
    error.clear();
    QVERIFY(!m.open(t.db(), "SELECT * FROM Area", {}, {{QStringLiteral("Area_id; DROP TABLE Area"), false}}, &error));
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
    QVERIFY(t.db().exec("INSERT INTO Area (Area_id, Area_name) VALUES (500, ?)", {QStringLiteral("新区")}));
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
