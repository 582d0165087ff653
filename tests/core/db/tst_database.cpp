/*
 * Exercises the database layer through the TestDatabase helper, or through a Database opened on a
 * temporary path. The tests cover schema and bhzt counter creation on a new file, table and field
 * names in any case, date storage and day-start range comparisons, binding of awkward text, and
 * reopening after close. They also cover error text on failure, Transaction units nested inside an
 * already open transaction, settings defaults and overrides, and the embedded write-ahead log
 * beside a partly read list. Each test builds its own database or temporary folder, so no test
 * depends on another's writes.
 */
#include <QFile>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include "core/db/database.h"
#include "core/db/schema.h"
#include "core/db/status.h"
#include "core/db/transaction.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;

class TestDatabaseLayer : public QObject {
    Q_OBJECT
private slots:
    void newDatabaseHasSchemaAndCounters();
    void namesReachTablesInAnyCase();
    void dateRangeComparisons_data();
    void dateRangeComparisons();
    void datesRoundTrip();
    void valuesAreStoredAsTyped_data();
    void valuesAreStoredAsTyped();
    void closedConnectionReopensOnUse();
    void existingDatabaseIsNeverAltered();
    void unopenableDatabaseNamesFileAndReason();
    void failedStatementReportsError();
    void transactionRollsBackWhenNotCommitted();
    void nestedUnitUndoesOnlyItsOwnWrites();
    void beginUnlessOpenJoinsOpenTransaction();
    void closeRollsBackOpenTransaction();
    void settingsDefaultsAndOverrides();
    void logKeptSmallBesideAnOpenList();
    void logLeftByTheLastRunEmptiedAtOpen();
};

void TestDatabaseLayer::newDatabaseHasSchemaAndCounters() {
    // With false the helper leaves the tables empty (stage has 0 rows at the end of this test),
    // while the default form used by the other tests holds one stage row.
    TestDatabase t(false);
    QStringList names = t.db().tableNames();
    for (QString& n : names)
        n = n.toLower();
    for (const TableDef& table : schema::tables()) {
        QVERIFY2(names.contains(table.name.toLower()), qPrintable(table.name));
        // every field is there, under its own name
        QSqlQuery q = t.db().select(QStringLiteral("SELECT * FROM %1 WHERE 1=2").arg(table.name));
        QVERIFY(q.isActive());
        const QSqlRecord rec = q.record();
        for (const FieldDef& f : table.fields)
            QVERIFY2(rec.indexOf(f.name) >= 0, qPrintable(table.name + "." + f.name));
    }
    // Every bhzt counter must start at 1, and the set of names must equal
    // schema::bhztCounterTables; both sides are sorted, so the order the schema lists them in does
    // not matter.
    QSqlQuery q =
        t.db().select(QStringLiteral("SELECT table_name, table_num FROM bhzt ORDER BY table_name"));
    QStringList counters;
    while (q.next()) {
        counters << q.value(0).toString();
        QCOMPARE(q.value(1).toInt(), 1);
    }
    QStringList expected = schema::bhztCounterTables();
    expected.sort();
    QCOMPARE(counters, expected);
    // ADMIN_AUTO_NUM_TABLE starts empty because its rows are only created when a counter is first
    // used.
    QCOMPARE(t.count("ADMIN_AUTO_NUM_TABLE"), 0);
    QCOMPARE(t.count("stage"), 0);
}

