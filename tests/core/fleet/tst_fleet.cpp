/*
 * Tests for vehicle and driver records. The checks on a truck or driver return the first field
 * that fails, with its message. Truck and driver ids are proposed from the database, and inserting
 * moves a record to the next free id when its id is already taken. Deleting a truck removes its
 * drivers but leaves its move orders. Each check test starts from a record that passes, sets one
 * field through a map from the row's field name to that member, and compares the Check it gets
 * back. Truck checks seed the demo data first, because a duplicate plate is looked up in the
 * database.
 */
#include <QtTest>

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/fleet/fleet.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;

// This lets fleet::Field serve as a QTest column type and be read with QFETCH.
Q_DECLARE_METATYPE(fleet::Field)

namespace {
// A truck that passes every check, shown by the rows expecting Field::None. A failing row can
// therefore only come from the one field it changes.
fleet::Truck goodTruck() {
    fleet::Truck t;
    t.id = 9;
    t.no = QStringLiteral("津C55555");
    t.form = QStringLiteral("厢式货车");
    t.length = QStringLiteral("9.6");
    t.width = QStringLiteral("2.3");
    t.weight = QStringLiteral("10");
    t.fbzk = QStringLiteral("全封");
    t.xingshi = QStringLiteral("120105012345");
    return t;
}
// A driver that passes checkDriver. The card and licence numbers are both 18 digits.
fleet::Driver goodDriver() {
    fleet::Driver d;
    d.id = 9;
    d.truckId = 1;
    d.name = QStringLiteral("赵师傅");
    d.sfz = QStringLiteral("110105197803124517");
    d.jsz = QStringLiteral("110105197803124517");
    d.phone = QStringLiteral("13800001111");
    return d;
}
} // namespace

class TestFleet : public QObject {
    Q_OBJECT
private slots:
    void truckChecks_data();
    void truckChecks();
    void driverChecks_data();
    void driverChecks();
    void proposedIds();
    void deletingTruckTakesDriversKeepsBills();
};

void TestFleet::truckChecks_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("adding");
    QTest::addColumn<fleet::Field>("failed");
    QTest::addColumn<QString>("message");
    QTest::newRow("number empty") << "no"
                                  << "" << true << fleet::Field::TruckNo << "车牌号码不能为空！";
    // The demo data already holds this plate. Adding refuses it, while editing with the same value
    // passes.
    QTest::newRow("number stored, adding")
        << "no"
        << "京A12345" << true << fleet::Field::TruckNo << "库中已有此车辆信息！";
    QTest::newRow("number stored, editing") << "no"
                                            << "京A12345" << false << fleet::Field::None << "";
    QTest::newRow("type empty") << "form"
                                << "" << true << fleet::Field::Form << "车型不能为空！";
    QTest::newRow("length empty") << "length"
                                  << "" << true << fleet::Field::Length << "车长不能为空！";
    // Three integer digits already exceed what a length accepts.
    QTest::newRow("length too long")
        << "length"
        << "123.5" << true << fleet::Field::Length << "输入的数字整数位超长!";
    // A comma counts as an illegal character in a width, even though the key filter lets it
    // through while typing.
    QTest::newRow("width bad") << "width"
                               << "2,3" << true << fleet::Field::Width << "输入的数字有非法字符!";
    QTest::newRow("load empty") << "weight"
                                << "" << true << fleet::Field::Weight << "载重量不能为空！";
    QTest::newRow("licence empty") << "xingshi"
                                   << "" << true << fleet::Field::Xingshi << "行驶证号码不能为空！";
    // all digits when adding, telephone characters when editing
    QTest::newRow("licence dash, adding")
        << "xingshi"
        << "1201-05" << true << fleet::Field::Xingshi << "输入的数字有非法字符!";
    QTest::newRow("licence dash, editing") << "xingshi"
                                           << "1201-05" << false << fleet::Field::None << "";
    QTest::newRow("closure empty") << "fbzk"
                                   << "" << true << fleet::Field::Fbzk << "请选择封闭状况！";
    QTest::newRow("closure typed freely") << "fbzk"
                                          << "帆布" << true << fleet::Field::None << "";
}

void TestFleet::truckChecks() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, adding);
    QFETCH(fleet::Field, failed);
    QFETCH(QString, message);
    TestDatabase t(false);
    demo::seed(t.db());
    fleet::Truck truck = goodTruck();
    // The map lets a row name the member it blanks or changes.
    QHash<QString, QString*> f{{"no", &truck.no},         {"form", &truck.form},
                               {"length", &truck.length}, {"width", &truck.width},
                               {"weight", &truck.weight}, {"xingshi", &truck.xingshi},
                               {"fbzk", &truck.fbzk}};
    *f[field] = value;
    const fleet::Check c = fleet::checkTruck(t.db(), truck, adding);
    QCOMPARE(c.field, failed);
    QCOMPARE(c.message, message);
}

