// The dispatch and completion windows as a dispatcher meets them: the bill's lines say what
// the truck carries, the arrows point where the tickets go, another clerk's save is followed,
// and a step that cannot start says why.
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/paged_list.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"
#include "support/road_fixture.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/common/grid_footer.h"
#include "ui/lookup/find_edit.h"
#include "ui/workflow/bill_windows.h"
#include "ui/workflow/processing_window.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

struct Fixture {
    Fixture() : t(false) { demo::seed(t.db()); }
    ~Fixture() { TQVRFINDEDIT::setDialogDriver({}); }

    template <typename W> std::unique_ptr<W> open(std::unique_ptr<W> w) {
        w->resize(1280, 820);
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
        return w;
    }
    // A processed note to the place: its job ticket. Pieces, weight and volume differ from
    // note to note and from each other, so that a swapped or dropped column shows.
    qint64 ticket(const QString& place, const QString& consignee, int pieces, const QString& weight,
                  const QString& volume) {
        consignment::NoteDraft draft = *consignment::NoteDraft::create(t.db());
        draft.addLine({QStringLiteral("方便面"), QStringLiteral("箱"), QStringLiteral("普通货物"),
                       180, QString::number(pieces), weight, volume, QStringLiteral("240")});
        consignment::NoteHeader h;
        h.sendName = QStringLiteral("京华电子");
        h.receAddr = place;
        h.receName = consignee;
        h.isDate = QDateTime::currentDateTime();
        h.receDate = h.isDate.addDays(2);
        h.pieces = QString::number(pieces);
        h.weight = weight;
        h.volume = volume;
        h = test::filledIn(h); // the rest of what 确定 asks of a note
        if (!draft.save(t.db(), t.session(), h, QStringLiteral("北京")))
            qFatal("note");
        return *road::processNote(t.db(), t.session(), draft.noteId());
    }
    // Another clerk's bill to the place with these tickets, saved; its number.
    int otherClerksBill(const QString& place, const QList<qint64>& tickets) {
        if (tickets.isEmpty())
            return test::storedBill(t, place); // no lines: as older data holds it
        road::BillDraft draft = *road::BillDraft::create(t.db());
        draft.addTickets(tickets);
        road::Bill b;
        b.receAddr = place;
        b.addDate = QDateTime::currentDateTime();
        return draft.save(t.db(), t.session(), test::filledIn(b)) ? draft.billId() : -1;
    }
    QString statusOf(qint64 ticket) {
        return t.db()
            .scalar(QStringLiteral("SELECT status FROM P_Task_ticket WHERE ticket_id = ?"),
                    {ticket})
            .toString();
    }
    UiHarness ui;
    TestDatabase t;
};

template <typename T = QLineEdit> T* c(QWidget* w, const char* name) {
    T* child = w->findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no control %s", name);
    return child;
}

QStringList column(QTableView* grid, const QString& title) {
    QStringList values;
    auto* m = grid->model();
    for (int col = 0; col < m->columnCount(); ++col) {
        if (grid->isColumnHidden(col) || m->headerData(col, Qt::Horizontal).toString() != title)
            continue;
        for (int r = 0; r < m->rowCount(); ++r)
            values << m->index(r, col).data().toString();
    }
    return values;
}

QStringList visibleTitles(QTableView* grid) {
    QStringList titles;
    for (int v = 0; v < grid->horizontalHeader()->count(); ++v) {
        const int col = grid->horizontalHeader()->logicalIndex(v);
        if (!grid->isColumnHidden(col))
            titles << grid->model()->headerData(col, Qt::Horizontal).toString();
    }
    return titles;
}

void chooseInPopup(QComboBox* box, const QString& text) {
    box->showPopup();
    QAbstractItemView* popup = box->view();
    QTRY_VERIFY(popup->isVisible());
    const QModelIndex item = popup->model()->index(box->findText(text), 0);
    QVERIFY2(item.isValid(), qPrintable(text));
    popup->scrollTo(item);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(item).center());
    QTRY_VERIFY(!popup->isVisible());
}