void TestDatabaseLayer::namesReachTablesInAnyCase() {
    TestDatabase t;
    Database& db = t.db();
    // The insert uses all-lowercase names and the reads below use mixed and upper case; all three
    // must reach the same table and column.
    QVERIFY(db.exec("insert into move_order (move_id, move_no, status) values (?, ?, ?)",
                    {7, "NO.7", status::NotDeparted}));
    QCOMPARE(db.scalar("SELECT Move_NO FROM Move_order WHERE Move_ID = ?", {7}).toString(),
             QString("NO.7"));
    QCOMPARE(db.scalar("select MOVE_NO from MOVE_ORDER where MOVE_ID = ?", {7}).toString(),
             QString("NO.7"));

    QVERIFY(
        db.exec("INSERT INTO Driv_infor (sj_id, sj_name, truck_id) VALUES (1, ?, 3)", {"马春生"}));
    QCOMPARE(db.scalar("select sj_name from driv_infor where TRUCK_ID = 3").toString(),
             QString("马春生"));

    // a record's fields are found without regard to case as well
    QSqlQuery q = db.select("select * from move_order");
    QVERIFY(q.next());
    // The record returned by the select resolves a field name in either case.
    QCOMPARE(q.record().value("move_no").toString(), QString("NO.7"));
    QCOMPARE(q.record().value("Move_NO").toString(), QString("NO.7"));
}

// Lists select from a day A on and up to a day B, B compared as the start of that day:
// a note made on B after midnight falls outside a range that ends on B.
void TestDatabaseLayer::dateRangeComparisons_data() {
    QTest::addColumn<QDateTime>("stored");
    QTest::addColumn<bool>("fromA");
    QTest::addColumn<bool>("uptoB");
    const QDate a(2026, 3, 10), b(2026, 3, 20);
    QTest::newRow("day before A, late")
        << QDateTime(a.addDays(-1), QTime(23, 59, 59)) << false << true;
    QTest::newRow("A at midnight") << QDateTime(a, QTime(0, 0)) << true << true;
    QTest::newRow("A in the afternoon") << QDateTime(a, QTime(15, 30, 5)) << true << true;
    QTest::newRow("B at midnight") << QDateTime(b, QTime(0, 0)) << true << true;
    // One second past midnight on B is later than dayStart(b), so Is_date <= dayStart(b) fails,
    // while Is_date >= dayStart(a) still holds.
    QTest::newRow("B after midnight") << QDateTime(b, QTime(0, 0, 1)) << true << false;
    QTest::newRow("B in the morning") << QDateTime(b, QTime(9, 0)) << true << false;
    QTest::newRow("after B") << QDateTime(b.addDays(1), QTime(0, 0)) << true << false;
}

void TestDatabaseLayer::dateRangeComparisons() {
    QFETCH(QDateTime, stored);
    QFETCH(bool, fromA);
    QFETCH(bool, uptoB);
    TestDatabase t;
    Database& db = t.db();
    const QDate a(2026, 3, 10), b(2026, 3, 20);
    // The stored time goes through db.dateValue so that it is written in the same form as the
    // dayStart values it is compared against.
    QVERIFY(db.exec("INSERT INTO O_Trans_order (Otrans_id, Is_date, status) VALUES (1, ?, ?)",
                    {db.dateValue(stored), status::Unprocessed}));
    QCOMPARE(t.count("O_Trans_order", "Is_date >= ?", {db.dayStart(a)}), fromA ? 1 : 0);
    QCOMPARE(t.count("O_Trans_order", "Is_date <= ?", {db.dayStart(b)}), uptoB ? 1 : 0);
    // BETWEEN must match exactly when both one-sided comparisons above match.
    QCOMPARE(t.count("O_Trans_order", "Is_date BETWEEN ? AND ?", {db.dayStart(a), db.dayStart(b)}),
             fromA && uptoB ? 1 : 0);
}

void TestDatabaseLayer::datesRoundTrip() {
    TestDatabase t;
    Database& db = t.db();
    const QDateTime dt(QDate(2026, 12, 1), QTime(8, 5, 9, 450)); // milliseconds are not kept
    // An invalid QDateTime passed through dateValue is stored as NULL, and dateFrom turns that
    // NULL back into an invalid QDateTime.
    QVERIFY(db.exec("INSERT INTO Move_order (Move_ID, Add_date, Start_date) VALUES (1, ?, ?)",
                    {db.dateValue(dt), db.dateValue(QDateTime())}));
    QSqlQuery q = db.select("SELECT Add_date, Start_date FROM Move_order");
    QVERIFY(q.next());
    QCOMPARE(Dialect::dateFrom(q.value(0)), QDateTime(QDate(2026, 12, 1), QTime(8, 5, 9)));
    QVERIFY(q.value(1).isNull());
    QVERIFY(!Dialect::dateFrom(q.value(1)).isValid());
    // text written by Qt's own binding of a QDateTime (with a T) reads back the same
    QCOMPARE(Dialect::dateFrom(QStringLiteral("2026-12-01T08:05:09.000")),
             QDateTime(QDate(2026, 12, 1), QTime(8, 5, 9)));
    // Text that holds only a date reads back as midnight of that day.
    QCOMPARE(Dialect::dateFrom(QStringLiteral("2026-12-01")),
             QDateTime(QDate(2026, 12, 1), QTime(0, 0)));
}

