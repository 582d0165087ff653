// The master data a new station fills in and the lists that offer it: the goods kinds have a
// window of their own, names that are chosen from lists tell their rows apart, and every
// window's choice of places, goods kinds, vehicles and drivers follows what was just saved.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

#include "core/db/database.h"
#include "core/fleet/fleet.h"
#include "core/masterdata/record_rules.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/accounts/account_windows.h"
#include "ui/accounts/statistics_windows.h"
#include "ui/masterdata/master_windows.h"
#include "ui/workflow/bill_windows.h"
#include "ui/workflow/consignment_entry_window.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// A station set up from nothing: no stations, areas, goods kinds, vehicles or drivers.
struct Fixture {
    // No seeding is done, so every table the windows read starts empty.
    Fixture() : t(false) {}
    // Takes ownership, shows the window and hands it back, so the caller's variable keeps it open
    // until the test ends. A window that is never exposed only logs a warning.
    template <typename W> std::unique_ptr<W> open(std::unique_ptr<W> w) {
        w->resize(1280, 820);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
        return w;
    }
    // Windows returned by open live in test locals declared after the Fixture, so they are
    // destroyed before the database they use.
    UiHarness ui;
    TestDatabase t;
};

// Unlike a plain findChild, a missing control stops the run with its name through qFatal instead
// of returning null.
template <typename T = QLineEdit> T* c(QWidget* w, const char* name) {
    T* child = w->findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no control %s", name);
    return child;
}

// Keeps the box's order, so comparisons check both which entries are present and where they sit,
// such as 全部 coming last.
QStringList items(QComboBox* box) {
    QStringList l;
    for (int i = 0; i < box->count(); ++i)
        l << box->itemText(i);
    return l;
}

// The record form's 增加, the fields typed, 确定.
void addRecord(Tfrm_o* w, const QList<std::pair<const char*, QString>>& fields) {
    // Each field is cleared with select-all and Delete and then typed through test::typeText, so
    // per-key filters and change handlers run as they would for a clerk.
    QTest::mouseClick(w->button("btn_add"), Qt::LeftButton);
    for (const auto& [name, text] : fields) {
        auto* e = c(w, name);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        test::typeText(e, text);
    }
    QTest::mouseClick(w->button("btn_save"), Qt::LeftButton);
}

void chooseInPopup(QComboBox* box, const QString& text) {
    // If the text is not in the box, findText gives -1, the index is invalid and QVERIFY2 fails
    // with the text. Otherwise the item is scrolled into view, clicked at its centre, and the
    // helper waits until the popup closes.
    box->showPopup();
    QAbstractItemView* popup = box->view();
    QTRY_VERIFY(popup->isVisible());
    const QModelIndex item = popup->model()->index(box->findText(text), 0);
    QVERIFY2(item.isValid(), qPrintable(text));
    popup->scrollTo(item);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(item).center());
    QTRY_VERIFY(!popup->isVisible());
}

} // namespace

class TestMasterLists : public QObject {
    Q_OBJECT
private slots:
    void goodsKindsWindowKeepsGoodType();
    void namesTellRowsApart_data();
    void namesTellRowsApart();
    void choicesFollowSaves();
};

// A kind inserted with ID 4 before any window opened. The kinds added afterwards must get 5 and 6,
// numbered after the largest existing key.
void TestMasterLists::goodsKindsWindowKeepsGoodType() {
    Fixture f;
    // a kind kept before the window existed: new ones are numbered after it
    QVERIFY(f.t.db().exec("INSERT INTO Good_type (ID, Type, Bz) VALUES (?, ?, ?)",
                          {4, "普通货物", "无特殊要求"}));
    // The receiving window is opened before any kind is added, so its kinds box must pick up later
    // saves without being reopened.
    auto entry = f.open(std::make_unique<TFBSM_SHXX>(f.t.db(), f.t.session(), f.t.settings()));
    auto w = f.open(std::make_unique<Tfrm_goodtype>(f.t.db(), f.t.session(), f.t.settings()));
    QCOMPARE(w->windowTitle(), QString("货品性质"));
    addRecord(w.get(), {{"edt_Type", "易碎品"}, {"edt_Bz", "轻拿轻放"}});
    // After a successful save the form returns to browsing; on failure the last prompt is printed.
    QVERIFY2(w->isBrowsing(), qPrintable(f.ui.prompts().lastText()));
    QCOMPARE(f.t.count("Good_type", "ID = ? AND Type = ? AND Bz = ?", {5, "易碎品", "轻拿轻放"}),
             1);
    addRecord(w.get(), {{"edt_Type", "生鲜冷藏"}, {"edt_Bz", "全程冷链"}});
    QCOMPARE(f.t.count("Good_type", "ID = ? AND Type = ? AND Bz = ?", {6, "生鲜冷藏", "全程冷链"}),
             1);
    test::saveShot(w.get(), "goods-kinds");
    // 收货维护, open since before, offers them as 货品性质
    auto* kinds = c<QComboBox>(entry.get(), "cbx_T_character");
    // QTRY_COMPARE polls, because the other window's box is refreshed after the save rather than
    // within it.
    QTRY_COMPARE(items(kinds), (QStringList{"普通货物", "易碎品", "生鲜冷藏"}));
}