void TestFleet::driverChecks_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<fleet::Field>("failed");
    QTest::addColumn<QString>("message");
    QTest::newRow("name empty") << "name"
                                << "" << fleet::Field::Name << "司机姓名不能为空！";
    QTest::newRow("card empty") << "sfz"
                                << "" << fleet::Field::Sfz << "身份证号码不能为空！";
    // The card must be all digits, so a final X is refused, and 19 digits exceed the allowed
    // length.
    QTest::newRow("card ending in X")
        << "sfz"
        << "11010519780312451X" << fleet::Field::Sfz << "输入的数字有非法字符!";
    QTest::newRow("card 19 digits")
        << "sfz"
        << "1101051978031245171" << fleet::Field::Sfz << "输入的数字整数位超长!";
    QTest::newRow("licence empty") << "jsz"
                                   << "" << fleet::Field::Jsz << "驾驶证号码不能为空！";
    QTest::newRow("phone empty") << "phone"
                                 << "" << fleet::Field::Phone << "联系电话不能为空！";
    // Leaving sex empty fails nothing.
    QTest::newRow("no sex, no address") << "sex"
                                        << "" << fleet::Field::None << "";
}

void TestFleet::driverChecks() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(fleet::Field, failed);
    QFETCH(QString, message);
    fleet::Driver d = goodDriver();
    QHash<QString, QString*> f{
        {"name", &d.name}, {"sfz", &d.sfz}, {"jsz", &d.jsz}, {"phone", &d.phone}, {"sex", &d.sex}};
    *f[field] = value;
    const fleet::Check c = fleet::checkDriver(d);
    QCOMPARE(c.field, failed);
    QCOMPARE(c.message, message);
}

void TestFleet::proposedIds() {
    TestDatabase t(false);
    // On an empty database both proposals start at 1.
    QCOMPARE(fleet::nextTruckId(t.db()), 1);
    QCOMPARE(fleet::nextDriverId(t.db()), 1);
    demo::seed(t.db());
    QCOMPARE(fleet::nextTruckId(t.db()), 5);
    QCOMPARE(fleet::nextDriverId(t.db()), 6); // counted over all vehicles

    // the number shown is a proposal: another clerk's vehicle stored first, ours takes the next
    Database other(t.db().settings());
    fleet::Truck theirs = goodTruck(), ours = goodTruck();
    // Both trucks carry id 5. The insert through t.db() finds 5 taken and gives ours 6.
    ours.id = theirs.id = fleet::nextTruckId(t.db());
    QVERIFY(fleet::insertTruck(other, test::adminSession(), theirs));
    QString err;
    QVERIFY2(fleet::insertTruck(t.db(), t.session(), ours, &err), qPrintable(err));
    QCOMPARE(theirs.id, 5);
    QCOMPARE(ours.id, 6);
    fleet::Driver driver = goodDriver();
    QVERIFY(fleet::insertDriver(t.db(), t.session(), driver));
    // The id 9 from goodDriver is not kept: the insert gives the driver 6, the id proposed after
    // seeding.
    QCOMPARE(driver.id, 6);

    // a key taken between finding it and writing the row (units side by side on a server): the
    // unit is run again with the next key, and the failed try leaves nothing behind
    int tries = 0;
    // On the first try the unit inserts key k and then inserts k again, which fails. The rollback
    // must remove the "试" row of that try before the next key is tried. The second try inserts
    // once and succeeds, so there are 2 tries, one row under the key and no "重" row.
    const std::optional<qint64> key = insertUnderNextKey(
        t.db(), "Area", "Area_id",
        [&](qint64 k, QString* e) {
            ++tries;
            if (!t.db().exec("INSERT INTO Area (Area_id, Area_name) VALUES (?, ?)", {k, "试"}, e))
                return false;
            return tries > 1 ||
                   t.db().exec("INSERT INTO Area (Area_id, Area_name) VALUES (?, ?)", {k, "重"}, e);
        },
        &err);
    QVERIFY2(key, qPrintable(err));
    QCOMPARE(tries, 2);
    QCOMPARE(t.count("Area", "Area_id = ?", {*key}), 1);
    QCOMPARE(t.count("Area", "Area_name = '重'"), 0);
}

void TestFleet::deletingTruckTakesDriversKeepsBills() {
    TestDatabase t(false);
    demo::seed(t.db());
    // A finished move order naming a stored plate, so the test can show that deleting the truck
    // keeps bills.
    QVERIFY(t.db().exec(
        "INSERT INTO Move_order (Move_ID, truck_no, status) VALUES (1, '京A12345', '已完成')"));
    QVERIFY(fleet::deleteTruck(t.db(), t.session(), 1));
    QCOMPARE(t.count("truck_info", "truck_id = 1"), 0);
    QCOMPARE(t.count("Driv_infor", "truck_id = 1"), 0);
    // The three drivers of other trucks stay.
    QCOMPARE(t.count("Driv_infor"), 3); // other vehicles keep theirs
    QCOMPARE(t.count("Move_order", "truck_no = '京A12345'"), 1);
}

QTEST_GUILESS_MAIN(TestFleet)
#include "tst_fleet.moc"