// A click on the row of the grid whose column with the title holds the text (Ctrl adds it
// to the rows chosen).
void clickRow(QTableView* grid, const QString& title, const QString& text,
              Qt::KeyboardModifiers m = {}) {
    const int row = int(column(grid, title).indexOf(text));
    QVERIFY2(row >= 0, qPrintable(text));
    int col = 0;
    while (grid->isColumnHidden(col))
        ++col;
    const QModelIndex i = grid->model()->index(row, col);
    grid->scrollTo(i);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, m, grid->visualRect(i).center());
}

void click(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton);
}

// The bill's vehicle from the lookup (Enter in the empty vehicle number), payment and money.
void fillBillHeader(TFBSM_tydqy* w) {
    TQVRFINDEDIT::setDialogDriver([](Tfrm_find& d) {
        auto* grid = d.findChild<QTableView*>("dbg_Main");
        grid->setCurrentIndex(grid->model()->index(0, 0));
        d.confirm();
    });
    auto* truck = c<QLineEdit>(w, "edt_truck_no");
    truck->setFocus();
    QTest::keyClick(truck, Qt::Key_Return);
    QTRY_VERIFY(!truck->text().isEmpty());
    chooseInPopup(c<QComboBox>(w, "cbxpay_type"), "现金");
    for (const auto& [name, text] :
         {std::pair{"edt_Tatl_fund", "500"}, std::pair{"edt_Befor_fund", "200"}}) {
        auto* e = c<QLineEdit>(w, name);
        e->setFocus();
        test::typeText(e, QString::fromLatin1(text));
    }
}

int currentBill(TFBSM_tydqy* w) {
    auto* list = c<QTableView>(w, "grdMove_order");
    if (!list->currentIndex().isValid())
        return 0;
    return static_cast<PagedListModel*>(list->model())
        ->record(list->currentIndex().row())
        .value("Move_ID")
        .toInt();
}

} // namespace

class TestBillWindows : public QObject {
    Q_OBJECT
private slots:
    void linesSayWhatTheTruckCarries();
    void arrowsPointWhereTheTicketsGo();
    void refusedSaveLeavesOnlyWaitingTickets();
    void waitingTicketsFollowOtherClerks();
    void stepWithoutABillSaysWhichList();
    void processingListOpensOnTheOldestWaitingNote();
    void loadingTakesOnlyWhatStillWaits();
};