// Each row gives the table, the form's name edit and the caption that the duplicate message starts
// with.
void TestMasterLists::namesTellRowsApart_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("nameField");
    QTest::addColumn<QString>("caption");
    QTest::newRow("区域划分") << "Area"
                              << "edt_Area_name"
                              << "区域名称";
    QTest::newRow("货品性质") << "Good_type"
                              << "edt_Type"
                              << "货品性质";
}

void TestMasterLists::namesTellRowsApart() {
    QFETCH(QString, table);
    QFETCH(QString, nameField);
    QFETCH(QString, caption);
    Fixture f;
    const bool areas = table == "Area";
    const QString nameColumn = areas ? "Area_name" : "Type", keyColumn = areas ? "Area_id" : "ID";
    // Both forms are held as Tfrm_o, so the same record helpers and buttons drive either one.
    std::unique_ptr<Tfrm_o> w =
        areas ? std::unique_ptr<Tfrm_o>(
                    std::make_unique<Tfrm_area>(f.t.db(), f.t.session(), f.t.settings()))
              : std::unique_ptr<Tfrm_o>(
                    std::make_unique<Tfrm_goodtype>(f.t.db(), f.t.session(), f.t.settings()));
    w = f.open(std::move(w));
    // Kept in a local so the constData pointer stays valid for every addRecord call below.
    const QByteArray name = nameField.toLatin1();
    addRecord(w.get(), {{name.constData(), "华东"}});
    addRecord(w.get(), {{name.constData(), "Nord"}});
    QCOMPARE(f.t.count(table), 2);
    // the same name again, with blanks around it, or in other letters' case: refused, the
    // field focused, nothing stored
    for (const QString& again : {QString("华东"), QString(" 华东 "), QString("NORD")}) {
        addRecord(w.get(), {{name.constData(), again}});
        QCOMPARE(f.ui.prompts().lastText(),
                 QString("%1“%2”已经存在，不能重复。").arg(caption, again.trimmed()));
        QVERIFY(!w->isBrowsing());
        QCOMPARE(QApplication::focusWidget(), c(w.get(), name.constData()));
        QCOMPARE(f.t.count(table), 2);
        QTest::mouseClick(w->button("btn_cancel"), Qt::LeftButton);
    }
    // a row keeps its own name when it is changed
    const qint64 first =
        f.t.db()
            .scalar(QString("SELECT %1 FROM %2 WHERE %3 = ?").arg(keyColumn, table, nameColumn),
                    {"华东"})
            .toLongLong();
    QVERIFY(w->locate(keyColumn, first));
    w->data_load();
    QTest::mouseClick(w->button("btn_edit"), Qt::LeftButton);
    QTest::mouseClick(w->button("btn_save"), Qt::LeftButton);
    QVERIFY2(w->isBrowsing(), qPrintable(f.ui.prompts().lastText()));
    // core refuses it too, whoever writes
    const records::Refusal r =
        records::checkRecord(f.t.db(), table, {{nameColumn, "华东"}}, keyColumn, QVariant());
    QCOMPARE(r.field, nameColumn);
    QVERIFY(!r.ok());
    QVERIFY(records::checkRecord(f.t.db(), table, {{nameColumn, "华东"}}, keyColumn, first).ok());
    QVERIFY(
        records::checkRecord(f.t.db(), table, {{nameColumn, "华南"}}, keyColumn, QVariant()).ok());
}

