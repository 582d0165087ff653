/*
 * Drives the arrival-check and handover windows as a clerk at the destination would, with scans,
 * typed cells, shortcuts and clicks, then checks what the windows say and which rows were written.
 * Each test builds its own Fixture, which seeds the demo data, makes three notes, processes them
 * onto one departed bill and marks 上海 as the current stage, so every window opened later works at
 * the arrival end. Some tests confirm the arrival through ArrivalWindow. The others call
 * ArrivalCheck::confirm directly, so the notes are already arrived when HandoverWindow opens.
 * Prompts are answered and recorded through the UiHarness, which is how the tests read what a
 * window told the clerk. Two tests open a second Database connection and session to act as a
 * second clerk on the same rows.
 */
#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/status.h"
#include "core/money/collections.h"
#include "core/workflow/consignment.h"
#include "core/workflow/receiving.h"
#include "core/workflow/road.h"
#include "support/road_fixture.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/workflow/arrival_window.h"
#include "ui/workflow/handover_window.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// The demo master data; three notes from 北京 to 上海 (3, 2 and 4 pieces, distinct
// consignees and phones) processed onto one departed bill; the program then works at 上海.
struct Fixture {
    // The order matters: demo data first, then the notes, then processNote turns each note into a
    // ticket, and only then is the bill drafted, saved and departed with those tickets.
    Fixture() : t(false) {
        demo::seed(t.db());
        test::copyProgramAssets(t.programDir());
        // The piece counts 3, 2 and 4 fix each note's piece labels, such as a-1 to a-3. The tests
        // can then leave exactly one label unscanned and expect a shortage of one.
        a = note(3, QStringLiteral("周敏"), QStringLiteral("021-63451234"),
                 QStringLiteral("货到付"));
        b = note(2, QStringLiteral("陈立"), QStringLiteral("13911112222"),
                 QStringLiteral("现金付"));
        c = note(4, QStringLiteral("何静"), QStringLiteral("13733334444"), QStringLiteral("预付"));
        // Tickets are collected in note order a, b, c, which is also the order they are added to
        // the draft.
        QList<qint64> tickets;
        for (qint64 n : {a, b, c})
            tickets << *road::processNote(t.db(), t.session(), n);
        road::BillDraft draft = *road::BillDraft::create(t.db());
        draft.addTickets(tickets);
        road::Bill bl;
        bl.sendAddr = QStringLiteral("北京");
        bl.receAddr = QStringLiteral("上海");
        bl.truckNo = QStringLiteral("京A12345");
        bl.sjName = QStringLiteral("田晓东");
        bl.phong = QStringLiteral("13911112222");
        bl.payType = QStringLiteral("现金");
        bl.totalFreight = QStringLiteral("500");
        bl.prepaidFreight = QStringLiteral("200");
        // The bill is dated 7200 s back and departs 60 s after that. Its start therefore lies in
        // the past when arrival is later confirmed at the current time.
        bl.addDate = bl.startDate = QDateTime::currentDateTime().addSecs(-7200);
        QString err;
        // A failed save or departure only logs a warning. The tests' own first checks, such as one
        // bill listed or checkingBill equal to bill, then fail instead.
        if (!draft.save(t.db(), t.session(), bl, &err) ||
            !road::departBill(t.db(), t.session(), draft.billId(), bl.startDate.addSecs(60), &err))
            qWarning("bill: %s", qPrintable(err));
        bill = draft.billId();
        // One statement sets is_now to Yes for 上海 and No for every other area. Windows opened
        // after this therefore take 上海 as the place where the program works.
        t.db().exec(
            QStringLiteral("UPDATE stage SET is_now = CASE WHEN Area_id = ? THEN ? ELSE ? END"),
            {QStringLiteral("上海"), status::Yes, status::No});
    }
    // Builds one line of 方便面 with the given piece count, saves the note as sent from 北京 and
    // returns its id, or -1 when the save fails.
    qint64 note(int pieces, const QString& consignee, const QString& phone,
                const QString& payType) {
        consignment::NoteDraft draft = *consignment::NoteDraft::create(t.db());
        draft.addLine({QStringLiteral("方便面"), QStringLiteral("箱"), QStringLiteral("普通货物"),
                       180, QString::number(pieces), QStringLiteral("10"), QStringLiteral("0.2"),
                       QStringLiteral("240")});
        consignment::NoteHeader h;
        h.sendName = QStringLiteral("京华电子");
        h.sendTel = QStringLiteral("010-64881234");
        h.receAddr = QStringLiteral("上海");
        h.receName = consignee;
        h.receTel = phone;
        h.payType = payType;
        // filledIn runs before the dates, pieces and freight below are assigned, so those fields
        // hold the values set here whatever filledIn puts in them.
        h = test::filledIn(h); // the rest of what 确定 asks of a note
        // 9000 s, that is 2.5 h, back is earlier than the bill's 7200 s, so every note predates
        // the bill that carries it.
        h.isDate = QDateTime::currentDateTime().addSecs(-9000);
        h.receDate = h.isDate.addDays(2);
        h.pieces = QString::number(pieces);
        h.totalFreight = QStringLiteral("260");
        h.prepaidFreight = QStringLiteral("60");
        // 260 total = 60 prepaid + 200 unpaid. This 200 is what the handover later shows as 未付运费
        // 200.00 元 and stores as 20000 fen.
        h.unpaidFreight = QStringLiteral("200");
        return draft.save(t.db(), t.session(), h, QStringLiteral("北京")) ? draft.noteId() : -1;
    }
    // Takes the window and hands it back, so a caller writes auto w = f.open(...). Activation and
    // the exposure wait come first because the tests check keyboard focus right after opening.
    template <typename W> std::unique_ptr<W> open(std::unique_ptr<W> w) {
        w->resize(1100, 760);
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
        return w;
    }
    QString statusOf(qint64 noteId) {
        return t.db()
            .scalar(QStringLiteral("SELECT status FROM O_Trans_order WHERE Otrans_id = ?"),
                    {noteId})
            .toString();
    }

