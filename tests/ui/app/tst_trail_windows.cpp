#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/status.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/app/main_window.h"
#include "ui/frames/maintenance_frame.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

struct TrailRow {
    QString action, table, window;
};

// The rows the trail gained since the mark.
QList<TrailRow> trailSince(Database& db, qint64 mark) {
    QList<TrailRow> rows;
    QSqlQuery q = db.select(
        "SELECT action, table_name, window_name FROM audit_log WHERE log_id > ? ORDER BY log_id",
        {mark});
    while (q.next())
        rows << TrailRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
    return rows;
}
qint64 lastTrailRow(Database& db) {
    return db.scalar("SELECT COALESCE(MAX(log_id), 0) FROM audit_log").toLongLong();
}

// Chooses a command as a person does: its menu's title in the menu bar, then the item.
void chooseFromMenu(TF_Main& main, Command c) {
    QAction* item = main.menuAction(c);
    QVERIFY(item);
    QMenu* menu = nullptr;
    for (QAction* top : main.menuBar()->actions())
        if (top->menu() && top->menu()->actions().contains(item))
            menu = top->menu();
    QVERIFY(menu);
    QTest::mouseClick(main.menuBar(), Qt::LeftButton, {},
                      main.menuBar()->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QTRY_VERIFY(!menu->isVisible());
}

// A row of a grid clicked at its first shown cell.
void clickRow(QTableView* grid, int row) {
    int column = 0;
    while (grid->isColumnHidden(column))
        ++column;
    const QModelIndex cell = grid->model()->index(row, column);
    grid->scrollTo(cell);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
}

} // namespace

class TestTrailWindows : public QObject {
    Q_OBJECT
private slots:
    void eachWindowNamesItsOwnWork();
};

// The trail names the window whose work a row is, as the window says it: a window opened
// outside the frame over a framed one (数据表维护 over 收货信息维护) names itself, and the
// framed one, still the active window of the frame, names itself again after it.
void TestTrailWindows::eachWindowNamesItsOwnWork() {
    UiHarness ui;
    TestDatabase t(false);
    demo::seed(t.db());
    test::copyProgramAssets(t.programDir());
    Database& db = t.db();
    // a note to delete, and two rows of the data dictionary to swap
    const QDateTime handed = QDateTime::currentDateTime();
    QVERIFY(db.exec(
        "INSERT INTO O_Trans_order (Otrans_id, Otrans_NO, Send_addr, Is_date, Rece_date, "
        "Send_name, "
        "Rece_addr, Total_amount, status) VALUES (7, 'NO.7', '北京', ?, ?, '发货人', '上海', 1, ?)",
        {db.dateValue(handed), db.dateValue(handed.addDays(4)), status::Unprocessed}));
    QVERIFY(bhzt::set(db, "O_Trans_order", 8));
    QVERIFY(db.exec("INSERT INTO rb_field (id, table_name, field_name) VALUES (1, 'Area', "
                    "'Area_id'), (2, 'Area', 'Area_name')"));

    TF_Main main(db, t.settings(), TF_Main::Options{false, false});
    main.resize(1280, 900);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    chooseFromMenu(main, Command::ConsignmentEntry);
    auto* mdi = main.findChild<QMdiArea*>("mdiArea");
    QTRY_VERIFY(mdi->activeSubWindow());
    auto* entry = qobject_cast<TFBSM*>(mdi->activeSubWindow()->widget());
    QVERIFY(entry);
    QCOMPARE(entry->windowTitle(), QString("收货信息维护"));

    // 数据表维护 opens outside the frame; 收货信息维护 stays the frame's active window
    chooseFromMenu(main, Command::DataDictionary);
    QWidget* dictionary = nullptr;
    QTRY_VERIFY((dictionary = main.findChild<QWidget*>("frm_Field")) && dictionary->isVisible());
    QCOMPARE(mdi->activeSubWindow()->widget(), entry);
    auto* fields = dictionary->findChild<QTableView*>("dbgField");
    QTRY_COMPARE(fields->model()->rowCount(), 2);
    qint64 mark = lastTrailRow(db);
    clickRow(fields, 0);
    QTest::mouseClick(dictionary->findChild<QPushButton*>("sbDown"), Qt::LeftButton);
    QTRY_COMPARE(db.scalar("SELECT field_name FROM rb_field WHERE id = 1").toString(),
                 QString("Area_name"));
    QList<TrailRow> rows = trailSince(db, mark);
    QVERIFY(!rows.isEmpty());
    for (const TrailRow& r : rows)
        QCOMPARE(r.window, QString("数据表字段编辑"));

    // back in 收货信息维护: its delete is its own
    auto* list = entry->findChild<QTableView*>("grdO_Trans_order");
    QVERIFY(list);
    QTRY_COMPARE(list->model()->rowCount(), 1);
    clickRow(list, 0);
    mark = lastTrailRow(db);
    QTest::mouseClick(entry->toolButton("Delete_ToolButton"), Qt::LeftButton);
    QTest::mouseClick(entry->toolButton("Save_ToolButton"), Qt::LeftButton);
    QTRY_COMPARE(t.count("O_Trans_order", "Otrans_id = 7"), 0);
    rows = trailSince(db, mark);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].action, QString("删除"));
    QCOMPARE(rows[0].table, QString("O_Trans_order"));
    QCOMPARE(rows[0].window, QString("收货信息维护"));
    dictionary->close();
}

QTEST_MAIN(TestTrailWindows)
#include "tst_trail_windows.moc"