void TestBillWindows::linesSayWhatTheTruckCarries() {
    Fixture f;
    const qint64 a = f.ticket("上海", "周敏", 4, "10.5", "0.2");
    const qint64 b = f.ticket("上海", "李红", 7, "3", "1.25");
    f.ticket("广州", "王刚", 100, "900", "9"); // another place: never on this bill
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    click(w->toolButton("New_ToolButton"));
    chooseInPopup(c<QComboBox>(w.get(), "cbxRece_addr"), "上海");
    auto* tickets = c<QTableView>(w.get(), "grdP_Task_ticket");
    clickRow(tickets, "作业票ID", QString::number(a));
    clickRow(tickets, "作业票ID", QString::number(b), Qt::ControlModifier);
    click(c<QPushButton>(w.get(), "btnLoad"));
    QCOMPARE(w->draft().tickets(), (QList<qint64>{a, b}));

    auto* lines = c<QTableView>(w.get(), "grdMove_ticket");
    auto* footer = c<GridFooter>(w.get(), "ftrMove_ticket");
    const auto linesRead = [&] {
        QCOMPARE(visibleTitles(lines),
                 (QStringList{"托运单号", "收货人", "件数", "重量", "体积", "作业票ID"}));
        QCOMPARE(column(lines, "托运单号"), (QStringList{"NO.1", "NO.2"}));
        QCOMPARE(column(lines, "收货人"), (QStringList{"周敏", "李红"}));
        QCOMPARE(column(lines, "件数"), (QStringList{"4", "7"}));
        QCOMPARE(column(lines, "重量"), (QStringList{"10.5", "3"}));
        QCOMPARE(column(lines, "体积"), (QStringList{"0.2", "1.25"}));
        // the line count and the sums under their columns
        QCOMPARE(footer->textUnder("Otrans_NO"), QString("2 张"));
        QCOMPARE(footer->textUnder("Total_amount"), QString("11"));
        QCOMPARE(footer->textUnder("freight"), QString("13.5"));
        QCOMPARE(footer->textUnder("Volume"), QString("1.45"));
    };
    linesRead();
    test::saveShot(w.get(), "dispatch-bill-lines");
    fillBillHeader(w.get());
    // the saved bill is shown reading its lines and its first ticket once each
    int linesReads = 0, ticketReads = 0;
    connect(lines->model(), &QAbstractItemModel::modelReset, [&] { ++linesReads; });
    connect(tickets->model(), &QAbstractItemModel::modelReset, [&] { ++ticketReads; });
    click(w->toolButton("Save_ToolButton"));
    QVERIFY2(w->isBrowsing(), qPrintable(f.ui.prompts().lastText()));
    QCoreApplication::processEvents(); // (a reading the commit asks for comes after the save's)
    QCOMPARE(linesReads, 1);
    QCOMPARE(ticketReads, 1);
    // the stored bill reads the same
    QCOMPARE(currentBill(w.get()), 1);
    linesRead();
    // a ticket taken off: the count and sums follow
    click(w->toolButton("Edit_ToolButton"));
    clickRow(lines, "作业票ID", QString::number(a));
    click(c<QPushButton>(w.get(), "btnUnload"));
    QCOMPARE(column(lines, "收货人"), QStringList{"李红"});
    QCOMPARE(footer->textUnder("Otrans_NO"), QString("1 张"));
    QCOMPARE(footer->textUnder("freight"), QString("3"));
    QCOMPARE(footer->textUnder("Volume"), QString("1.25"));
}

void TestBillWindows::arrowsPointWhereTheTicketsGo() {
    Fixture f;
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    const auto x = [&](QWidget* child) {
        return child->mapTo(w.get(), child->rect().center()).x();
    };
    const int bill = x(c<QTableView>(w.get(), "grdMove_ticket"));
    const int waiting = x(c<QTableView>(w.get(), "grdP_Task_ticket"));
    auto* load = c<QPushButton>(w.get(), "btnLoad");
    auto* unload = c<QPushButton>(w.get(), "btnUnload");
    QVERIFY(bill < x(load) && x(load) < waiting);
    // loading goes from the waiting tickets to the bill, unloading back
    const QString toBill = bill < waiting ? "←" : "→", toWaiting = bill < waiting ? "→" : "←";
    QVERIFY2(load->text().contains(toBill) && !load->text().contains(toWaiting),
             qPrintable(load->text()));
    QVERIFY2(unload->text().contains(toWaiting) && !unload->text().contains(toBill),
             qPrintable(unload->text()));
    test::saveShot(w.get(), "dispatch-arrows");
}