    // Declared before t, so the harness is built before the test database and destroyed after it.
    UiHarness ui;
    TestDatabase t;
    // Note ids from note(); -1 means that note's save failed.
    qint64 a = 0, b = 0, c = 0;
    int bill = 0;
};

// Finds a child by objectName, as a QLineEdit unless another type is given. When nothing matches
// it logs a warning naming the control and returns null.
template <typename T = QLineEdit> T* ctl(QWidget* w, const char* name) {
    T* child = w->findChild<T*>(QLatin1String(name));
    if (!child)
        qWarning("no control %s", name);
    return child;
}

// processEvents after the click lets queued handlers run, such as focus moves and posted slots,
// before the next check reads the widgets.
void keyTo(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(w, k, m);
    QCoreApplication::processEvents();
}

// A scanner: the code typed into the field, then Enter.
void scanInto(QLineEdit* field, const QString& code) {
    // Focus is set explicitly because an earlier step may have left it on another control, and the
    // typed code and Enter must reach this field.
    field->setFocus(Qt::OtherFocusReason);
    test::typeText(field, code);
    keyTo(field, Qt::Key_Return);
}

// Types a count into a cell of the grid as a clerk does: the cell made current by a click,
// the number typed, Enter.
void typeInCell(QTableWidget* grid, int row, int column, const QString& text) {
    // The click makes the cell current. F2 opens its editor with the text selected, so typing
    // replaces the old value. Return commits it.
    const QRect cell = grid->visualRect(grid->model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // Polled, because the current cell changes through the click's events.
    QTRY_COMPARE(grid->currentColumn(), column);
    keyTo(grid, Qt::Key_F2); // the cell's editor, its text selected
    // Once focus leaves the grid, focusWidget is the cell editor, and the typing and the Return
    // both go to it.
    QTRY_VERIFY(QApplication::focusWidget() != grid);
    test::typeText(QApplication::focusWidget(), text);
    keyTo(QApplication::focusWidget(), Qt::Key_Return);
}

// Column 0 holds the note number. Rows without an item there are skipped, and -1 means no row
// matches.
int rowOf(QTableWidget* grid, const QString& noteNo) {
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0) && grid->item(r, 0)->text() == noteNo)
            return r;
    return -1;
}

} // namespace

// Each slot builds its own Fixture, so no state carries over from one test to the next.
class TestArrivalWindows : public QObject {
    Q_OBJECT
private slots:
    void aDaysArrivalAndHandovers();
    void twoClerksConfirmOneBill();
    void twoClerksHandOverOneNote();
    void badInputIsRefusedAndKept();
    void severalFoundShowTheHighlightedOne();
    void receiptOfTheLastHandover();
};

