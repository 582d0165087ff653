/*
 * Tests forms::RecordTable's checking, saving and removing of rows given as lists of Field, on a
 * fresh TestDatabase for each test. Sample builds its own table with one stored row; the later
 * tests use the seeded Area and stage tables. Each test drives check(), save(), remove() and
 * previewNumber(), then reads back the stored rows, the counter kept by GetAutoNum and the
 * audit_log rows. A refusal carries a message and the index of the refused field within the list
 * passed in, so the order of each field list is part of the expectations. A refused save is
 * expected to leave no row, no counter raise, no trail and no open transaction.
 */
#include <QtTest>

#include "core/db/captions.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/status.h"
#include "core/forms/record_table.h"
#include "core/masterdata/record_rules.h"
#include "support/test_database.h"

using namespace freight;
using forms::Field;
using forms::Source;
using freight::test::TestDatabase;

namespace {

// A table of its own with a key numbered by the record forms' counter, a required text, a
// number, a date and a memo; one row kept under key 5.
struct Sample {
    // Stores the one row's date through dateValue, so it is bound in the engine's own date form.
    // The constructor never touches the counter, which the tests then find at 1.
    Sample() {
        QVERIFY(t.db().exec("CREATE TABLE sample (rid INTEGER PRIMARY KEY, req VARCHAR(20), "
                            "Volume NUMERIC(12,2), Add_date TIMESTAMP, memo VARCHAR(50))"));
        QVERIFY(t.db().exec("INSERT INTO sample (rid, req, Volume, Add_date, memo) "
                            "VALUES (5, 'old', 1.25, ?, 'kept')",
                            {t.db().dateValue(QDateTime(QDate(2026, 1, 2), QTime(3, 4)))}));
    }
    // Reads from a plain select of the whole table. masterDetail turns on the stricter check seen
    // in the master/detail refusal row, where an empty edit is refused.
    forms::RecordTable table(bool masterDetail = false) {
        return forms::RecordTable(t.db(), "select * from sample", {}, masterDetail);
    }
    // Builds the five fields in a fixed order, so a refusal's field index points into it: 0 key, 1
    // req, 2 Volume, 3 Add_date, 4 memo. Only the key field carries shown, the previewed number.
    // When shown equals the typed key, the save takes the counter's number rather than keeping a
    // number of its own.
    static QList<Field> fields(const QString& rid, const QString& req, const QString& volume,
                               const QString& day, const QString& memo, const QString& shown = {}) {
        return {{"rid", "编号", Source::Edit, 10008888, rid, {}, shown},
                {"req", "必填", Source::Edit, 10000000, req, {}, {}},
                {"Volume", "体积", Source::Edit, 0, volume, {}, {}},
                {"Add_date", "日期", Source::Edit, 0, day, {}, {}},
                {"memo", "备注", Source::Memo, 0, memo, {}, {}}};
    }
    // Dereferences GetAutoNum's optional without a check, so the SAMPLE/RID counter row must
    // exist. On a fresh table it reads 1, the number previewNumber then offers.
    int counter() { return *GetAutoNum(t.db(), "SAMPLE", "RID"); }
    struct Trail {
        QString action, key, changes;
    };
    // Ordered by log_id, so index 0 is the oldest trail entry of that table.
    QList<Trail> trail(const QString& table) {
        QList<Trail> rows;
        QSqlQuery q = t.db().select("SELECT action, record_key, changes FROM audit_log WHERE "
                                    "table_name = ? ORDER BY log_id",
                                    {table});
        while (q.next())
            rows << Trail{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
        return rows;
    }
    // Goes through Dialect::dateFrom, so the stored value compares as a QDateTime whichever engine
    // stored it.
    QDateTime storedDate(int rid) {
        return Dialect::dateFrom(t.db().scalar("SELECT Add_date FROM sample WHERE rid = ?", {rid}));
    }
    TestDatabase t;
};

// The stations' fields as their window gives them.
QList<Field> stationFields(const QString& id, const QString& name, const QString& mark,
                           const QString& shown = {}) {
    // Field 0 is the key and field 6 the is_now combo; the refusal for unmarking the current
    // station is expected at index 6.
    QList<Field> f{{"Stage_id", "№:", Source::Edit, 10008888, id, {}, shown},
                   {"stage_name", "服务点名", Source::Edit, 10000000, name, {}, {}}};
    // The four remaining edit fields are filled with the station name followed by the column name,
    // so none of them is empty.
    for (const char* c : {"Area_id", "Addr", "Tel", "Man"})
        f << Field{c, c, Source::Edit, 10000000, name + c, {}, {}};
    f << Field{"is_now", "是否当前站点", Source::Combo, 0, mark, {}, {}};
    return f;
}

} // namespace

class TestRecordTable : public QObject {
    Q_OBJECT
private slots:
    void refusals_data();
    void refusals();
    void newRowsTakeNumbers_data();
    void newRowsTakeNumbers();
    void updateAndDelete();
    void unitThatDidNotBeginWritesNothing();
    void namesTellRowsApart();
    void exactlyOneCurrentStation();
};

// Each row changes one input from a valid set and gives the field index and message expected. The
// last row is the valid set itself, expecting field -1 and an empty message.
void TestRecordTable::refusals_data() {
    QTest::addColumn<QString>("rid");
    QTest::addColumn<QString>("req");
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<bool>("masterDetail");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("message");
    // A text of blanks alone is refused as empty.
    QTest::newRow("required field empty") << "1"
                                          << "  "
                                          << "2.5"
                                          << "2026-03-04"
                                          << "memo" << false << 1 << "必填不能为空";
    QTest::newRow("letters in a number") << "1"
                                         << "甲"
                                         << "12kg"
                                         << "2026-03-04"
                                         << "memo" << false << 2 << "体积只能填写数字";
    // The text is a well-formed date, but February has no 30th, so it is still refused.
    QTest::newRow("a date that is none") << "1"
                                         << "甲"
                                         << "2.5"
                                         << "2026-02-30"
                                         << "memo" << false << 3 << "日期只能填写日期";
    QTest::newRow("memo empty") << "1"
                                << "甲"
                                << "2.5"
                                << "2026-03-04"
                                << " " << false << 4 << "备注不能为空";
    // Key 5 is the row the Sample constructor stored, so it is refused as a duplicate at index 0.
    QTest::newRow("key already used") << "5"
                                      << "甲"
                                      << "2.5"
                                      << "2026-03-04"
                                      << "memo" << false << 0 << "编号不能重复";
    // With masterDetail set, an empty Volume is refused at index 2 with a not-empty message of its
    // own.
    QTest::newRow("master/detail: every edit filled")
        << "1"
        << "甲"
        << ""
        << "2026-03-04"
        << "memo" << true << 2 << "体积字段值不能为空";
    QTest::newRow("everything right") << "1"
                                      << "甲"
                                      << "2.5"
                                      << "2026-03-04"
                                      << "memo" << false << -1 << "";
}

void TestRecordTable::refusals() {
    QFETCH(QString, rid);
    QFETCH(QString, req);
    QFETCH(QString, volume);
    QFETCH(QString, day);
    QFETCH(QString, memo);
    QFETCH(bool, masterDetail);
    QFETCH(int, field);
    QFETCH(QString, message);
    Sample s;
    // the number and date columns are known by their names on either engine
    QCOMPARE(columnKind("Volume", QMetaType()), ColumnKind::Float);
    QCOMPARE(columnKind("Add_date", QMetaType()), ColumnKind::DateTime);
    forms::RecordTable table = s.table(masterDetail);
    const QList<Field> typed = Sample::fields(rid, req, volume, day, memo);
    // The second argument is the key of the row being edited; empty means a new row.
    const forms::Refusal checked = table.check(typed, {});
    QCOMPARE(checked.message, message);
    QCOMPARE(checked.field, field);
    // the save refuses the same without being asked to check, and writes nothing
    forms::Refusal refused;
    QString error;
    forms::Saved saved;
    // The refused pointer lets save report the same Refusal that check gave, without a separate
    // call.
    const bool ok = table.save(s.t.session(), typed, {}, &saved, &error, nullptr, &refused);
    QCOMPARE(ok, message.isEmpty());
    QCOMPARE(refused.message, message);
    QCOMPARE(refused.field, field);
    if (!ok) {
        QCOMPARE(error, message);
        // On a refusal the table still holds only the constructor's row, the counter stays at 1
        // and no trail row appears, so nothing of the refused save is kept.
        QCOMPARE(s.t.count("sample"), 1);
        QCOMPARE(s.counter(), 1);
        QVERIFY(s.trail("sample").isEmpty());
    } else {
        // A good save adds exactly one row and one trail row.
        QCOMPARE(s.t.count("sample"), 2);
        QCOMPARE(s.trail("sample").size(), 1);
    }
    // Neither path may leave the connection inside a transaction.
    QVERIFY(!s.t.db().inTransaction());
}

// Traced from a counter at 1. Left as shown, the save stores 1 and takes it, leaving the counter
// at 2. If 1 was already taken elsewhere (counter 2), the save stores 2 and takes that, leaving 3.
// A typed 7 is stored as is and records no taken number, yet the counter still rises to 2.
void TestRecordTable::newRowsTakeNumbers_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("takenMeanwhile"); // another clerk saved with the shown number
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("numberTaken");
    QTest::newRow("left as shown") << "1" << false << 1 << true;
    QTest::newRow("shown number taken meanwhile") << "1" << true << 2 << true;
    QTest::newRow("a number of its own") << "7" << false << 7 << false;
}