void TestDatabaseLayer::valuesAreStoredAsTyped_data() {
    QTest::addColumn<QString>("value");
    // Each value would break a statement built by pasting text in; bound as a parameter, it must
    // be stored and matched unchanged.
    QTest::newRow("single quote") << QStringLiteral("O'Brien");
    QTest::newRow("quote and semicolon") << QStringLiteral("x'); DELETE FROM stage; --");
    // The match below uses = and not LIKE, so % and _ are compared as plain characters.
    QTest::newRow("wildcards") << QStringLiteral("100%_done");
    QTest::newRow("chinese with quote") << QStringLiteral("张'三");
    QTest::newRow("backslash") << QStringLiteral("C:\\货运\\");
}

void TestDatabaseLayer::valuesAreStoredAsTyped() {
    QFETCH(QString, value);
    TestDatabase t;
    Database& db = t.db();
    QVERIFY(db.exec("INSERT INTO O_Trans_order (Otrans_id, Send_name) VALUES (5, ?)", {value}));
    QCOMPARE(db.scalar("SELECT Send_name FROM O_Trans_order WHERE Otrans_id = 5").toString(),
             value);
    QCOMPARE(t.count("O_Trans_order", "Send_name = ?", {value}), 1);
    // stage still holds the helper's one row, so the DELETE inside the quote-and-semicolon value
    // stayed part of the stored text.
    QCOMPARE(t.count("stage"), 1);
}

void TestDatabaseLayer::closedConnectionReopensOnUse() {
    TestDatabase t;
    Database& db = t.db();
    db.close();
    QVERIFY(!db.isOpen());
    // Counting on a closed connection opens it again, as the next check shows; exec after a second
    // close does the same.
    QCOMPARE(t.count("stage"), 1);
    QVERIFY(db.isOpen());
    db.close();
    QVERIFY(db.exec("UPDATE stage SET Man = ?", {"李四"}));
    QCOMPARE(db.scalar("SELECT Man FROM stage").toString(), QString("李四"));
}

// The first open creates the full schema; the second open, on the same file after a table is
// dropped and a counter row deleted, must not put either back.
void TestDatabaseLayer::existingDatabaseIsNeverAltered() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Data.db");
    {
        DatabaseSettings s;
        s.path = path;
        Database first(s);
        QVERIFY(first.open());
        QVERIFY(first.exec("DROP TABLE rb_field"));
        QVERIFY(first.exec("DELETE FROM bhzt WHERE table_name = 'Move_ticket'"));
    }
    DatabaseSettings s;
    s.path = path;
    Database again(s);
    QVERIFY(again.open());
    QVERIFY(!again.tableNames().contains("rb_field"));
    // Four counters less the one deleted gives 3.
    QCOMPARE(again.scalar("SELECT COUNT(*) FROM bhzt").toInt(), 3);
}