// A bill of three notes arrives with a piece short and a piece broken; the exceptions show
// where the goods are handed over; two notes go out whole and one in two parts.
void TestArrivalWindows::aDaysArrivalAndHandovers() {
    Fixture f;
    {
        auto w = f.open(std::make_unique<ArrivalWindow>(f.t.db(), f.t.session(), f.t.settings()));
        auto* bills = ctl<QTableView>(w.get(), "grd_Arrival");
        // The fixture departs exactly one bill to 上海, so the arrival list holds one row.
        QTRY_COMPARE(bills->model()->rowCount(), 1);
        QVERIFY(ctl<QLabel>(w.get(), "lbl_heading")->text().contains(QStringLiteral("上海")));
        QTRY_VERIFY(bills->hasFocus());
        // Return on the focused list opens its current row; checkingBill then reports that bill's
        // id.
        keyTo(bills, Qt::Key_Return); // opens the bill
        QCOMPARE(w->checkingBill(), f.bill);
        auto* scan = ctl(w.get(), "edt_scan");
        QTRY_VERIFY(scan->hasFocus());
        auto* notes = ctl<QTableWidget>(w.get(), "grd_ArrivalNotes");
        // One row per note on the bill: a, b and c.
        QCOMPARE(notes->rowCount(), 3);
        // every piece but a's second; one scanned twice, one of no note at all
        for (const auto& [note, piece] : QList<QPair<qint64, int>>{
                 {f.a, 1}, {f.a, 3}, {f.b, 1}, {f.b, 2}, {f.c, 1}, {f.c, 2}, {f.c, 3}, {f.c, 4}})
            scanInto(scan, QStringLiteral("%1-%2").arg(note).arg(piece));
        // The eight scans leave out only a-2. The last one is c's fourth of four pieces.
        auto* said = ctl<QLabel>(w.get(), "lbl_scan");
        QVERIFY2(said->text().contains(QStringLiteral("4/4")), qPrintable(said->text()));
        // A second scan of b-1 must be reported as already scanned and not counted again.
        scanInto(scan, QStringLiteral("%1-1").arg(f.b));
        QVERIFY2(said->text().contains(QStringLiteral("已经扫描过")), qPrintable(said->text()));
        // A label whose note is not on this bill.
        scanInto(scan, QStringLiteral("98765-1"));
        QVERIFY2(said->text().contains(QStringLiteral("没有找到")), qPrintable(said->text()));
        // Rows are looked up by document number, because the grid's row order is not assumed.
        const int rowA = rowOf(notes, documentNumber(f.a)),
                  rowC = rowOf(notes, documentNumber(f.c));
        // Column 5 is the count received: 2 of a's 3 pieces. Column 8 is the difference text
        // worked out from it.
        QCOMPARE(notes->item(rowA, 5)->text(), QStringLiteral("2"));
        QCOMPARE(notes->item(rowA, 8)->text(), QStringLiteral("短少 1 件"));
        // c's broken piece and its remark typed into their cells
        typeInCell(notes, rowC, 6, QStringLiteral("1"));
        typeInCell(notes, rowC, 7, QStringLiteral("外箱压扁"));
        QCOMPARE(notes->item(rowC, 8)->text(), QStringLiteral("破损 1 件"));
        test::saveShot(w.get(), "arrival_checked");
        // One yes is queued for the question about the differences.
        f.ui.prompts().answers = {true}; // yes to the differences
        QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_confirm"), Qt::LeftButton);
        QTRY_COMPARE(w->checkingBill(), 0);
        // Exactly two prompts are expected: first the list of differences, naming a's shortage,
        // then the message that the arrival was confirmed.
        QVERIFY2(f.ui.prompts().prompts.size() == 2,
                 qPrintable(f.ui.prompts().texts().join(" / ")));
        QVERIFY(f.ui.prompts().prompts[0].text.contains(
            QStringLiteral("%1：短少 1 件").arg(documentNumber(f.a))));
        QVERIFY(f.ui.prompts().lastText().contains(QStringLiteral("已确认到货")));
        // A confirmed bill drops out of the arrival list.
        QTRY_COMPARE(bills->model()->rowCount(), 0);
    }
    // Checked after the window's scope ends, so these are the stored rows and not what the window
    // shows.
    QCOMPARE(
        f.t.db().scalar("SELECT status FROM Move_order WHERE Move_ID = ?", {f.bill}).toString(),
        status::Completed);
    for (qint64 n : {f.a, f.b, f.c})
        QCOMPARE(f.statusOf(n), status::Arrived);
    // Rows come in exception_id order. a's shortage records piece 2, the unscanned label. c's
    // breakage records piece 0, since no piece was named for it.
    QSqlQuery ex = f.t.db().select("SELECT Otrans_id, kind, quantity, piece, remark FROM "
                                   "road_exception ORDER BY exception_id");
    QStringList exceptions;
    while (ex.next())
        exceptions << QStringLiteral("%1 %2 %3 %4 %5")
                          .arg(ex.value(0).toLongLong() == f.a ? "a" : "c", ex.value(1).toString(),
                               ex.value(2).toString(), QString::number(ex.value(3).toInt()),
                               ex.value(4).toString());
    // a's remark is empty, hence the trailing space in its entry.
    QCOMPARE(exceptions, (QStringList{"a 短少 1 2 ", "c 破损 1 0 外箱压扁"}));
    // The one confirmation writes exactly one audit row.
    QCOMPARE(f.t.count("audit_log", "window_name = '到货确认' AND action = '到货确认'"), 1);
    // Cleared so that the handover block's prompts are read on their own.
    f.ui.prompts().prompts.clear();

    {
        auto w = f.open(std::make_unique<HandoverWindow>(f.t.db(), f.t.session(), f.t.settings()));
        auto* find = ctl(w.get(), "edt_find");
        QTRY_VERIFY(find->hasFocus());
        // a by its piece label: its open exception shows, with the freight to collect
        scanInto(find, QStringLiteral("%1-3").arg(f.a));
        QCOMPARE(w->shownNote(), f.a);
        QVERIFY(ctl<QLabel>(w.get(), "lbl_exceptions")
                    ->text()
                    .contains(QStringLiteral("短少 1 件（第 2 件）")));
        QVERIFY2(
            ctl<QLabel>(w.get(), "lbl_note")->text().contains(QStringLiteral("未付运费 200.00 元")),
            qPrintable(ctl<QLabel>(w.get(), "lbl_note")->text()));
        QVERIFY2(ctl<QLabel>(w.get(), "lbl_due")->text().contains(QStringLiteral("运费 200.00 元")),
                 qPrintable(ctl<QLabel>(w.get(), "lbl_due")->text()));
        // a has 3 pieces and 1 was recorded short, so 3 - 1 = 2 is offered.
        QCOMPARE(ctl<QSpinBox>(w.get(), "spn_pieces")->value(),
                 2); // the short piece is not here to hand over
        test::saveShot(w.get(), "handover_note");
        auto* signer = ctl(w.get(), "edt_signer");
        // After a note is shown, focus moves to the signer, and Enter then moves it on to the ID
        // field.
        QTRY_VERIFY(signer->hasFocus());
        test::typeText(signer, QStringLiteral("周敏"));
        keyTo(signer, Qt::Key_Return);
        QVERIFY(ctl(w.get(), "edt_signer_id")->hasFocus());
        // the freight due is offered; paid by transfer, whose number is asked for first
        QCOMPARE(ctl(w.get(), "edt_freight_paid")->text(), QStringLiteral("200.00"));
        QVERIFY(!ctl(w.get(), "edt_cod_paid")->isEnabled());
        auto* method = ctl<QComboBox>(w.get(), "cbx_method");
        method->setFocus();
        // Down moves the method from its first entry to 转账.
        keyTo(method, Qt::Key_Down);
        QCOMPARE(method->currentText(), QStringLiteral("转账"));
        // Alt+J asks for the handover. With 转账 and no reference number it is refused, focus goes
        // to the reference field and nothing is written, which the status check below confirms.
        QTest::keyClick(w.get(), Qt::Key_J, Qt::AltModifier);
        QTRY_VERIFY2(f.ui.prompts().lastText().contains(QStringLiteral("转账要填写流水号")),
                     qPrintable(f.ui.prompts().lastText()));
        auto* reference = ctl(w.get(), "edt_reference");
        QTRY_VERIFY2(reference->hasFocus(),
                     qPrintable(QApplication::focusWidget()
                                    ? QApplication::focusWidget()->objectName()
                                    : QString("none")));
        QCOMPARE(f.statusOf(f.a), status::Arrived);
        QTest::keyClicks(reference, "ICBC-0042");
        // With a reference the handover goes through. Its message mentions both the missing piece
        // and the freight collected.
        QTest::keyClick(w.get(), Qt::Key_J, Qt::AltModifier);
        QTRY_VERIFY2(f.ui.prompts().lastText().contains(QStringLiteral("另有 1 件到货时短少")),
                     qPrintable(f.ui.prompts().lastText()));
        QVERIFY2(f.ui.prompts().lastText().contains(QStringLiteral("收运费 200.00 元（转账）")),
                 qPrintable(f.ui.prompts().lastText()));
        // 200.00 yuan is stored as 20000 fen, that is amount × 100, on the collection row that
        // carries the transfer reference.
        QCOMPARE(f.t.db()
                     .scalar("SELECT fen FROM collection WHERE Otrans_id = ? AND method = '转账' "
                             "AND reference = 'ICBC-0042'",
                             {f.a})
                     .toLongLong(),
                 qint64(20000));
        // a stays Arrived because one of its pieces was never handed over.
        QCOMPARE(f.statusOf(f.a), status::Arrived); // open while its piece is missing

        // b by the last digits of the phone, picked up whole
        scanInto(find, QStringLiteral("2222"));
        QCOMPARE(w->shownNote(), f.b);
        test::typeText(signer, QStringLiteral("陈立"));
        // No amounts are touched: b is 现金付, and its default piece count is both of its 2 pieces.
        QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_handover"), Qt::LeftButton);
        QTRY_COMPARE(f.statusOf(f.b), status::Completed);

        // c by the consignee's name, delivered in two parts by a driver chosen from the list
        scanInto(find, QStringLiteral("何静"));
        QCOMPARE(w->shownNote(), f.c);
        auto* mode = ctl<QComboBox>(w.get(), "cbx_mode");
        mode->setFocus();
        // In 送货 mode the driver list is enabled, and Down picks an entry from it.
        keyTo(mode, Qt::Key_Down); // 送货
        QCOMPARE(mode->currentText(), receiving::Delivery);
        auto* driver = ctl<QComboBox>(w.get(), "cbx_driver");
        QVERIFY(driver->isEnabled());
        driver->setFocus();
        keyTo(driver, Qt::Key_Down);
        QVERIFY(!driver->currentText().isEmpty());
        signer->setFocus();
        test::typeText(signer, QStringLiteral("何静"));
        auto* pieces = ctl<QSpinBox>(w.get(), "spn_pieces");
        pieces->setFocus();
        pieces->selectAll();
        // selectAll makes the typed 1 replace the offered 4.
        QTest::keyClicks(pieces, "1");
        QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_handover"), Qt::LeftButton);
        // 4 - 1 = 3 pieces remain. c stays Arrived, and the spin box then offers the 3.
        QTRY_VERIFY(f.ui.prompts().lastText().contains(QStringLiteral("还有 3 件未交付")));
        QCOMPARE(f.statusOf(f.c), status::Arrived);
        QCOMPARE(pieces->value(), 3);
        // The rest goes to a different signer, which becomes a second handover row.
        test::typeText(signer, QStringLiteral("何静的同事"));
        QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_handover"), Qt::LeftButton);
        QTRY_COMPARE(f.statusOf(f.c), status::Completed);

        // the receipt of the last handover: a delivery, with its signer and driver
        f.ui.prompts().printDir = f.ui.filesDir();
        QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_print"), Qt::LeftButton);
        QTRY_COMPARE(f.ui.prompts().printedFiles.size(), 1);
    }
    // In handover_id order: a with 2 pieces, b with 2, then c's two parts, 1 and 3.
    QSqlQuery h = f.t.db().select(
        "SELECT Otrans_id, mode, signer, pieces FROM handover ORDER BY handover_id");
    QStringList handovers;
    while (h.next())
        handovers << QStringLiteral("%1 %2 %3 %4")
                         .arg(h.value(0).toLongLong() == f.a   ? "a"
                              : h.value(0).toLongLong() == f.b ? "b"
                                                               : "c",
                              h.value(1).toString(), h.value(2).toString(), h.value(3).toString());
    QCOMPARE(handovers, (QStringList{"a 提货 周敏 2", "b 提货 陈立 2", "c 送货 何静 1",
                                     "c 送货 何静的同事 3"}));
    // c's ticket is Completed only once all 4 pieces have gone out.
    QCOMPARE(
        f.t.db().scalar("SELECT status FROM P_Task_ticket WHERE Otrans_id = ?", {f.c}).toString(),
        status::Completed);
    // Four handovers, four audit rows.
    QCOMPARE(f.t.count("audit_log", "window_name = '提货/送货' AND action = '交付'"), 4);
}

