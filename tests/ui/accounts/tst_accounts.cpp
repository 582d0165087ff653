#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQueryModel>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "core/accounts/accounts.h"
#include "core/auth/rights.h"
#include "core/db/audit.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/dialect.h"
#include "core/db/status.h"
#include "print/number_text.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/accounts/account_windows.h"
#include "ui/accounts/statistics_windows.h"
#include "ui/common/grid_footer.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

const QDate kDayB(2026, 3, 10);

// Bills and notes around one day B: on B before and after midnight, the day before, and
// inside the last fortnight.
struct Fixture {
    Fixture() : t(false) {
        demo::seed(t.db());
        test::copyProgramAssets(t.programDir());
        const auto at = [this](const QDate& d, int h) {
            return t.db().dateValue(QDateTime(d, QTime(h, 0)));
        };
        const QDate today = QDate::currentDate();
        // Move_ID, truck, driver, place, add_date, start_date, prepaid, unpaid, total, status
        const QList<QVariantList> bills = {
            {1, "京A12345", "马春生", "上海", at(kDayB.addDays(-1), 9), at(today.addDays(-3), 9),
             100, 200, 300, "已完成"},
            {2, "京A12345", "马春生", "上海", at(kDayB, 0), at(today.addDays(-2), 8), 10, 20, 30,
             "已起运"},
            {3, "京A12345", "马春生", "广州", at(kDayB, 15), at(today, 10), 1, 2, 3, "未起运"},
            {4, "京B67890", "郑国强", "广州", at(kDayB.addDays(-2), 9), at(today.addDays(-20), 9),
             5, 5, 10, "已完成"},
            {5, QVariant(), "无名", "成都", at(kDayB.addDays(-1), 9), QVariant(), QVariant(),
             QVariant(), QVariant(), "未起运"}};
        for (const QVariantList& b : bills)
            if (!t.db().exec("INSERT INTO Move_order (Move_ID, Move_NO, truck_no, sj_name, "
                             "Rece_addr, Add_date, Start_date, "
                             "Befor_fund, Result_fund, Tatl_fund, status) VALUES (?, 'NO.' || ?, "
                             "?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             {b[0], b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9]}))
                qFatal("fixture");
        t.db().exec("INSERT INTO Move_ticket (Move_ticket_ID, Move_ID, ticket_id) VALUES (1, 1, "
                    "3), (2, 1, 4)");
        t.db().exec("INSERT INTO p_ticket_goods (P_ID, ticket_id, T_goods_name, T_amount, "
                    "T_weight, Volume) VALUES "
                    "(1, 3, '方便面', 4, 10, 0.2), (2, 3, '茶叶', 2, 1.5, 0.1), (3, 4, '水泥', 9, "
                    "50, 0.5)");
        // Otrans_id, sender, place, is_date, prepaid, unpaid, total, status
        const QList<QVariantList> notes = {
            {1, "京华电子", "上海", at(today.addDays(-1), 9), 150, 50, 200, "未处理"},
            {2, "京华电子", "广州", at(today.addDays(-5), 9), 100, 0, 100, "已处理"},
            {3, "申达纺织", "上海", at(today.addDays(-30), 9), 60, 40, 100, "已到达"},
            {4, "申达纺织", "上海", at(today.addDays(-2), 9), 10, 10, 20, "已处理"}};
        for (const QVariantList& n : notes)
            if (!t.db().exec(
                    "INSERT INTO O_Trans_order (Otrans_id, Otrans_NO, Send_name, Rece_addr, "
                    "Is_date, Befor_fund, "
                    "Result_fund, Tatl_fund, status) VALUES (?, 'NO.' || ?, ?, ?, ?, ?, ?, ?, ?)",
                    {n[0], n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]}))
                qFatal("fixture");
        t.db().exec("INSERT INTO O_Trans_detail (ID, Otrans_id, T_goods_name, Bjje, T_amount, "
                    "T_weight, Volume) VALUES "
                    "(1, 1, '方便面', 240, 4, 10, 0.2), (2, 1, '茶叶', 360, 2, 1.2, 0.012)");
    }
    QMap<QString, QStringList> rows(const accounts::Query& q, const QStringList& fields) {
        QMap<QString, QStringList> m;
        QSqlQuery r = t.db().select(q.sql, q.binds);
        while (r.next()) {
            QStringList values;
            for (const QString& f : fields.mid(1))
                values << (r.value(f).isNull() ? QString() : r.value(f).toString());
            m.insert(r.value(fields[0]).toString(), values);
        }
        return m;
    }
    UiHarness ui;
    TestDatabase t;
};

// The text of a printed PDF; the extractor gives some CJK characters as compatibility forms.
QString pdfText(const QString& path) {
    QProcess p;
    p.start("pdftotext", {path, "-"});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

// The lines of a PDF's text laid out as on the page, each with its blanks run together, the
// extractor's forms of some characters (a radical for 车 and 马, 戶 for 户) read back as printed.
QStringList pdfLayoutLines(const QByteArray& extracted) {
    QString text = QString::fromUtf8(extracted).normalized(QString::NormalizationForm_KC);
    text.replace(QChar(0x2ECB), QChar(0x8F66))
        .replace(QChar(0x2EE2), QChar(0x9A6C))
        .replace(QChar(0x6236), QChar(0x6237));
    QStringList lines = text.split('\n');
    for (QString& l : lines)
        l = l.simplified();
    return lines;
}

QStringList column(QTableView* grid, const QString& title) {
    QStringList values;
    auto* m = grid->model();
    for (int col = 0; col < m->columnCount(); ++col)
        if (!grid->isColumnHidden(col) && m->headerData(col, Qt::Horizontal).toString() == title)
            for (int r = 0; r < m->rowCount(); ++r)
                values << m->index(r, col).data().toString();
    return values;
}

// Whether a cell editor is open in the grid (editors are children of its viewport).
bool editing(QTableView* grid) {
    for (QWidget* w :
         grid->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            return true;
    return false;
}

} // namespace

class TestAccounts : public QObject {
    Q_OBJECT
private slots:
    void vehicleAccountRangeAndText();
    void senderAccountByPlace();
    void statisticsFilters();
    void billCellsValidated();
    void billCellsKeepTheBillsRules();
    void billEditsNeedTheRightAndAnOpenBill_data();
    void billEditsNeedTheRightAndAnOpenBill();
    void accountWindowsTotalTheirList_data();
    void accountWindowsTotalTheirList();
    void rowTotalsToTheFen_data();
    void rowTotalsToTheFen();
    void totalsOfAListLongerThanOneRead_data();
    void totalsOfAListLongerThanOneRead();
    void clientWindowPrints();
    void accountPrintsSayWhatTheyAre_data();
    void accountPrintsSayWhatTheyAre();
    void statisticsPrintsSayWhatTheyAre();
    void noteStatisticsWindow();
    void billStatisticsWindow();
    void billListReadOnlyWithoutTheRight();
    void numbersReadAsNumbers_data();
    void numbersReadAsNumbers();
    void columnsWidenToTheirRows();
};

void TestAccounts::vehicleAccountRangeAndText() {
    Fixture f;
    // unfiltered: every group, an all-empty group with empty sums
    const auto all = f.rows(accounts::accountList(f.t.db(), accounts::Account::Vehicles),
                            {"sj_name", "truck_no", "Befor_fund", "Tatl_fund"});
    QCOMPARE(all.value("马春生"), (QStringList{"京A12345", "111", "333"}));
    QCOMPARE(all.value("无名"), (QStringList{"", "", ""}));
    // the range takes the whole of day B: bill 3 (B at 15:00) is in, as bill 2 (B at 0:00)
    const accounts::Range range{kDayB.addDays(-1), kDayB};
    auto r = f.rows(accounts::accountList(f.t.db(), accounts::Account::Vehicles, range, "A12"),
                    {"sj_name", "Befor_fund", "Tatl_fund"});
    QCOMPARE(r.value("马春生"), (QStringList{"111", "333"}));
    // and nothing of the day after it
    r = f.rows(accounts::accountList(f.t.db(), accounts::Account::Vehicles,
                                     accounts::Range{kDayB.addDays(-1), kDayB.addDays(-1)}, "A12"),
               {"sj_name", "Befor_fund", "Tatl_fund"});
    QCOMPARE(r.value("马春生"), (QStringList{"100", "300"}));
    QCOMPARE(r.size(), 1);
    // an empty text matches every vehicle with a number
    r = f.rows(accounts::accountList(f.t.db(), accounts::Account::Vehicles, range, ""),
               {"sj_name", "Tatl_fund"});
    QCOMPARE(r.keys(), QStringList{"马春生"});
    // typed wildcards are characters
    QVERIFY(f.rows(accounts::accountList(f.t.db(), accounts::Account::Vehicles, range, "_"),
                   {"sj_name"})
                .isEmpty());
}

void TestAccounts::senderAccountByPlace() {
    Fixture f;
    const QDate today = QDate::currentDate();
    const auto r =
        f.rows(accounts::accountList(f.t.db(), accounts::Account::Senders,
                                     accounts::Range{today.addDays(-10), today.addDays(1)}, "上"),
               {"Send_name", "Befor_fund", "Result_fund", "Tatl_fund"});
    QCOMPARE(r.value("京华电子"), (QStringList{"150", "50", "200"}));
    QCOMPARE(r.value("申达纺织"), (QStringList{"10", "10", "20"}));
    // the totals of that list, not of the table
    const accounts::Sums s = accounts::totals(
        f.t.db(),
        accounts::accountList(f.t.db(), accounts::Account::Senders,
                              accounts::Range{today.addDays(-10), today.addDays(1)}, "上"));
    QCOMPARE(s.total, QString("220"));
    QCOMPARE(s.prepaid, QString("160"));
    QCOMPARE(s.unpaid, QString("60"));
    // and an empty list has no totals
    const accounts::Sums none = accounts::totals(
        f.t.db(),
        accounts::accountList(f.t.db(), accounts::Account::Senders,
                              accounts::Range{today.addDays(-10), today.addDays(1)}, "拉萨"));
    QCOMPARE(none.total, QString());
    QCOMPARE(none.prepaid, QString());
}

void TestAccounts::statisticsFilters() {
    Fixture f;
    const QDate today = QDate::currentDate();
    const accounts::Range fortnight{today.addDays(-15), today};
    const auto ids = [&](accounts::Records r, const QString& st, const QString& place,
                         const accounts::Range& range) {
        QStringList l = f.rows(accounts::statisticsList(f.t.db(), r, st, place, range),
                               {r == accounts::Records::Notes ? "Otrans_id" : "Move_ID"})
                            .keys();
        l.sort();
        return l;
    };
    // notes of the fortnight in any status; the one from a month ago is out
    QCOMPARE(ids(accounts::Records::Notes, "全部", "全部", fortnight),
             (QStringList{"1", "2", "4"}));
    QCOMPARE(ids(accounts::Records::Notes, "已处理", "上海", fortnight), QStringList{"4"});
    // bill 3 left today: a range ending today holds it
    QCOMPARE(ids(accounts::Records::Bills, "全部", "全部", fortnight),
             (QStringList{"1", "2", "3"}));
    QCOMPARE(ids(accounts::Records::Bills, "全部", "全部", {today.addDays(-15), today.addDays(-1)}),
             (QStringList{"1", "2"}));
    const accounts::Footer foot = accounts::footer(
        f.t.db(),
        accounts::statisticsList(f.t.db(), accounts::Records::Notes, "全部", "全部", fortnight),
        {"Tatl_fund", "Befor_fund"});
    QCOMPARE(foot.count, 3);
    QCOMPARE(foot.sums, (QStringList{"320", "260"}));
}

void TestAccounts::billCellsValidated() {
    Fixture f;
    QString err;
    QVERIFY(accounts::setBillValue(f.t.db(), f.t.session(), 2, "Tatl_fund", "320.5"));
    QCOMPARE(f.t.db().scalar("SELECT Tatl_fund FROM Move_order WHERE Move_ID = 2").toDouble(),
             320.5);
    QVERIFY(!accounts::setBillValue(f.t.db(), f.t.session(), 2, "Tatl_fund", "三百", &err));
    QVERIFY(err.contains("三百"));
    QVERIFY(!accounts::setBillValue(f.t.db(), f.t.session(), 2, "status", "已完成",
                                    &err)); // not a shown column
    QVERIFY(!accounts::setBillValue(f.t.db(), f.t.session(), 2, "Start_date", "明天", &err));
    QVERIFY(accounts::setBillValue(f.t.db(), f.t.session(), 2, "Start_date", "2026-03-01"));
    QCOMPARE(
        Dialect::dateFrom(f.t.db().scalar("SELECT Start_date FROM Move_order WHERE Move_ID = 2")),
        QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    QVERIFY(accounts::setBillValue(f.t.db(), f.t.session(), 2, "truck_no", "京A'1"));
    QCOMPARE(f.t.count("Move_order", "truck_no = ?", {"京A'1"}), 1);
}

// Who may edit which bill from the statistics list, and what the trail keeps of it: the
// rows of the trail, the stored amount and the reason, per role and bill.
void TestAccounts::billEditsNeedTheRightAndAnOpenBill_data() {
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("bill");
    QTest::addColumn<QString>("refusal"); // empty: stored
    QTest::newRow("财务 on a bill that left") << int(Role::Finance) << 2 << "";
    QTest::newRow("管理员 on a bill not yet left") << int(Role::Admin) << 3 << "";
    QTest::newRow("财务 on a completed bill") << int(Role::Finance) << 1 << "运输单 NO.1 已完成";
    QTest::newRow("只读") << int(Role::ReadOnly) << 2 << "没有账务统计的权限";
    QTest::newRow("调度员") << int(Role::Dispatch) << 3 << "没有账务统计的权限";
    QTest::newRow("a bill deleted meanwhile") << int(Role::Finance) << 99 << "已被其他用户删除";
}

void TestAccounts::billEditsNeedTheRightAndAnOpenBill() {
    QFETCH(int, role);
    QFETCH(int, bill);
    QFETCH(QString, refusal);
    Fixture f;
    f.t.session().setPerson(Actor{5, "qian", "钱会计", Role(role), {}});
    const QVariant before =
        f.t.db().scalar("SELECT Tatl_fund FROM Move_order WHERE Move_ID = ?", {bill});
    const qint64 mark =
        f.t.db().scalar("SELECT COALESCE(MAX(log_id), 0) FROM audit_log").toLongLong();
    QString err;
    QCOMPARE(accounts::setBillValue(f.t.db(), f.t.session().at("运输单统计列表"), bill, "Tatl_fund",
                                    "4321.5", &err),
             refusal.isEmpty());
    QVERIFY(!f.t.db().inTransaction());
    QSqlQuery log =
        f.t.db().select("SELECT action, table_name, record_key, changes, user_name, window_name "
                        "FROM audit_log WHERE log_id > ?",
                        {mark});
    if (!refusal.isEmpty()) {
        QVERIFY2(err.contains(refusal), qPrintable(err));
        QCOMPARE(f.t.db().scalar("SELECT Tatl_fund FROM Move_order WHERE Move_ID = ?", {bill}),
                 before);
        QVERIFY(!log.next()); // a refused edit leaves no trail
        return;
    }
    QCOMPARE(
        f.t.db().scalar("SELECT Tatl_fund FROM Move_order WHERE Move_ID = ?", {bill}).toDouble(),
        4321.5);
    QVERIFY(log.next());
    QCOMPARE(log.value(0).toString(), QString("修改"));
    QCOMPARE(log.value(1).toString(), QString("Move_order"));
    QCOMPARE(log.value(2).toString(), QString::number(bill));
    // the unpaid freight follows the new total, in the same row of the trail
    const QStringList changes = log.value(3).toString().split('\n');
    QVERIFY2(changes.contains(QString("Tatl_fund: %1 → 4321.5").arg(before.toDouble())),
             qPrintable(changes.join(" | ")));
    QCOMPARE(changes.size(), 2); // and Result_fund
    QCOMPARE(log.value(4).toString(), QString("qian"));
    QCOMPARE(log.value(5).toString(), QString("运输单统计列表"));
    QVERIFY(!log.next());
}

// Both account windows open on this month with every vehicle (place), and the 合计 box
// always totals the rows its list shows, before and after 查询, an empty list included.
void TestAccounts::accountWindowsTotalTheirList_data() {
    QTest::addColumn<bool>("vehicles");
    QTest::addColumn<QString>("keyTitle");
    QTest::addColumn<QStringList>("opened");       // key column of the list as opened
    QTest::addColumn<QStringList>("openedTotals"); // 共计, 已付, the third
    QTest::addColumn<QString>("typed");            // into the text filter before 查询
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QStringList>("foundTotals");
    QTest::newRow("车辆运费统计") << true << "司机姓名" << QStringList{"马春生", "郑国强"}
                                  << QStringList{"40.00", "15.00", "25.00"} << "B678"
                                  << QStringList{"郑国强"} << QStringList{"10.00", "5.00", "5.00"};
    QTest::newRow("客户运费统计") << false << "发货人" << QStringList{"京华电子", "申达纺织"}
                                  << QStringList{"320.00", "260.00", "60.00"} << "广"
                                  << QStringList{"京华电子"}
                                  << QStringList{"100.00", "100.00", "0.00"};
}

void TestAccounts::accountWindowsTotalTheirList() {
    QFETCH(bool, vehicles);
    QFETCH(QString, keyTitle);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, openedTotals);
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    QFETCH(QStringList, foundTotals);
    Fixture f;
    // this month: its first moment and today; last month's last evening is out
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    const auto at = [&](const QDate& d, int h) {
        return f.t.db().dateValue(QDateTime(d, QTime(h, 0)));
    };
    const QVariant lastMonth = at(first.addDays(-1), 23), monthStart = at(first, 0),
                   now = at(today, 9);
    for (const auto& [id, when] : QList<QPair<int, QVariant>>{
             {1, lastMonth}, {2, monthStart}, {3, lastMonth}, {4, now}, {5, now}})
        QVERIFY(f.t.db().exec("UPDATE Move_order SET Add_date = ? WHERE Move_ID = ?", {when, id}));
    for (const auto& [id, when] :
         QList<QPair<int, QVariant>>{{1, now}, {2, monthStart}, {3, lastMonth}, {4, now}})
        QVERIFY(
            f.t.db().exec("UPDATE O_Trans_order SET Is_date = ? WHERE Otrans_id = ?", {when, id}));

    std::unique_ptr<AccountWindow> w;
    if (vehicles)
        w = std::make_unique<TF_drv>(f.t.db(), f.t.session(), f.t.settings());
    else
        w = std::make_unique<TF_fan>(f.t.db(), f.t.session(), f.t.settings());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto* grid = w->findChild<QTableView*>("grdAccount");
    auto* from = w->findChild<QDateEdit*>(vehicles ? "Start_Date" : "start_date");
    auto* to = w->findChild<QDateEdit*>(vehicles ? "End_Date" : "end_date");
    auto* text = w->findChild<QComboBox*>(vehicles ? "cbxTruck_no" : "cbxRece_addr");
    const auto totals = [&] {
        return QStringList{w->findChild<QLineEdit*>("edtTotal")->text(),
                           w->findChild<QLineEdit*>("edtPaid")->text(),
                           w->findChild<QLineEdit*>("edtUnpaid")->text()};
    };
    QCOMPARE(from->date(), first);
    QCOMPARE(to->date(), first.addMonths(1).addDays(-1));
    QCOMPARE(text->currentText(), QString()); // every vehicle (place)
    QCOMPARE(column(grid, keyTitle), opened);
    QCOMPARE(totals(), openedTotals);

    // 查询 with a typed filter: the list narrows and the totals with it
    text->lineEdit()->setFocus();
    test::typeText(text->lineEdit(), typed);
    QTest::mouseClick(w->toolButton("Find_ToolButton"), Qt::LeftButton);
    QCOMPARE(column(grid, keyTitle), found);
    QCOMPARE(totals(), foundTotals);

    // a range with nothing in it: an empty list totals nothing
    from->setDate(QDate(2001, 1, 1));
    to->setDate(QDate(2001, 1, 31));
    QTest::mouseClick(w->toolButton("Find_ToolButton"), Qt::LeftButton);
    QCOMPARE(grid->model()->rowCount(), 0);
    QCOMPARE(totals(), (QStringList{"", "", ""}));
    test::saveShot(w.get(), vehicles ? "vehicle-account" : "client-account");
}

// The totals beside an account list are its rows' added as whole fen, whatever type the
// engine hands a sum over as: a server's numeric as text or a double, a file's as a double
// or a whole number. A column no row has a value in stays empty.
void TestAccounts::rowTotalsToTheFen_data() {
    QTest::addColumn<QList<QVariantList>>("rows"); // prepaid, unpaid, total
    QTest::addColumn<int>("times");                // the rows over again
    QTest::addColumn<QStringList>("sums");         // prepaid, unpaid, total
    const QVariant null;
    QTest::newRow("doubles") << QList<QVariantList>{{0.1, 0.2, 0.3},
                                                    {0.2, 0.1, 0.3},
                                                    {1.25, 0.0, 1.25}}
                             << 1 << QStringList{"1.55", "0.3", "1.85"};
    QTest::newRow("decimal text") << QList<QVariantList>{{"12.34", "0.05", "12.39"},
                                                         {"-0.05", "100", "99.95"}}
                                  << 1 << QStringList{"12.29", "100.05", "112.34"};
    QTest::newRow("whole numbers")
        << QList<QVariantList>{{qlonglong(3), 4, qlonglong(7)}, {qlonglong(10), 0, qlonglong(10)}}
        << 1 << QStringList{"13", "4", "17"};
    QTest::newRow("nulls") << QList<QVariantList>{{null, 2.5, null}, {null, 0.25, null}} << 1
                           << QStringList{"", "2.75", ""};
    QTest::newRow("no rows") << QList<QVariantList>{} << 1 << QStringList{"", "", ""};
    // a tenth of a yuan a million times: as binary fractions the sum drifts, as fen it does not
    QTest::newRow("a million rows") << QList<QVariantList>{{0.1, 0.7, 0.8}} << 1000000
                                    << QStringList{"100000", "700000", "800000"};
}

void TestAccounts::rowTotalsToTheFen() {
    QFETCH(QList<QVariantList>, rows);
    QFETCH(int, times);
    QFETCH(QStringList, sums);
    accounts::RowTotals t;
    for (int i = 0; i < times; ++i)
        for (const QVariantList& r : rows)
            t.add(r[0], r[1], r[2]);
    const accounts::Sums s = t.sums();
    QCOMPARE((QStringList{s.prepaid, s.unpaid, s.total}), sums);
}

// A list longer than the grid reads at a time (a row per sender or vehicle): the 合计 box is
// every row's, as the whole range grouped in the database gives it.
void TestAccounts::totalsOfAListLongerThanOneRead_data() {
    QTest::addColumn<bool>("vehicles");
    QTest::newRow("车辆运费统计") << true;
    QTest::newRow("客户运费统计") << false;
}

void TestAccounts::totalsOfAListLongerThanOneRead() {
    QFETCH(bool, vehicles);
    Fixture f;
    const QVariant now = f.t.db().dateValue(QDateTime(QDate::currentDate(), QTime(8, 0)));
    const accounts::Account kind =
        vehicles ? accounts::Account::Vehicles : accounts::Account::Senders;
    const auto grouped = [&] {
        // the month's rows grouped in the database and the groups summed again there
        return accounts::totals(
            f.t.db(),
            accounts::accountList(f.t.db(), kind, accounts::thisMonth(QDate::currentDate())));
    };
    const auto fenOf = [](const QString& sum) { return qRound64(sum.toDouble() * 100); };
    const accounts::Sums before = grouped();
    qint64 prepaidFen = fenOf(before.prepaid), unpaidFen = fenOf(before.unpaid),
           totalFen = fenOf(before.total);
    const int n = 700; // several of the grid's reads
    for (int i = 0; i < n; ++i) {
        // distinct amounts in every column, with fen: a dropped or swapped column shows
        const qint64 prepaid = 1000 + i * 7, unpaid = 3 + i * 13;
        prepaidFen += prepaid;
        unpaidFen += unpaid;
        totalFen += prepaid + unpaid;
        const QVariantList amounts{prepaid / 100.0, unpaid / 100.0, (prepaid + unpaid) / 100.0};
        const bool ok =
            vehicles
                ? f.t.db().exec("INSERT INTO Move_order (Move_ID, Move_NO, truck_no, sj_name, "
                                "Rece_addr, Add_date, "
                                "Befor_fund, Result_fund, Tatl_fund, status) VALUES (?, ?, ?, ?, "
                                "'上海', ?, ?, ?, ?, ?)",
                                QVariantList{100 + i, QString("L%1").arg(i),
                                             QString("沪C%1").arg(i, 5, 10, QChar('0')),
                                             QString("司机%1").arg(i), now} +
                                    amounts + QVariantList{status::NotDeparted})
                : f.t.db().exec("INSERT INTO O_Trans_order (Otrans_id, Otrans_NO, Send_name, "
                                "Rece_addr, Is_date, "
                                "Befor_fund, Result_fund, Tatl_fund, status) VALUES (?, ?, ?, "
                                "'上海', ?, ?, ?, ?, ?)",
                                QVariantList{100 + i, QString("L%1").arg(i),
                                             QString("发货人%1").arg(i, 4, 10, QChar('0')), now} +
                                    amounts + QVariantList{status::Unprocessed});
        QVERIFY(ok);
    }
    std::unique_ptr<AccountWindow> w;
    if (vehicles)
        w = std::make_unique<TF_drv>(f.t.db(), f.t.session(), f.t.settings());
    else
        w = std::make_unique<TF_fan>(f.t.db(), f.t.session(), f.t.settings());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(w->findChild<QTableView*>("grdAccount")->model()->rowCount() >= n);
    const QStringList shown{w->findChild<QLineEdit*>("edtTotal")->text(),
                            w->findChild<QLineEdit*>("edtPaid")->text(),
                            w->findChild<QLineEdit*>("edtUnpaid")->text()};
    const auto money = [](qint64 fen) { return numberText(QVariant(fen / 100.0), "Tatl_fund"); };
    QCOMPARE(shown, (QStringList{money(totalFen), money(prepaidFen), money(unpaidFen)}));
    const accounts::Sums after = grouped();
    QCOMPARE(shown, (QStringList{money(fenOf(after.total)), money(fenOf(after.prepaid)),
                                 money(fenOf(after.unpaid))}));
}

void TestAccounts::clientWindowPrints() {
    Fixture f;
    TF_fan w(f.t.db(), f.t.session(), f.t.settings());
    w.show();
    QCOMPARE(column(w.findChild<QTableView*>("grdAccount"), "发货人"),
             (QStringList{"京华电子", "申达纺织"}));
    f.ui.prompts().printDir = f.ui.filesDir();
    w.toolButton("Print_ToolButton")->click();
    QCOMPARE(f.ui.prompts().printedFiles.size(), 1);
    const QString printed = pdfText(f.ui.prompts().printedFiles.first());
    QVERIFY2(printed.contains("京华电子") && printed.contains("申达纺织"), qPrintable(printed));
    QVERIFY(w.close()); // no question
    QVERIFY(f.ui.prompts().prompts.isEmpty());
}

void TestAccounts::accountPrintsSayWhatTheyAre_data() {
    QTest::addColumn<bool>("vehicles");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("about");    // the criteria line, as the extractor gives it
    QTest::addColumn<QStringList>("rows"); // a key of each row printed
    // 司机帐务 prints as 客户帐务 does
    QTest::newRow("车辆运费统计") << true << "车辆运费"
                                  << "制单日期 2026-03-08 至 2026-03-10 车牌号码:含“"
                                  << QStringList{"马春生"};
    QTest::newRow("客户运费统计") << false << "客户运费"
                                  << "办理日期 2026-03-08 至 2026-03-10 目的地:含“上海”"
                                  << QStringList{"京华电子", "申达纺织"};
}

void TestAccounts::accountPrintsSayWhatTheyAre() {
    QFETCH(bool, vehicles);
    QFETCH(QString, title);
    QFETCH(QString, about);
    QFETCH(QStringList, rows);
    Fixture f;
    f.t.session().setPerson(Actor{0, "张敏", "张敏", Role::Admin, {}});
    // the notes inside the range of the bills around day B
    for (int id : {1, 3, 4})
        QVERIFY(f.t.db().exec("UPDATE O_Trans_order SET Is_date = ? WHERE Otrans_id = ?",
                              {f.t.db().dateValue(QDateTime(kDayB.addDays(-1), QTime(9, 0))), id}));
    std::unique_ptr<AccountWindow> w;
    if (vehicles)
        w = std::make_unique<TF_drv>(f.t.db(), f.t.session(), f.t.settings());
    else
        w = std::make_unique<TF_fan>(f.t.db(), f.t.session(), f.t.settings());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->findChild<QDateEdit*>(vehicles ? "Start_Date" : "start_date")->setDate(kDayB.addDays(-2));
    w->findChild<QDateEdit*>(vehicles ? "End_Date" : "end_date")->setDate(kDayB);
    auto* text = w->findChild<QComboBox*>(vehicles ? "cbxTruck_no" : "cbxRece_addr");
    text->lineEdit()->setFocus();
    test::typeText(text->lineEdit(), vehicles ? "A12" : "上");
    QTest::mouseClick(w->toolButton("Find_ToolButton"), Qt::LeftButton);
    const QString total = w->findChild<QLineEdit*>("edtTotal")->text();
    const QString paid = w->findChild<QLineEdit*>("edtPaid")->text();
    const QString unpaid = w->findChild<QLineEdit*>("edtUnpaid")->text();
    QVERIFY(!total.isEmpty());

    f.ui.prompts().printDir = f.ui.filesDir();
    QVERIFY(w->toolButton("Print_ToolButton")->isVisible());
    QTest::mouseClick(w->toolButton("Print_ToolButton"), Qt::LeftButton);
    QCOMPARE(f.ui.prompts().printedFiles.size(), 1);
    QProcess p;
    p.start("pdftotext", {"-layout", f.ui.prompts().printedFiles.first(), "-"});
    p.waitForFinished(20000);
    const QStringList lines = pdfLayoutLines(p.readAllStandardOutput());
    const QString all = lines.join('\n');
    QVERIFY2(all.contains(title), qPrintable(all));
    QVERIFY2(all.contains(about), qPrintable(all));
    QVERIFY2(
        all.contains(QRegularExpression("打印 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d +操作员 张敏")),
        qPrintable(all));
    for (const QString& row : rows)
        QVERIFY2(all.contains(row), qPrintable(all));
    // the totals under the amounts they sum, on one line
    const auto sums = std::find_if(lines.cbegin(), lines.cend(),
                                   [](const QString& l) { return l.contains("合计"); });
    QVERIFY2(sums != lines.cend(), qPrintable(all));
    const QStringList cells = sums->split(' ', Qt::SkipEmptyParts);
    QCOMPARE(cells, (QStringList{"合计", paid, unpaid, total}));
}

// The statistics lists on paper: their filters, when and by whom, and the footer's count and
// sums under the columns.
void TestAccounts::statisticsPrintsSayWhatTheyAre() {
    Fixture f;
    f.t.session().setPerson(Actor{0, "张敏", "张敏", Role::Admin, {}});
    TF_YSDTJ w(f.t.db(), f.t.session());
    w.resize(1100, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* place = w.findChild<QComboBox*>("cbxFRece_addr");
    place->setCurrentText("上海");
    auto* footer = w.findChild<GridFooter*>("grdMove_order_footer");
    QCOMPARE(footer->textUnder("Tatl_fund"), QString("330.00"));
    f.ui.prompts().printDir = f.ui.filesDir();
    QTest::mouseClick(w.toolButton("Print_ToolButton"), Qt::LeftButton);
    QCOMPARE(f.ui.prompts().printedFiles.size(), 1);
    QProcess p;
    p.start("pdftotext", {"-layout", f.ui.prompts().printedFiles.first(), "-"});
    p.waitForFinished(20000);
    const QStringList lines = pdfLayoutLines(p.readAllStandardOutput());
    const QString all = lines.join('\n');
    const QString range = QStringLiteral("起运日期 %1 至 %2 单据状态:全部 收货地:上海 发货地:全部")
                              .arg(QDate::currentDate().addDays(-15).toString("yyyy-MM-dd"),
                                   QDate::currentDate().toString("yyyy-MM-dd"));
    QVERIFY2(all.contains(range), qPrintable(all));
    QVERIFY2(all.contains("操作员 张敏"), qPrintable(all));
    const auto sums = std::find_if(lines.cbegin(), lines.cend(),
                                   [](const QString& l) { return l.contains("记录总数"); });
    QVERIFY2(sums != lines.cend(), qPrintable(all));
    QStringList cells = sums->split(' ', Qt::SkipEmptyParts);
    cells.sort();
    QCOMPARE(cells, (QStringList{"110.00", "2", "220.00", "330.00", "记录总数"}));
}

void TestAccounts::noteStatisticsWindow() {
    Fixture f;
    TF_TYDLB w(f.t.db(), f.t.session());
    w.resize(1100, 700);
    w.show();
    auto* list = w.findChild<QTableView*>("DBGridEhMAIN");
    QCOMPARE(column(list, "托运单").size(), 3);
    auto* footer = w.findChild<GridFooter*>("DBGridEhMAIN_footer");
    QCOMPARE(footer->textUnder("Otrans_NO"), QString("记录条数"));
    QCOMPARE(footer->textUnder("Is_date"), QString("3"));
    QCOMPARE(footer->textUnder("Tatl_fund"), QString("320.00"));
    // the goods lines of the note the arrows reach, with their sums
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home);
    for (int r = column(list, "托运单").indexOf("NO.1"); r > 0; --r)
        QTest::keyClick(list, Qt::Key_Down);
    auto* goods = w.findChild<QTableView*>("grdO_Trans_detail");
    QCOMPARE(column(goods, "货品名称"), (QStringList{"方便面", "茶叶"}));
    QCOMPARE(w.findChild<GridFooter*>("grdO_Trans_detail_footer")->textUnder("Bjje"),
             QString("600.00"));
    test::saveShot(&w, "note-statistics");
    // a place and a status together
    w.findChild<QComboBox*>("cbxFRece_addr")->setCurrentText("上海");
    w.findChild<QComboBox*>("cbxStaTus")->setCurrentText("已处理");
    QCOMPARE(column(list, "托运单"), QStringList{"NO.4"});
    // an empty list leaves the lower grid empty
    w.findChild<QComboBox*>("cbxStaTus")->setCurrentText("已完成");
    QCOMPARE(list->model()->rowCount(), 0);
    QCOMPARE(goods->model()->rowCount(), 0);
    QCOMPARE(footer->textUnder("Is_date"), QString("0"));
    f.ui.prompts().printDir = f.ui.filesDir();
    w.print();
    QCOMPARE(f.ui.prompts().printedFiles.size(), 1);
    QVERIFY(pdfText(f.ui.prompts().printedFiles.first())
                .contains("托运单")); // the titles of an empty list
}

void TestAccounts::billStatisticsWindow() {
    Fixture f;
    TF_YSDTJ w(f.t.db(), f.t.session());
    w.resize(1100, 700);
    w.show();
    auto* status = w.findChild<QComboBox*>("cbxStaTus");
    QCOMPARE(status->itemText(0), QString("未起运")); // bills offer their own words
    QCOMPARE(status->currentText(), QString("全部"));
    auto* list = w.findChild<QTableView*>("grdMove_order");
    QCOMPARE(column(list, "运输单号"), (QStringList{"NO.1", "NO.2", "NO.3"})); // NO.3 left today
    QCOMPARE(w.findChild<GridFooter*>("grdMove_order_footer")->textUnder("Tatl_fund"),
             QString("333.00"));
    auto* lines = w.findChild<QTableView*>("grdMove_ticket");
    QCOMPARE(column(lines, "作业票ID"), (QStringList{"3", "4"}));
    auto* goods = w.findChild<QTableView*>("grdp_ticket_goods");
    QCOMPARE(column(goods, "货品名"), (QStringList{"方便面", "茶叶"}));
    QCOMPARE(w.findChild<GridFooter*>("grdp_ticket_goods_footer")->textUnder("T_weight"),
             QString("11.5"));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    lines->setFocus();
    QTest::keyClick(lines, Qt::Key_Home);
    QTest::keyClick(lines, Qt::Key_Down); // the second ticket's goods follow the arrow
    QCOMPARE(column(goods, "货品名"), QStringList{"水泥"});
    // cells are edited in place, by typing, on bills that are not completed
    auto* model = list->model();
    int total = -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (!list->isColumnHidden(c) && model->headerData(c, Qt::Horizontal).toString() == "总运费")
            total = c;
    QVERIFY(total >= 0);
    const auto openEditor = [&](int row) -> QWidget* {
        QCoreApplication::processEvents(); // the list is read anew after an edit
        const QModelIndex cell = model->index(row, total);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
        QWidget* editor = QApplication::focusWidget();
        return editing(list) && editor && list->isAncestorOf(editor) ? editor : nullptr;
    };
    const auto type = [](QWidget* editor, const QString& text) {
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        test::typeText(editor, text);
        QTest::keyClick(editor, Qt::Key_Return); // the delegate commits once the key is handled
    };
    // NO.1 is completed: its amounts are those it was completed with
    QVERIFY(!openEditor(0));
    QCOMPARE(f.t.db().scalar("SELECT Tatl_fund FROM Move_order WHERE Move_ID = 1").toDouble(),
             300.0);
    // NO.2 arrives while its cell is being typed into: the edit is refused and said
    QWidget* editor = openEditor(1);
    QVERIFY(editor);
    QVERIFY(f.t.db().exec("UPDATE Move_order SET status = '已完成' WHERE Move_ID = 2"));
    type(editor, "1200");
    QTRY_COMPARE(f.ui.prompts().prompts.size(), 1);
    QCOMPARE(f.ui.prompts().lastText(), QString("运输单 NO.2 已完成，不能修改。"));
    QCOMPARE(f.t.db().scalar("SELECT Tatl_fund FROM Move_order WHERE Move_ID = 2").toDouble(),
             30.0);
    QVERIFY(f.t.db().exec("UPDATE Move_order SET status = '已起运' WHERE Move_ID = 2"));
    // typed into the second bill's cell: stored with its row in the trail, the footer follows
    // the database, the row stays current
    editor = openEditor(1);
    QVERIFY(editor);
    type(editor, "1200");
    QTRY_COMPARE(f.t.db().scalar("SELECT Tatl_fund FROM Move_order WHERE Move_ID = 2").toDouble(),
                 1200.0);
    QTRY_COMPARE(w.findChild<GridFooter*>("grdMove_order_footer")->textUnder("Tatl_fund"),
                 QString("1,503.00")); // 300 + 1200 + 3
    QCOMPARE(list->currentIndex().row(), 1);
    QCOMPARE(lines->model()->rowCount(),
             f.t.db().scalar("SELECT COUNT(*) FROM Move_ticket WHERE Move_ID = 2").toInt());
    QSqlQuery log =
        f.t.db().select("SELECT table_name, record_key, changes, window_name FROM audit_log");
    QVERIFY(log.next());
    QCOMPARE(log.value(0).toString(), QString("Move_order"));
    QCOMPARE(log.value(1).toString(), QString("2"));
    QCOMPARE(log.value(2).toString(), QString("Result_fund: 20 → 1190\nTatl_fund: 30 → 1200"));
    QCOMPARE(log.value(3).toString(), QString("运输单统计列表"));
    QVERIFY(!log.next());
    // money reads as money in the print: two decimals and digit grouping
    f.ui.prompts().printDir = f.ui.filesDir();
    w.print();
    const QString printed = pdfText(f.ui.prompts().printedFiles.last());
    QVERIFY2(printed.contains("1,200.00") && printed.contains("300.00"), qPrintable(printed));
    test::saveShot(&w, "bill-statistics");
}

// One who may only read sees the bills as they are: no cell takes typing, nothing is written.
void TestAccounts::billListReadOnlyWithoutTheRight() {
    Fixture f;
    f.t.session().setPerson(Actor{6, "sun", "孙只读", Role::ReadOnly, {}});
    TF_YSDTJ w(f.t.db(), f.t.session());
    w.resize(1100, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* list = w.findChild<QTableView*>("grdMove_order");
    QCOMPARE(list->model()->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < list->model()->columnCount(); ++c) {
            const QModelIndex cell = list->model()->index(row, c);
            QVERIFY(!(cell.flags() & Qt::ItemIsEditable));
            if (list->isColumnHidden(c))
                continue;
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                               list->visualRect(cell).center());
            QVERIFY(!editing(list));
            QTest::keyClick(list, Qt::Key_F2);
            QVERIFY(!editing(list));
        }
    QCOMPARE(f.t.count("audit_log"), 0);
    QCOMPARE(f.t.db().scalar("SELECT SUM(Tatl_fund) FROM Move_order").toDouble(), 343.0);
}

void TestAccounts::numbersReadAsNumbers_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");
    QTest::newRow("money field") << QVariant(11440.0) << "Tatl_fund"
                                 << ""
                                 << "11,440.00";
    QTest::newRow("money by its title") << QVariant(qlonglong(300)) << "x"
                                        << "预收运费"
                                        << "300.00";
    QTest::newRow("volume keeps its decimals") << QVariant(0.035) << "Volume"
                                               << "体积"
                                               << "0.035";
    QTest::newRow("weight without a fraction") << QVariant(12.0) << "T_weight"
                                               << "重量"
                                               << "12";
    QTest::newRow("count") << QVariant(qlonglong(42)) << "T_amount"
                           << "数量"
                           << "42";
    QTest::newRow("text is no number") << QVariant(QString("京A12345")) << "truck_no"
                                       << "车号"
                                       << "";
}

void TestAccounts::numbersReadAsNumbers() {
    QFETCH(QVariant, value);
    QFETCH(QString, field);
    QFETCH(QString, title);
    QFETCH(QString, shown);
    QCOMPARE(numberText(value, field, title), shown);
}

// A list's columns grow to show what their rows hold, never shrink below the width set,
// and follow the rows when they are read anew.
void TestAccounts::columnsWidenToTheirRows() {
    Fixture f;
    QWidget w;
    QTableView* grid = makeListGrid("grdWide", &w);
    QSqlQueryModel model;
    grid->setModel(&model);
    w.resize(900, 300);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString longName = QStringLiteral("北京市朝阳区建国路八十八号现代城写字楼");
    auto load = [&](const QString& value) {
        loadTitledGrid(f.t.db(), &model, grid,
                       QStringLiteral("SELECT CAST(? AS TEXT) AS Client_name, 5 AS Area_id"),
                       {value}, {{"Client_name", "客户名称"}, {"Area_id", "区域"}}, 150);
        QCoreApplication::processEvents();
    };
    load(QStringLiteral("京华"));
    QCOMPARE(grid->columnWidth(0), 150); // short content keeps the width set
    QCOMPARE(grid->columnWidth(1), 150);
    load(longName);
    QVERIFY2(grid->columnWidth(0) >= grid->fontMetrics().horizontalAdvance(longName),
             qPrintable(QString::number(grid->columnWidth(0))));
    QCOMPARE(grid->columnWidth(1), 150);
}

QTEST_MAIN(TestAccounts)
#include "tst_accounts.moc"

// A cell of the statistics list is held to the rules the bill was made under: the money adds
// up and the tickets on it are of its receiving place.
void TestAccounts::billCellsKeepTheBillsRules() {
    Fixture f;
    const auto money = [&](int bill) {
        QSqlQuery q = f.t.db().select(
            "SELECT Tatl_fund, Befor_fund, Result_fund FROM Move_order WHERE Move_ID = ?", {bill});
        q.next();
        return QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
    };
    QString err;
    // bill 3: total 3, prepaid 1, unpaid 2; a new total makes the unpaid follow
    QVERIFY2(accounts::setBillValue(f.t.db(), f.t.session(), 3, "Tatl_fund", "50", &err),
             qPrintable(err));
    QCOMPARE(money(3), (QStringList{"50", "1", "49"}));
    QVERIFY2(accounts::setBillValue(f.t.db(), f.t.session(), 3, "Befor_fund", "20.5", &err),
             qPrintable(err));
    QCOMPARE(money(3), (QStringList{"50", "20.5", "29.5"}));
    const struct {
        const char* column;
        const char* value;
        const char* refusal;
    } refused[] = {{"Befor_fund", "60", "预付款大于计金额"},
                   {"Tatl_fund", "-5", "金额不能小于零"},
                   {"Befor_fund", "-1", "金额不能小于零"},
                   {"Result_fund", "7", "由总运费减预付费得出"}};
    for (const auto& r : refused) {
        err.clear();
        QVERIFY2(!accounts::setBillValue(f.t.db(), f.t.session(), 3, r.column, r.value, &err),
                 r.column);
        QVERIFY2(err.contains(QString::fromUtf8(r.refusal)), qPrintable(err));
        QCOMPARE(money(3), (QStringList{"50", "20.5", "29.5"}));
    }
    // a bill with a 广州 ticket on it does not become a 上海 bill; one without tickets may move
    QVERIFY(f.t.db().exec("INSERT INTO P_Task_ticket (ticket_id, ticket_no, Rece_addr, status) "
                          "VALUES (7, '7', '广州', ?)",
                          {status::Processed}));
    QVERIFY(f.t.db().exec(
        "INSERT INTO Move_ticket (Move_ticket_ID, Move_ID, ticket_id) VALUES (9, 3, 7)"));
    err.clear();
    QVERIFY(!accounts::setBillValue(f.t.db(), f.t.session(), 3, "Rece_addr", "上海", &err));
    QVERIFY2(err.contains("作业票 7") && err.contains("广州"), qPrintable(err));
    QCOMPARE(f.t.db().scalar("SELECT Rece_addr FROM Move_order WHERE Move_ID = 3").toString(),
             QString("广州"));
    QVERIFY2(accounts::setBillValue(f.t.db(), f.t.session(), 5, "Rece_addr", "西安", &err),
             qPrintable(err));
    QCOMPARE(f.t.db().scalar("SELECT Rece_addr FROM Move_order WHERE Move_ID = 5").toString(),
             QString("西安"));
}