void TestRecordTable::newRowsTakeNumbers() {
    QFETCH(QString, typed);
    QFETCH(bool, takenMeanwhile);
    QFETCH(int, stored);
    QFETCH(bool, numberTaken);
    Sample s;
    forms::RecordTable table = s.table();
    // Only reads the counter.
    const std::optional<int> shown = table.previewNumber("rid");
    QCOMPARE(shown, std::optional<int>(1));
    QCOMPARE(s.counter(), 1); // showing takes nothing
    if (takenMeanwhile)
        QCOMPARE(TakeAutoNum(s.t.db(), "SAMPLE", "RID"), std::optional<int>(1));
    forms::Saved saved;
    QString error;
    // shown stays the previewed 1 in every case, so in the third case the typed 7 differs from it.
    QVERIFY2(table.save(s.t.session(),
                        Sample::fields(typed, "甲", "2.5", "2026-03-04 10:11:12", "备注一",
                                       QString::number(*shown)),
                        {}, &saved, &error),
             qPrintable(error));
    QCOMPARE(saved.key.toInt(), stored);
    // saved.numbers holds a field's number only when the save took it from the counter, hence -1
    // for a key of its own.
    QCOMPARE(saved.numbers.value("rid", -1), numberTaken ? stored : -1);
    QCOMPARE(s.counter(), takenMeanwhile ? 3 : 2); // every save through the key edit raises it
    // each value stored in its column, typed
    QSqlQuery q = s.t.db().select("SELECT req, Volume, memo FROM sample WHERE rid = ?", {stored});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("甲"));
    QCOMPARE(q.value(1).toDouble(), 2.5);
    QCOMPARE(q.value(2).toString(), QString("备注一"));
    // A date text with a time of day is stored to the second.
    QCOMPARE(s.storedDate(stored), QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12)));
    const QList<Sample::Trail> trail = s.trail("sample");
    QCOMPARE(trail.size(), 1);
    QCOMPARE(trail[0].action, QString("新增"));
    QCOMPARE(trail[0].key, QString::number(stored));
    // For a new row the trail lists field names with their values, checked here by substring.
    QVERIFY2(trail[0].changes.contains("req: ") && trail[0].changes.contains("甲"),
             qPrintable(trail[0].changes));
}