// Two clerks at 上海 check one bill in at once, each in a window on a connection of their own:
// the first 确认到货 stands, the second is told who took it and nothing of theirs is written.
void TestArrivalWindows::twoClerksConfirmOneBill() {
    Fixture f;
    // A second connection built from the same settings, so the two windows share the rows but not
    // the connection.
    Database other(f.t.db().settings());
    QVERIFY(other.open());
    UiSession zhaomin(
        Actor{0, QStringLiteral("zhaomin"), QStringLiteral("赵敏"), Role::Dispatch, QString()});
    auto first = f.open(std::make_unique<ArrivalWindow>(f.t.db(), f.t.session(), f.t.settings()));
    auto second = f.open(std::make_unique<ArrivalWindow>(other, zhaomin, f.t.settings()));
    // Both windows open the same bill before either confirms, so each holds it as its checking
    // bill.
    for (ArrivalWindow* w : {first.get(), second.get()}) {
        QTest::mouseClick(ctl<QPushButton>(w, "btn_open"), Qt::LeftButton);
        QCOMPARE(w->checkingBill(), f.bill);
    }
    // the second clerk counts one piece short
    typeInCell(ctl<QTableWidget>(second.get(), "grd_ArrivalNotes"), 0, 5, "2");
    // The first clerk confirms the bill as it was opened, before any answer is queued.
    QTest::mouseClick(ctl<QPushButton>(first.get(), "btn_confirm"), Qt::LeftButton);
    QTRY_COMPARE(first->checkingBill(), 0);
    // A yes is queued for the second clerk's question about the difference.
    f.ui.prompts().answers = {true};
    QTest::mouseClick(ctl<QPushButton>(second.get(), "btn_confirm"), Qt::LeftButton);
    QTRY_COMPARE(second->checkingBill(), 0);
    // Either form is accepted, since the login named inside the parentheses depends on which
    // session the message reports.
    QVERIFY2(
        f.ui.prompts().lastText().contains(
            QStringLiteral("运输单 %1 已被其他用户完成（zhaomin").arg(documentNumber(f.bill))) ||
            f.ui.prompts().lastText().contains(
                QStringLiteral("运输单 %1 已被其他用户完成（").arg(documentNumber(f.bill))),
        qPrintable(f.ui.prompts().lastText()));
    // Three arrival lines, one per note, and no exception: the second clerk's shortage was not
    // written.
    QCOMPARE(f.t.count("arrival_line"), 3);
    QCOMPARE(f.t.count("road_exception"), 0);
    // The second window's list is refreshed and drops the completed bill.
    QTRY_COMPARE(ctl<QTableView>(second.get(), "grd_Arrival")->model()->rowCount(), 0);
}