void TestBillWindows::refusedSaveLeavesOnlyWaitingTickets() {
    Fixture f;
    const qint64 taken = f.ticket("上海", "周敏", 4, "10", "0.2");
    const qint64 kept = f.ticket("上海", "李红", 7, "3", "1.25");
    QCOMPARE(f.otherClerksBill("上海", {}), 1); // a bill listed before this clerk's
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    click(w->toolButton("New_ToolButton"));
    chooseInPopup(c<QComboBox>(w.get(), "cbxRece_addr"), "上海");
    auto* tickets = c<QTableView>(w.get(), "grdP_Task_ticket");
    clickRow(tickets, "作业票ID", QString::number(taken));
    clickRow(tickets, "作业票ID", QString::number(kept), Qt::ControlModifier);
    click(c<QPushButton>(w.get(), "btnLoad"));
    fillBillHeader(w.get());
    // another clerk loads one of them first (NO.2)
    QCOMPARE(f.otherClerksBill("上海", {taken}), 2);
    click(w->toolButton("Save_ToolButton"));
    QVERIFY(w->isAdding());
    QVERIFY2(
        f.ui.prompts().lastText().contains("已被其他运输单装载") &&
            f.ui.prompts().lastText().contains(QString("已从这张运输单上卸下作业票 %1").arg(taken)),
        qPrintable(f.ui.prompts().lastText()));
    // the taken ticket is neither on the bill nor offered; the other stays on the bill
    QCOMPARE(w->draft().tickets(), QList<qint64>{kept});
    QCOMPARE(column(c<QTableView>(w.get(), "grdMove_ticket"), "作业票ID"),
             QStringList{QString::number(kept)});
    QVERIFY(!column(tickets, "作业票ID").contains(QString::number(taken)));
    QCOMPARE(f.statusOf(kept), status::Unprocessed); // nothing of the refused save written
    // 确定 again saves NO.3, and NO.3 is the bill shown
    click(w->toolButton("Save_ToolButton"));
    QVERIFY2(w->isBrowsing(), qPrintable(f.ui.prompts().lastText()));
    QCOMPARE(f.statusOf(kept), status::Processed);
    QTRY_COMPARE(currentBill(w.get()), 3);
    QCOMPARE(column(c<QTableView>(w.get(), "grdMove_ticket"), "作业票ID"),
             QStringList{QString::number(kept)});
    QCOMPARE(w->billId(), 3);
}

void TestBillWindows::waitingTicketsFollowOtherClerks() {
    Fixture f;
    const qint64 first = f.ticket("上海", "周敏", 4, "10", "0.2");
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    click(w->toolButton("New_ToolButton"));
    chooseInPopup(c<QComboBox>(w.get(), "cbxRece_addr"), "上海");
    auto* tickets = c<QTableView>(w.get(), "grdP_Task_ticket");
    QCOMPARE(column(tickets, "作业票ID"), QStringList{QString::number(first)});
    // a ticket made meanwhile is offered, and stays chosen while others come and go
    const qint64 second = f.ticket("上海", "李红", 7, "3", "1.25");
    QTRY_COMPARE(column(tickets, "作业票ID"),
                 (QStringList{QString::number(first), QString::number(second)}));
    clickRow(tickets, "作业票ID", QString::number(second));
    // one loaded by another clerk is no longer offered
    QVERIFY(f.otherClerksBill("上海", {first}) > 0);
    QTRY_COMPARE(column(tickets, "作业票ID"), QStringList{QString::number(second)});
    QCOMPARE(tickets->selectionModel()->selectedRows().size(), 1);
    click(c<QPushButton>(w.get(), "btnLoad"));
    QCOMPARE(w->draft().tickets(), QList<qint64>{second});
}

void TestBillWindows::loadingTakesOnlyWhatStillWaits() {
    Fixture f;
    const qint64 taken = f.ticket("上海", "周敏", 4, "10", "0.2");
    const qint64 kept = f.ticket("上海", "李红", 7, "3", "1.25");
    auto w = f.open(std::make_unique<TFBSM_tydqy>(f.t.db(), f.t.session(), f.t.settings()));
    click(w->toolButton("New_ToolButton"));
    chooseInPopup(c<QComboBox>(w.get(), "cbxRece_addr"), "上海");
    auto* tickets = c<QTableView>(w.get(), "grdP_Task_ticket");
    clickRow(tickets, "作业票ID", QString::number(taken));
    clickRow(tickets, "作业票ID", QString::number(kept), Qt::ControlModifier);
    // another program loads one of them while both still show as waiting here
    Database other(f.t.db().settings());
    QVERIFY(other.open());
    road::BillDraft theirs = *road::BillDraft::create(other);
    theirs.addTickets({taken});
    road::Bill b;
    b.receAddr = QStringLiteral("上海");
    QVERIFY(theirs.save(other, test::adminSession(), test::filledIn(b)));
    QCOMPARE(column(tickets, "作业票ID").size(), 2);
    // 装载 holds to the loading rule as it stands now: the taken ticket stays off the bill
    click(c<QPushButton>(w.get(), "btnLoad"));
    QCOMPARE(w->draft().tickets(), QList<qint64>{kept});
    QCOMPARE(column(c<QTableView>(w.get(), "grdMove_ticket"), "作业票ID"),
             QStringList{QString::number(kept)});
}