// Every window is opened while the station has no data, so each list it shows must follow saves
// made elsewhere afterwards.
void TestMasterLists::choicesFollowSaves() {
    Fixture f;
    // windows opened before anything exists
    auto entry = f.open(std::make_unique<TFBSM_SHXX>(f.t.db(), f.t.session(), f.t.settings()));
    auto dispatch = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    auto places = f.open(std::make_unique<TF_fan>(f.t.db(), f.t.session(), f.t.settings()));
    auto vehicles = f.open(std::make_unique<TF_drv>(f.t.db(), f.t.session(), f.t.settings()));
    auto statistics = f.open(std::make_unique<TF_TYDLB>(f.t.db(), f.t.session()));
    auto* filterPlace = c<QComboBox>(dispatch.get(), "cbxFRece_addr");
    QCOMPARE(items(filterPlace), QStringList{"全部"});

    // two stations saved in 服务站维护, typed as a clerk types them
    {
        auto stations =
            f.open(std::make_unique<Tfrm_stage>(f.t.db(), f.t.session(), f.t.settings()));
        for (const auto& [city, tel] :
             {std::pair{"上海", "021-58761234"}, std::pair{"广州", "020-83451234"}})
            addRecord(stations.get(), {{"edt_stage_name", QString(city) + "服务站"},
                                       {"edt_Area_id", city},
                                       {"edt_Addr", QString(city) + "市中山路1号"},
                                       {"edt_Tel", tel},
                                       {"edt_Man", "张立"}});
        QCOMPARE(f.t.count("stage"), 2);
    }
    // every place list offers them; a list's own 全部 stays last and chosen
    QTRY_COMPARE(items(filterPlace), (QStringList{"上海", "广州", "全部"}));
    QCOMPARE(filterPlace->currentText(), QString("全部"));
    QTRY_COMPARE(items(c<QComboBox>(places.get(), "cbxRece_addr")), (QStringList{"上海", "广州"}));
    for (const char* name : {"cbxFRece_addr", "cbxFSend_addr"}) {
        auto* box = c<QComboBox>(statistics.get(), name);
        QTRY_COMPARE(items(box), (QStringList{"上海", "广州", "全部"}));
        QCOMPARE(box->currentText(), QString("全部"));
    }
    auto* receAddr = c<QComboBox>(entry.get(), "cbxRece_addr");
    // New must be pressed before the receiving place can be chosen, and the choice is made through
    // the popup as a clerk would.
    QTest::mouseClick(entry->toolButton("New_ToolButton"), Qt::LeftButton);
    chooseInPopup(receAddr, "广州");
    QCOMPARE(receAddr->currentText(), QString("广州"));

    // a bill being made: the place chosen, then a vehicle and its driver saved elsewhere
    QTest::mouseClick(dispatch->toolButton("New_ToolButton"), Qt::LeftButton);
    chooseInPopup(c<QComboBox>(dispatch.get(), "cbxRece_addr"), "上海");
    // The truck is inserted through the fleet core, not a window, so the vehicle list must follow
    // writes from any source.
    fleet::Truck truck{0, "沪A50321", "厢式货车", "7.2", "2.3", "10", "封闭", "310101"};
    QVERIFY(fleet::insertTruck(f.t.db(), f.t.session(), truck));
    QTRY_COMPARE(items(c<QComboBox>(vehicles.get(), "cbxTruck_no")), QStringList{"沪A50321"});
    // Refreshing the lists for the new truck must not reset the place already chosen on the bill
    // being made.
    QCOMPARE(c<QComboBox>(dispatch.get(), "cbxRece_addr")->currentText(),
             QString("上海")); // the choice stays
    QTest::mouseClick(dispatch->toolButton("Cancel_ToolButton"), Qt::LeftButton);
    // The driver is tied to the truck through truck.id, and the dispatch window's driver list must
    // then show the driver.
    fleet::Driver driver{
        0,  truck.id, "马春生", "男", "310101198001011234", "310101198001011234", "13911112222",
        "", ""};
    QVERIFY(fleet::insertDriver(f.t.db(), f.t.session(), driver));
    QTRY_COMPARE(items(c<QComboBox>(dispatch.get(), "cbxSj_name")), QStringList{"马春生"});
    // None of these refreshes raised an error prompt.
    QVERIFY(f.ui.prompts().texts().filter("出错").isEmpty());
}

QTEST_MAIN(TestMasterLists)
#include "tst_master_lists.moc"