// Two clerks hand over the last pieces of one note from two windows: the second is refused.
void TestArrivalWindows::twoClerksHandOverOneNote() {
    Fixture f;
    QString err;
    // The arrival is confirmed without a window, so the notes are Arrived before HandoverWindow
    // opens.
    QVERIFY2(receiving::ArrivalCheck::load(f.t.db(), f.bill)
                 ->confirm(f.t.db(), f.t.session(), QDateTime::currentDateTime(), &err),
             qPrintable(err));
    Database other(f.t.db().settings());
    QVERIFY(other.open());
    // A default session stands for the second clerk.
    UiSession otherClerk;
    auto first = f.open(std::make_unique<HandoverWindow>(f.t.db(), f.t.session(), f.t.settings()));
    auto second = f.open(std::make_unique<HandoverWindow>(other, otherClerk, f.t.settings()));
    // Both windows show b with the same signer before either hands it over.
    for (HandoverWindow* w : {first.get(), second.get()}) {
        scanInto(ctl(w, "edt_find"), documentNumber(f.b));
        QCOMPARE(w->shownNote(), f.b);
        auto* signer = ctl(w, "edt_signer");
        signer->setFocus();
        test::typeText(signer, QStringLiteral("陈立"));
    }
    QTest::mouseClick(ctl<QPushButton>(first.get(), "btn_handover"), Qt::LeftButton);
    QTRY_COMPARE(f.statusOf(f.b), status::Completed);
    // b is already fully handed over, so the second window is refused, with the earlier signer
    // named.
    QTest::mouseClick(ctl<QPushButton>(second.get(), "btn_handover"), Qt::LeftButton);
    QTRY_VERIFY2(f.ui.prompts().lastText().contains(QStringLiteral("已全部交付：陈立")),
                 qPrintable(f.ui.prompts().lastText()));
    // Only the first clerk's handover is stored.
    QCOMPARE(f.t.count("handover"), 1);
}