void TestDatabaseLayer::unopenableDatabaseNamesFileAndReason() {
    QTemporaryDir dir;
    // a plain file where the folder of the database should be
    QFile blocker(dir.filePath("Data"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // and a file that is not a database at all
    QFile junk(dir.filePath("junk.db"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    for (const QString& path : {dir.filePath("Data/Data.db"), dir.filePath("junk.db")}) {
        DatabaseSettings s;
        s.path = path;
        Database db(s);
        QVERIFY(!db.open());
        QVERIFY2(db.lastError().contains(QDir::toNativeSeparators(path)),
                 qPrintable(db.lastError()));
        // The error must be longer than the path plus 8 characters, so it holds a reason and not
        // just the file name.
        QVERIFY(db.lastError().size() >
                QDir::toNativeSeparators(path).size() + 8); // carries a reason
        QString err;
        // Statements on a database that failed to open also fail and fill err.
        QVERIFY(!db.exec("SELECT 1", {}, &err));
        QVERIFY(!err.isEmpty());
    }
}

void TestDatabaseLayer::failedStatementReportsError() {
    TestDatabase t;
    QString err;
    // The error text names the missing table.
    QVERIFY(!t.db().exec("INSERT INTO no_such_table VALUES (1)", {}, &err));
    QVERIFY(err.contains("no_such_table"));
    // A select naming an unknown column gives an inactive query and still fills err.
    QVERIFY(!t.db().select("SELECT nothing FROM stage", {}, &err).isActive());
    QVERIFY(!err.isEmpty());
}

void TestDatabaseLayer::transactionRollsBackWhenNotCommitted() {
    TestDatabase t;
    {
        Transaction tx(t.db());
        // ownsTransaction is true here because no transaction was open when the unit began.
        QVERIFY(tx.isActive() && tx.ownsTransaction());
        QVERIFY(t.db().inTransaction());
        QVERIFY(t.db().exec("UPDATE bhzt SET table_num = table_num + 1"));
    }
    // Leaving the scope without commit rolls the unit back, so all four counters are still 1.
    QVERIFY(!t.db().inTransaction());
    QCOMPARE(t.count("bhzt", "table_num = 1"), 4);
    {
        Transaction tx(t.db());
        QVERIFY(t.db().exec("UPDATE bhzt SET table_num = 9 WHERE table_name = 'Move_order'"));
        QVERIFY(tx.commit());
    }
    QCOMPARE(t.count("bhzt", "table_num = 9"), 1);
}

void TestDatabaseLayer::nestedUnitUndoesOnlyItsOwnWrites() {
    TestDatabase t;
    Database& db = t.db();
    // The outer transaction stays open across both units below; each unit joins it without owning
    // it.
    QVERIFY(db.begin()); // a window's pending entry
    QVERIFY(db.exec("UPDATE bhzt SET table_num = 2 WHERE table_name = 'O_Trans_order'"));
    {
        Transaction unit(db);
        QVERIFY(unit.isActive());
        QVERIFY(!unit.ownsTransaction());
        QVERIFY(db.exec("UPDATE bhzt SET table_num = 5 WHERE table_name = 'O_Trans_detail'"));
    } // failed unit: undone
    QVERIFY(db.inTransaction());
    {
        Transaction unit(db);
        QVERIFY(db.exec("UPDATE bhzt SET table_num = 7 WHERE table_name = 'Move_order'"));
        // A joined unit's commit keeps its write but leaves the transaction open for its owner to
        // end.
        QVERIFY(unit.commit());
    }
    QVERIFY(db.inTransaction()); // still the window's to end
    QCOMPARE(t.count("bhzt", "table_name = 'O_Trans_detail' AND table_num = 1"), 1);
    QCOMPARE(t.count("bhzt", "table_name = 'Move_order' AND table_num = 7"), 1);
    // The owner's rollback undoes everything since begin, the committed unit's write included, so
    // all four counters are 1 again.
    QVERIFY(db.rollback());
    QCOMPARE(t.count("bhzt", "table_num = 1"), 4);
}

void TestDatabaseLayer::beginUnlessOpenJoinsOpenTransaction() {
    TestDatabase t;
    Database& db = t.db();
    QSignalSpy spy(&db, &Database::transactionChanged);
    bool began = false;
    // began is set true only when this call opened the transaction; the second call joins the open
    // one and sets it false.
    QVERIFY(db.beginUnlessOpen(&began));
    QVERIFY(began);
    QVERIFY(db.beginUnlessOpen(&began));
    QVERIFY(!began);
    QVERIFY(!db.begin()); // at most one at a time
    QVERIFY(db.commit());
    QVERIFY(!db.inTransaction());
    // Two signals: one when the transaction opened and one at commit; the joining call and the
    // refused begin emit none.
    QCOMPARE(spy.count(), 2);
}

void TestDatabaseLayer::closeRollsBackOpenTransaction() {
    TestDatabase t;
    Database& db = t.db();
    QVERIFY(db.begin());
    QVERIFY(db.exec("DELETE FROM stage"));
    // Closing with a transaction open rolls it back, so the deleted stage row is there again.
    db.close();
    QVERIFY(!db.inTransaction());
    QCOMPARE(t.count("stage"), 1);
}

void TestDatabaseLayer::settingsDefaultsAndOverrides() {
    QTemporaryDir dir;
    AppSettings s(dir.path());
    DatabaseSettings d = s.database();
    // Defaults: the SQLite driver, Data/Data.db under the given folder, the built-in password and
    // user id "1".
    QCOMPARE(d.driver, QString("QSQLITE"));
    QCOMPARE(d.path, QDir(dir.path()).filePath("Data/Data.db"));
    QCOMPARE(d.password, AppSettings::defaultDatabasePassword());
    QCOMPARE(s.userId(), QString("1"));

    s.setValue("Database/Driver", "qpsql");
    s.setValue("Database/Host", "db.example");
    s.setValue("Database/Password", "secret");
    s.setValue("System/UserID", "7");
    d = s.database();
    // The driver name is read back in upper case whatever case the settings file holds.
    QCOMPARE(d.driver, QString("QPSQL"));
    QCOMPARE(d.host, QString("db.example"));
    QCOMPARE(d.password, QString("secret"));
    QCOMPARE(s.userId(), QString("7"));

    // a server without a password in the settings leaves it to libpq's password file
    s.setValue("Database/Password", "");
    // The key is removed from the ini file itself as well, and the settings read afterwards give
    // an empty password.
    QSettings(s.iniPath(), QSettings::IniFormat).remove("Database/Password");
    s.setValue("Database/SslMode", "require");
    s.setValue("Database/PasswordFile", "~/freight/pgpass");
    d = s.database();
    QVERIFY(d.password.isEmpty());
    // A leading ~ in the password file path is expanded to the home folder.
    QCOMPARE(d.passwordFile, QDir::homePath() + "/freight/pgpass");
    {
        Database db(d);
        const QString options =
            QSqlDatabase::database(db.connectionName(), false).connectOptions(); // not opened
        QVERIFY2(options.contains("sslmode='require'") &&
                     options.contains("passfile='" + d.passwordFile + "'"),
                 qPrintable(options));
    }
    // the built-in password is refused for a server, before any connection is tried
    d.password = AppSettings::defaultDatabasePassword();
    Database refused(d);
    // open fails on the built-in password for a server, and the error points to a .pgpass file.
    QVERIFY(!refused.open());
    QVERIFY2(refused.lastError().contains("默认密码") && refused.lastError().contains(".pgpass"),
             qPrintable(refused.lastError()));
}

namespace {
// Size of the SQLite write-ahead log beside the database file; QFileInfo reports 0 when that file
// is missing or empty.
qint64 logSize(Database& db) {
    return QFileInfo(db.settings().path + "-wal").size();
}
} // namespace

// A list that has not read all its rows keeps the engine from emptying its log. The log is
// emptied once it passes its limit after a commit, and when the program has been idle a
// while; the list keeps its rows and reads on.
void TestDatabaseLayer::logKeptSmallBesideAnOpenList() {
    if (test::onServer())
        QSKIP("the log is the embedded file's");
    TestDatabase t;
    Database& db = t.db();
    {
        Transaction unit(db);
        // One unit writes 1000 rows so the list below has far more rows than it reads at first.
        for (int i = 1; i <= 1000; ++i)
            QVERIFY(db.exec("INSERT INTO Area (Area_id, Area_name) VALUES (?, ?)",
                            {i, QStringLiteral("区域%1").arg(i)}));
        QVERIFY(unit.commit());
    }
    QSqlQueryModel list;
    list.setQuery(
        db.select("SELECT Area_id, Area_name FROM Area ORDER BY Area_id", {}, nullptr, false));
    db.watchList(&list);
    // Fetching stops once 400 or more rows are read, leaving the query unfinished so it holds an
    // open read on the file.
    while (list.rowCount() < 400 && list.canFetchMore())
        list.fetchMore(); // scrolled down a little
    QVERIFY(list.canFetchMore());
    const int rows = list.rowCount();
    // A short idle delay lets the QTRY_COMPARE below see the idle emptying within its wait.
    db.setLogIdleDelay(200);

    qint64 largest = 0;
    // 300 commits, each adding a 2000-character row; the largest log seen must stay under 1 MiB
    // plus 64 KiB, so it is emptied during the loop despite the open list.
    for (int n = 0; n < 300; ++n) {
        Transaction unit(db);
        QVERIFY(db.exec("INSERT INTO Area (Area_id, Area_name) VALUES (?, ?)",
                        {5000 + n, QString(2000, QLatin1Char('x'))}));
        QVERIFY(unit.commit());
        largest = qMax(largest, logSize(db));
    }
    QVERIFY2(largest < 1024 * 1024 + 64 * 1024, qPrintable(QString::number(largest)));
    // the list kept its rows and where it was, and reads on
    QCOMPARE(list.rowCount(), rows);
    // Rows are ordered by Area_id and row i-1 holds id i, so the last fetched row carries the name
    // built for id rows.
    QCOMPARE(list.index(rows - 1, 1).data().toString(), QStringLiteral("区域%1").arg(rows));
    QVERIFY(logSize(db) > 0);
    // QTRY_COMPARE runs the event loop while it polls, which lets the idle emptying happen.
    QTRY_COMPARE(logSize(db), 0); // idle
    QCOMPARE(list.rowCount(), rows);
    QCOMPARE(list.index(rows - 1, 0).data().toInt(), rows);
    // Reading on continues at the next id, rows + 1, so the list kept its place.
    list.fetchMore();
    QVERIFY(list.rowCount() > rows);
    QCOMPARE(list.index(rows, 0).data().toInt(), rows + 1);
}

// A log the last run could not empty (a full disk, a crash) is written into the file when
// the database opens, not carried on into the next day's work.
void TestDatabaseLayer::logLeftByTheLastRunEmptiedAtOpen() {
    if (test::onServer())
        QSKIP("the log is the embedded file's");
    QTemporaryDir dir;
    DatabaseSettings s;
    s.path = dir.filePath("Data.db");
    {
        Database first(s);
        QVERIFY(first.open());
        QVERIFY(first.exec("INSERT INTO Area (Area_id, Area_name) VALUES (1, ?)",
                           {QString(3000, QLatin1Char('a'))}));
        QVERIFY(logSize(first) > 0);
        // the program ends without the engine's own emptying, as a killed one does
        for (const char* end : {"", "-wal", "-shm"})
            QVERIFY(QFile::copy(s.path + end, s.path + end + ".kept"));
    }
    for (const char* end : {"", "-wal", "-shm"}) {
        // The live file is removed first because QFile::rename does not replace an existing file.
        QFile::remove(s.path + end);
        QVERIFY(QFile::rename(s.path + end + ".kept", s.path + end));
    }
    QVERIFY(QFileInfo(s.path + "-wal").size() > 0);
    Database again(s);
    QVERIFY(again.open());
    // Opening empties the log into the database; the 3000-character row that was only in the log
    // is still readable.
    QCOMPARE(logSize(again), 0);
    QCOMPARE(again.scalar("SELECT LENGTH(Area_name) FROM Area WHERE Area_id = 1").toInt(), 3000);
}

QTEST_GUILESS_MAIN(TestDatabaseLayer)
#include "tst_database.moc"