void TestRecordTable::updateAndDelete() {
    Sample s;
    forms::RecordTable table = s.table();
    forms::Saved saved;
    QString error;
    // an edited row keeps its number; its changes are in the trail, old and new
    QVERIFY2(table.save(s.t.session(),
                        Sample::fields("5", "新", "3.75", "2026-05-06 07:08:09", "kept"), 5, &saved,
                        &error),
             qPrintable(error));
    // The edit wrote the new text and number to key 5 without adding a row.
    QCOMPARE(s.t.count("sample", "rid = 5 AND req = '新' AND Volume = 3.75"), 1);
    QCOMPARE(s.storedDate(5), QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)));
    // An update raises the counter too: from 1 before to 2 after, although key 5 was kept.
    QCOMPARE(s.counter(), 2);
    QList<Sample::Trail> trail = s.trail("sample");
    QCOMPARE(trail.size(), 1);
    QCOMPARE(trail[0].action, QString("修改"));
    QCOMPARE(trail[0].key, QString("5"));
    QVERIFY2(trail[0].changes.contains("req: old → 新"), qPrintable(trail[0].changes));
    // memo was typed unchanged, so only changed columns appear in the change text.
    QVERIFY2(!trail[0].changes.contains("memo"), qPrintable(trail[0].changes));
    // a row another clerk deleted is not written again, and leaves no trail
    QVERIFY(!table.save(s.t.session(), Sample::fields("9", "新", "1", "", "x"), 9, &saved, &error));
    QCOMPARE(error, QString("这条记录已被其他用户删除，修改没有保存。"));
    QCOMPARE(s.t.count("sample"), 1);
    QCOMPARE(s.counter(), 2); // the raise went back with the refused save
    // deleted with its row in the trail; a second delete finds nothing to delete
    QVERIFY2(table.remove(s.t.session(), 5, &error), qPrintable(error));
    QCOMPARE(s.t.count("sample"), 0);
    trail = s.trail("sample");
    QCOMPARE(trail.size(), 2);
    QCOMPARE(trail[1].action, QString("删除"));
    QCOMPARE(trail[1].key, QString("5"));
    // Removing a key that no longer exists fails and adds no second trail row.
    QVERIFY(!table.remove(s.t.session(), 5, &error));
    QCOMPARE(s.trail("sample").size(), 2);
    QVERIFY(!s.t.db().inTransaction());
}