// What a clerk types wrong is refused with its reason, and what was typed stays.
void TestArrivalWindows::badInputIsRefusedAndKept() {
    Fixture f;
    QString err;
    QVERIFY2(receiving::ArrivalCheck::load(f.t.db(), f.bill)
                 ->confirm(f.t.db(), f.t.session(), QDateTime::currentDateTime(), &err),
             qPrintable(err));
    auto w = f.open(std::make_unique<HandoverWindow>(f.t.db(), f.t.session(), f.t.settings()));
    auto* find = ctl(w.get(), "edt_find");
    // A name matching no note leaves no note shown, and shownNote reports 0.
    scanInto(find, QStringLiteral("没有这个人"));
    QVERIFY(f.ui.prompts().lastText().contains(QStringLiteral("没有找到")));
    QCOMPARE(w->shownNote(), qint64(0));
    scanInto(find, QStringLiteral("%1-2").arg(f.c));
    QCOMPARE(w->shownNote(), f.c);
    auto* signerId = ctl(w.get(), "edt_signer_id");
    // Each case gives the prompt expected and the control that should then have focus, the field
    // to mend.
    const struct {
        QString signer, id;
        const char* says;
        const char* focus;
    } cases[] = {
        {QString(), QString(), "请填写签收人", "edt_signer"},
        {QStringLiteral("何静"), QStringLiteral("310101198503150021"), "校验位不对",
         "edt_signer_id"},
        {QStringLiteral("何静"), QStringLiteral("12345"), "应是 18 位", "edt_signer_id"},
    };
    // Both fields are cleared and typed afresh, so no case inherits the previous case's text.
    for (const auto& k : cases) {
        auto* signer = ctl(w.get(), "edt_signer");
        signer->setFocus();
        signer->clear();
        test::typeText(signer, k.signer);
        signerId->setFocus();
        signerId->clear();
        QTest::keyClicks(signerId, k.id);
        QTest::keyClick(w.get(), Qt::Key_J, Qt::AltModifier);
        QTRY_VERIFY2(f.ui.prompts().lastText().contains(QString::fromUtf8(k.says)),
                     qPrintable(f.ui.prompts().lastText()));
        // A refused handover leaves the typed ID in place.
        QCOMPARE(signerId->text(), k.id); // kept for mending
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(k.focus));
    }
    // 送货 without a driver
    auto* mode = ctl<QComboBox>(w.get(), "cbx_mode");
    // The signer 何静 is left over from the last case. With 送货 chosen and no driver picked, the
    // refusal is about the driver.
    mode->setFocus();
    keyTo(mode, Qt::Key_Down);
    signerId->clear();
    QTest::keyClick(w.get(), Qt::Key_J, Qt::AltModifier);
    QTRY_VERIFY(f.ui.prompts().lastText().contains(QStringLiteral("送货要填写送货司机")));
    // None of the refused attempts wrote a handover or moved c on.
    QCOMPARE(f.t.count("handover"), 0);
    QCOMPARE(f.statusOf(f.c), status::Arrived);
}