void TestBillWindows::stepWithoutABillSaysWhichList() {
    Fixture f;
    auto w = f.open(std::make_unique<TFBSM_tydwc>(f.t.db(), f.t.session(), f.t.settings()));
    click(w->toolButton("New_ToolButton")); // 完成 on an empty list
    QVERIFY(w->isBrowsing());
    QVERIFY2(f.ui.prompts().lastText().contains("“已起运”"), qPrintable(f.ui.prompts().lastText()));
    click(w->toolButton("Edit_ToolButton")); // 起运
    QVERIFY(w->isBrowsing());
    QVERIFY2(f.ui.prompts().lastText().contains("“未起运”"), qPrintable(f.ui.prompts().lastText()));
}

void TestBillWindows::processingListOpensOnTheOldestWaitingNote() {
    Fixture f;
    {
        // nothing waits: today
        Tfrm_get w(f.t.db(), f.t.session(), f.t.settings());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.findChild<QDateEdit*>("DateTimePicker1")->date(), QDate::currentDate());
    }
    const QDate today = QDate::currentDate();
    const auto noteOn = [&](const QDate& day) {
        consignment::NoteDraft draft = *consignment::NoteDraft::create(f.t.db());
        consignment::NoteHeader h;
        h.sendName = QStringLiteral("京华电子");
        h.receAddr = QStringLiteral("上海");
        h.isDate = QDateTime(day, QTime(9, 30));
        h.receDate = h.isDate.addDays(2);
        h.pieces = QStringLiteral("1");
        h.receName = QStringLiteral("周敏");
        h.sendTel = QStringLiteral("010-64881234");
        h.receTel = QStringLiteral("021-63451234");
        h.step = QStringLiteral("普通");
        h.payType = QStringLiteral("现金付");
        h.receUnit = QStringLiteral("黄浦区南京东路300号");
        h.totalFreight = QStringLiteral("260");
        h.prepaidFreight = QStringLiteral("60");
        h.unpaidFreight = QStringLiteral("200");
        draft.addLine({QStringLiteral("书"), QStringLiteral("箱"), QStringLiteral("普通货物"), 0,
                       "1", "1", "0.1", "10"});
        return draft.save(f.t.db(), f.t.session(), h, QStringLiteral("北京")) ? draft.noteId() : -1;
    };
    const int processed = noteOn(today.addDays(-400));
    QVERIFY(road::processNote(f.t.db(), f.t.session(), processed));
    const int old = noteOn(today.addDays(-40)), recent = noteOn(today.addDays(-3));
    Tfrm_get w(f.t.db(), f.t.session(), f.t.settings());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // the oldest note still waiting, not one processed long ago nor a day long past
    QCOMPARE(w.findChild<QDateEdit*>("DateTimePicker1")->date(), today.addDays(-40));
    QStringList listed = column(w.findChild<QTableView*>("grd_main"), "托运单号");
    listed.sort();
    QStringList waiting{QString::number(old), QString::number(recent)};
    waiting.sort();
    QCOMPARE(listed, waiting);
}

QTEST_MAIN(TestBillWindows)
#include "tst_bill_windows.moc"