void TestRecordTable::unitThatDidNotBeginWritesNothing() {
    // Only the embedded file has a write lock that another connection can hold, so on a server the
    // test is skipped.
    if (test::onServer())
        QSKIP("a server's BEGIN waits for no other clerk");
    Sample s;
    QCOMPARE(s.counter(), 1); // the counter's row is there before the lock is taken
    // another program holds the embedded file's write lock
    {
        // A second connection, under its own name, opens the same database file.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "record_table_other");
        other.setDatabaseName(s.t.dbPath());
        QVERIFY(other.open());
        QSqlQuery hold(other);
        // BEGIN IMMEDIATE takes the file's write lock at once, so writes on the test's connection
        // must wait.
        QVERIFY(hold.exec("BEGIN IMMEDIATE"));
        // A 50 ms busy timeout makes the blocked save give up quickly.
        QVERIFY(s.t.db().exec("PRAGMA busy_timeout = 50"));
        forms::RecordTable table = s.table();
        QString error;
        // Both the save and the remove after it fail while the lock is held, and the save's error
        // says why.
        QVERIFY(!table.save(s.t.session(),
                            Sample::fields("1", "甲", "2.5", "2026-03-04", "memo", "1"), {},
                            nullptr, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!table.remove(s.t.session(), 5, &error));
        // Ends the lock and closes the connection inside the block, before the QSqlDatabase
        // handles go out of scope.
        QVERIFY(hold.exec("ROLLBACK"));
        other.close();
    }
    // Qt warns when a connection is removed while a QSqlDatabase for it still exists, so this
    // comes after the closing brace.
    QSqlDatabase::removeDatabase("record_table_other");
    QCOMPARE(s.t.count("sample"), 1);
    // The counter is still 1: the failed save kept no raise.
    QCOMPARE(s.counter(), 1);
    QVERIFY(s.trail("sample").isEmpty());
    // once the lock is gone the same save goes through
    QString error;
    // A fresh RecordTable with the same fields now succeeds, so the fields themselves were
    // acceptable.
    QVERIFY2(s.table().save(s.t.session(),
                            Sample::fields("1", "甲", "2.5", "2026-03-04", "memo", "1"), {},
                            nullptr, &error),
             qPrintable(error));
    QCOMPARE(s.t.count("sample"), 2);
}

void TestRecordTable::namesTellRowsApart() {
    TestDatabase t;
    // Seeds two areas directly. Area names are expected to be unique among rows.
    QVERIFY(t.db().exec("INSERT INTO Area (Area_id, Area_name) VALUES (3, '华北'), (4, '华南')"));
    forms::RecordTable table(t.db(), "select * from Area");
    auto area = [](const QString& id, const QString& name) {
        return QList<Field>{{"Area_id", "区域编号", Source::Edit, 10008888, id, {}, {}},
                            {"Area_name", "区域名称", Source::Edit, 10000000, name, {}, {}}};
    };
    const QString taken = QStringLiteral("区域名称“华北”已经存在，不能重复。");
    // The typed name has blanks around it and still matches the stored name, so names are compared
    // trimmed. The refusal points at index 1, the name field.
    forms::Refusal refused = table.check(area("9", " 华北 "), {});
    QCOMPARE(refused.message, taken);
    QCOMPARE(refused.field, 1);
    // another row may not take it either; the row itself keeps its own
    QCOMPARE(table.check(area("4", "华北"), 4).message, taken);
    QVERIFY(table.check(area("3", "华北"), 3).ok());
    QString error;
    // save refuses the clash with the same message, and only one row holds that name.
    QVERIFY(!table.save(t.session(), area("4", "华北"), 4, nullptr, &error));
    QCOMPARE(error, taken);
    QCOMPARE(t.count("Area", "Area_name = '华北'"), 1);
}

void TestRecordTable::exactlyOneCurrentStation() {
    TestDatabase t; // station 1 is the current one
    forms::RecordTable table(t.db(), "select * from stage");
    const QString keepOne =
        QStringLiteral("必需有一个当前站点，所以要改变当前站点，可以修改其他站点为当前站点");
    // the counter starts past the station kept before it had one
    QVERIFY(records::numberPastStored(t.db(), "stage", "Stage_id"));
    // The previewed number is passed as both typed and shown, so the save takes it from the
    // counter.
    const QString shown = QString::number(*table.previewNumber("Stage_id"));
    forms::Saved saved;
    QString error;
    // a new station marked current takes over; the one that lost its mark has its trail row
    QVERIFY2(table.save(t.session(), stationFields(shown, "西安站", status::Yes, shown), {}, &saved,
                        &error),
             qPrintable(error));
    // The new station's key comes back in saved.key and must not be station 1.
    const int xian = saved.key.toInt();
    QVERIFY(xian != 1);
    QCOMPARE(t.count("stage", "is_now = ?", {status::Yes}), 1);
    QCOMPARE(t.count("stage", "Stage_id = ? AND is_now = ?", {xian, status::Yes}), 1);
    // Station 1 losing its mark is logged as an edit of key 1, with exactly that change text.
    QCOMPARE(t.count("audit_log",
                     "table_name = 'stage' AND record_key = '1' AND action = ? AND changes = ?",
                     {QString("修改"), QString("is_now: 是 → 否")}),
             1);
    // the only current station cannot lose its mark, whoever writes it
    forms::Refusal refused;
    // The new station is now the only current one. Saving it with status::No is refused at index
    // 6, the is_now combo, and its mark stays.
    QVERIFY(!table.save(t.session(), stationFields(QString::number(xian), "西安站", status::No),
                        xian, &saved, &error, nullptr, &refused));
    QCOMPARE(error, keepOne);
    QCOMPARE(refused.field, 6);
    QCOMPARE(t.count("stage", "Stage_id = ? AND is_now = ?", {xian, status::Yes}), 1);
    // nor be deleted
    QVERIFY(!table.remove(t.session(), xian, &error));
    QCOMPARE(error, QString("当前站点不能删除"));
    QCOMPARE(t.count("stage"), 2);
    // marking the first again unmarks the new one; then the new one may go
    QVERIFY2(table.save(t.session(), stationFields("1", "北京站", status::Yes), 1, &saved, &error),
             qPrintable(error));
    QCOMPARE(t.count("stage", "is_now = ?", {status::Yes}), 1);
    QCOMPARE(t.count("stage", "Stage_id = 1 AND is_now = ?", {status::Yes}), 1);
    QCOMPARE(t.count("audit_log", "table_name = 'stage' AND record_key = ? AND changes = ?",
                     {QString::number(xian), QString("is_now: 是 → 否")}),
             1);
    QVERIFY2(table.remove(t.session(), xian, &error), qPrintable(error));
    QCOMPARE(t.count("stage"), 1);
    // a station saved unmarked beside the current one moves nothing
    const QString next = QString::number(*table.previewNumber("Stage_id"));
    QVERIFY2(table.save(t.session(), stationFields(next, "兰州站", status::No, next), {}, &saved,
                        &error),
             qPrintable(error));
    // An unmarked save leaves station 1 as the single current one.
    QCOMPARE(t.count("stage", "is_now = ?", {status::Yes}), 1);
    QCOMPARE(t.count("stage", "Stage_id = 1 AND is_now = ?", {status::Yes}), 1);
}

QTEST_MAIN(TestRecordTable)
#include "tst_record_table.moc"