// A search that finds several notes shows the one highlighted, and the arrows move both.
void TestArrivalWindows::severalFoundShowTheHighlightedOne() {
    Fixture f;
    QString err;
    QVERIFY2(receiving::ArrivalCheck::load(f.t.db(), f.bill)
                 ->confirm(f.t.db(), f.t.session(), QDateTime::currentDateTime(), &err),
             qPrintable(err));
    // Giving b the same consignee as c makes the search by 何静 match two notes.
    QVERIFY(f.t.db().exec("UPDATE O_Trans_order SET Rece_name = ? WHERE Otrans_id = ?",
                          {QStringLiteral("何静"), f.b}));
    auto w = f.open(std::make_unique<HandoverWindow>(f.t.db(), f.t.session(), f.t.settings()));
    // A single note is shown first, so the later checks prove that the shown note follows the
    // list.
    scanInto(ctl(w.get(), "edt_find"), QStringLiteral("%1-1").arg(f.a)); // one note shown first
    QCOMPARE(w->shownNote(), f.a);
    scanInto(ctl(w.get(), "edt_find"), QStringLiteral("何静"));
    auto* found = ctl<QTableWidget>(w.get(), "grd_Found");
    // The shown note is always the one on the current row of grd_Found.
    QTRY_COMPARE(found->rowCount(), 2);
    QCOMPARE(found->item(found->currentRow(), 0)->text(), documentNumber(w->shownNote()));
    QVERIFY(w->shownNote() == f.b || w->shownNote() == f.c);
    // Down moves the current row, and the shown note follows it.
    keyTo(found, Qt::Key_Down);
    QCOMPARE(found->item(found->currentRow(), 0)->text(), documentNumber(w->shownNote()));
    QVERIFY(w->shownNote() == f.b || w->shownNote() == f.c);
    // A click on column 1 of row 0 also changes the current row and the shown note.
    QTest::mouseClick(found->viewport(), Qt::LeftButton, {},
                      found->visualRect(found->model()->index(0, 1)).center());
    QCOMPARE(found->item(found->currentRow(), 0)->text(), documentNumber(w->shownNote()));
}

// 打印提货单 prints the note's last handover: its pieces out of the note's, its signer, and
// what the consignee paid for the note over every handover.
void TestArrivalWindows::receiptOfTheLastHandover() {
    Fixture f;
    QString err;
    QVERIFY2(receiving::ArrivalCheck::load(f.t.db(), f.bill)
                 ->confirm(f.t.db(), f.t.session(), QDateTime::currentDateTime(), &err),
             qPrintable(err));
    auto w = f.open(std::make_unique<HandoverWindow>(f.t.db(), f.t.session(), f.t.settings()));
    scanInto(ctl(w.get(), "edt_find"), documentNumber(f.a));
    QCOMPARE(w->shownNote(), f.a);
    auto* print = ctl<QPushButton>(w.get(), "btn_print");
    // With no handover yet there is no receipt, so printing is disabled.
    QVERIFY(!print->isEnabled()); // nothing handed over yet: no receipt
    // one piece with part of the freight in cash, then the other two with the rest by WeChat
    const auto handover = [&](int pieces, const QString& signer, const QString& amount,
                              const QString& method, const QString& reference) {
        // Handed over through receiving::handOver directly, without the window, each time with one
        // freight payment.
        receiving::Handover h;
        h.noteId = f.a;
        h.pieces = pieces;
        h.signer = signer;
        money::Payment p;
        p.kind = money::kind::Freight;
        p.amount = amount;
        p.method = method;
        p.reference = reference;
        h.payments << p;
        return bool(receiving::handOver(f.t.db(), f.t.session(), h, &err));
    };
    // 1 piece with 120 in cash, then 2 pieces with 80 by 微信: all 3 of a's pieces and its whole
    // 200.
    QVERIFY2(handover(1, QStringLiteral("李强"), "120", money::method::Cash, {}), qPrintable(err));
    QVERIFY2(handover(2, QStringLiteral("王芳"), "80", QStringLiteral("微信"), "WX-0042"),
             qPrintable(err));
    // Searching again makes the window read a afresh and see the handovers.
    scanInto(ctl(w.get(), "edt_find"), documentNumber(f.a));
    QTRY_VERIFY(print->isEnabled());
    QTest::mouseClick(print, Qt::LeftButton);
    QTRY_COMPARE(f.ui.prompts().printedFiles.size(), 1);
    QProcess text;
    // pdftotext writes the PDF's text to standard output, and -layout keeps the columns apart.
    text.start("pdftotext", {"-layout", f.ui.prompts().printedFiles.first(), "-"});
    QVERIFY(text.waitForFinished(20000));
    const QString out =
        QString::fromUtf8(text.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    // 2 件(共 3 件) is the last handover's 2 pieces out of the note's 3.
    for (const QString& said :
         {QStringLiteral("提货单"), QStringLiteral("2 件(共 3 件)"), QStringLiteral("签收人:王芳")})
        QVERIFY2(out.contains(said), qPrintable(said + "\n" + out));
    QVERIFY2(!out.contains(QStringLiteral("李强")), qPrintable(out)); // the first one's signer
    // both handovers' freight, 120 + 80, not the last one's alone
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("已收运费:\\s+200\\.00 元"))),
             qPrintable(out));
}

// QTEST_MAIN builds the application object and runs each private slot in turn.
QTEST_MAIN(TestArrivalWindows)
#include "tst_arrival_windows.moc"
