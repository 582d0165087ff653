/*
 * Runs the money windows the way a user would, each test on a fresh TestDatabase under a UiHarness
 * that collects prompts and printed file paths for the asserts to read back. Each test first
 * builds notes through the core calls: it makes them, departs the bill, confirms arrival at 上海 and
 * hands the goods over with payments. Only then does it open SettlementWindow or CodWindow, press
 * its buttons and keys, and check grids, labels, prompt texts, printed-file counts and database
 * rows. Which person the session holds decides who acts, so each setPerson comes before the window
 * or core call that should act as that person.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include "core/db/database.h"
#include "core/money/collections.h"
#include "core/workflow/receiving.h"
#include "print/number_text.h"
#include "support/road_fixture.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/money/cod_window.h"
#include "ui/money/settlement_window.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::TypedNote;
using freight::test::UiHarness;

namespace {

// Finds a child by object name, as QLineEdit unless another type is given; a missing control logs
// its name and yields null, so a renamed object name shows up in the log.
template <typename T = QLineEdit> T* ctl(QWidget* w, const char* name) {
    T* child = w->findChild<T*>(QLatin1String(name));
    if (!child)
        qWarning("no control %s", name);
    return child;
}

// Sets the session person before building the window, then waits until it is exposed so key and
// mouse events reach it; the caller owns the window and it closes when the unique_ptr leaves
// scope.
std::unique_ptr<SettlementWindow> openAs(TestDatabase& t, const QString& login, Role role) {
    t.session().setPerson(Actor{0, login, login, role, QString()});
    auto w = std::make_unique<SettlementWindow>(t.db(), t.session(), t.settings());
    w->resize(1000, 640);
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

// Clicks the centre of the row's column-1 cell inside the viewport, because viewport coordinates
// are what the view hit-tests, then waits until the selection reaches currentRow.
void clickRow(QTableWidget* grid, int row) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(row, 1)).center());
    QTRY_COMPARE(grid->currentRow(), row);
}

} // namespace

class TestMoneyWindows : public QObject {
    Q_OBJECT
private slots:
    void settledSentBackAndTakenIn();
    void remittedArrivedAndPaid();
    void mistakeCorrectedByItsOpposite();
};

// The clerk at 上海 settles the day's three collections (Alt+J, the 日结单 printed); 财务 sends it
// back for want of a reason first refused, the clerk settles again and 财务 takes it in (Alt+Q).
void TestMoneyWindows::settledSentBackAndTakenIn() {
    UiHarness ui;
    TestDatabase t;
    // Printed files go to the harness's folder, so the 日结单 PDF can be read back with pdftotext
    // below.
    ui.prompts().printDir = ui.filesDir();
    // The first note collects 120.30 freight on arrival; the second is paid at sending with 0
    // freight and gets its collection-on-delivery amount next.
    QList<qint64> notes{
        test::makeNote(t,
                       TypedNote{1, "周敏", "13900000001", "货到付", "上海", "京华电子", "120.30"}),
        test::makeNote(t, TypedNote{1, "陈立", "13900000002", "现金付", "上海", "燕山商贸", "0"})};
    QString err;
    // Sets a 999.99 collection on the second note with a 10 fee; a failure's text becomes the
    // assert message.
    QVERIFY2(money::setCod(t.db(), t.session(), notes[1], "999.99", "10", &err), qPrintable(err));
    const int bill = test::departedBill(t, notes);
    test::workAt(t, "上海");
    QVERIFY2(receiving::ArrivalCheck::load(t.db(), bill)
                 ->confirm(t.db(), t.session(), QDateTime::currentDateTime(), &err),
             qPrintable(err));
    t.session().setPerson(Actor{0, "shen", "shen", Role::Dispatch, QString()});
    // Builds one Payment from kind, amount, method and reference, so each handover lists its
    // payments on one line.
    const auto pay = [](const QString& kind, const QString& amount, const QString& how,
                        const QString& ref) {
        money::Payment p;
        p.kind = kind;
        p.amount = amount;
        p.method = how;
        p.reference = ref;
        return p;
    };
    receiving::Handover h;
    h.signer = "收货人";
    h.pieces = 1;
    h.noteId = notes[0];
    h.payments = {pay(money::kind::Freight, "120.30", money::method::Cash, {})};
    QVERIFY2(receiving::handOver(t.db(), t.session(), h, &err), qPrintable(err));
    h.noteId = notes[1];
    // The 999.99 is taken in two parts, 900 in cash and 99.99 by 微信 with reference WX-1, which
    // with the freight makes three unsettled lines for shen.
    h.payments = {pay(money::kind::Cod, "900", money::method::Cash, {}),
                  pay(money::kind::Cod, "99.99", "微信", "WX-1")};
    QVERIFY2(receiving::handOver(t.db(), t.session(), h, &err), qPrintable(err));

    {
        auto w = openAs(t, "shen", Role::Dispatch);
        QCOMPARE(ctl<QTableWidget>(w.get(), "grd_Unsettled")->rowCount(), 3);
        const QString sums = ctl<QLabel>(w.get(), "lbl_sums")->text();
        // The total is 120.30 + 900 + 99.99 = 1120.29, of which cash is 120.30 + 900 = 1020.30 and
        // 微信 99.99.
        QVERIFY2(sums.contains("合计 <b>1120.29 元</b>") && sums.contains("现金 1020.30") &&
                     sums.contains("微信 99.99"),
                 qPrintable(sums));
        QVERIFY(!ctl<QPushButton>(w.get(), "btn_confirm")
                     ->isEnabled()); // a clerk does not take in his own cash
        test::saveShot(w.get(), "settlement_clerk");
        // Alt+J settles, prints the 日结单 and empties the unsettled grid into one settlement.
        QTest::keyClick(w.get(), Qt::Key_J, Qt::AltModifier);
        QTRY_COMPARE(ui.prompts().printedFiles.size(), 1);
        QVERIFY(ui.prompts().prompts.first().text.contains("日结单 1 已生成"));
        QCOMPARE(ctl<QTableWidget>(w.get(), "grd_Unsettled")->rowCount(), 0);
        QCOMPARE(ctl<QTableWidget>(w.get(), "grd_Settlements")->rowCount(), 1);
    }
    // Amounts are stored in fen: 12030 freight plus 99999 collected gives 112029, the 1120.29
    // shown.
    QCOMPARE(t.db()
                 .scalar("SELECT freight_fen + cod_fen FROM settlement WHERE settlement_id = 1")
                 .toLongLong(),
             qint64(112029));
    {
        // the printed 日结单 counts what is handed in by method
        QProcess text;
        // -layout keeps columns apart, and all blanks are then removed so the asserts do not
        // depend on how wide the columns are.
        text.start("pdftotext", {"-layout", ui.prompts().printedFiles.first(), "-"});
        QVERIFY(text.waitForFinished(20000));
        const QString read =
            QString::fromUtf8(text.readAllStandardOutput()).remove(QLatin1Char(' '));
        QVERIFY2(read.contains(QString::fromUtf8("微信")) && read.contains("99.99") &&
                     read.contains("1020.30"),
                 qPrintable(read));
    }

    {
        auto w = openAs(t, "cai", Role::Finance);
        auto* list = ctl<QTableWidget>(w.get(), "grd_Settlements");
        QCOMPARE(list->rowCount(), 1);
        clickRow(list, 0);
        // The first return has no reason, so it is refused with a prompt and the focus moves to
        // the reason field.
        QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_return"), Qt::LeftButton);
        QTRY_VERIFY(ui.prompts().lastText().contains("退回日结单要写明原因"));
        auto* reason = ctl(w.get(), "edt_reason");
        QTRY_VERIFY(reason->hasFocus());
        test::typeText(reason, "现金少 100 元");
        QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_return"), Qt::LeftButton);
        QTRY_VERIFY(ui.prompts().lastText().contains("已退回"));
    }
    QCOMPARE(t.db().scalar("SELECT reason FROM settlement WHERE settlement_id = 1").toString(),
             QString("现金少 100 元"));
    // A returned settlement gives its three lines back to the clerk as unsettled.
    QCOMPARE(money::unsettled(t.db(), "shen").size(), 3);

    {
        auto w = openAs(t, "shen", Role::Dispatch);
        // Settling again makes settlement 2 and prints a second file.
        QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_settle"), Qt::LeftButton);
        QTRY_COMPARE(ui.prompts().printedFiles.size(), 2);
    }
    {
        auto w = openAs(t, "cai", Role::Finance);
        auto* list = ctl<QTableWidget>(w.get(), "grd_Settlements");
        // Settlement 1 is returned and no longer listed for finance, so row 0 must be settlement
        // 2.
        QCOMPARE(list->rowCount(), 1); // the waiting one only
        QCOMPARE(list->item(0, 0)->text(), QString("2"));
        clickRow(list, 0);
        // Alt+Q is the shortcut for taking the selected settlement in.
        QTest::keyClick(w.get(), Qt::Key_Q, Qt::AltModifier);
        QTRY_VERIFY(ui.prompts().lastText().contains("日结单 2 已交款确认"));
        QCOMPARE(list->rowCount(), 0);
    }
    // State and confirmer are joined by || so that one scalar checks both.
    QCOMPARE(t.db()
                 .scalar("SELECT state || confirmed_by FROM settlement WHERE settlement_id = 2")
                 .toString(),
             QString("已确认cai"));
    // Once the settlement is confirmed, the second note's collection counts as settled.
    QCOMPARE(money::codOf(t.db(), notes[1])->state, money::codState::Settled);
}

// 上海's 财务 remits what its clerk collected for 北京 (the place and the method chosen by keys,
// the transfer's number typed); 北京's 财务 confirms it arrived and pays the shipper in cash
// against a signature; the book then owes the shipper nothing.
void TestMoneyWindows::remittedArrivedAndPaid() {
    UiHarness ui;
    TestDatabase t;
    ui.prompts().printDir = ui.filesDir();
    // This note has 2 pieces and 0 freight, so all money in play is the collection.
    const qint64 note =
        test::makeNote(t, TypedNote{2, "陈立", "13900000002", "现金付", "上海", "燕山商贸", "0"});
    QString err;
    // A 1500.50 collection with a 15.01 fee; the shipper is later paid the difference.
    QVERIFY2(money::setCod(t.db(), t.session(), note, "1500.50", "15.01", &err), qPrintable(err));
    const int bill = test::departedBill(t, {note});
    test::workAt(t, "上海");
    QVERIFY2(receiving::ArrivalCheck::load(t.db(), bill)
                 ->confirm(t.db(), t.session(), QDateTime::currentDateTime(), &err),
             qPrintable(err));
    t.session().setPerson(Actor{0, "shen", "shen", Role::Dispatch, QString()});
    receiving::Handover h;
    h.noteId = note;
    h.signer = "陈立";
    h.pieces = 2;
    money::Payment p;
    p.kind = money::kind::Cod;
    p.amount = "1500.50";
    h.payments = {p};
    // The Payment sets only kind and amount and leaves the method at its default.
    QVERIFY2(receiving::handOver(t.db(), t.session(), h, &err), qPrintable(err));
    // Settling returns an optional settlement id; 0 stands for none and makes the confirm below
    // fail its assert.
    const qint64 day = money::settle(t.db(), t.session(), "shen", &err).value_or(0);
    t.session().setPerson(Actor{0, "cai", "cai", Role::Finance, QString()});
    // The collection has been settled and taken in by 上海's finance before the window opens to
    // remit it.
    QVERIFY2(money::confirmSettlement(t.db(), t.session(), day, &err), qPrintable(err));

    // Opens a CodWindow as the current session person, the same way openAs opens a
    // SettlementWindow.
    const auto open = [&] {
        auto w = std::make_unique<CodWindow>(t.db(), t.session(), t.settings());
        w->resize(1000, 620);
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
        return w;
    };
    {
        auto w = open();
        auto* tabs = ctl<QTabWidget>(w.get(), "tab_Cod");
        tabs->setFocus();
        // Ctrl+Tab on the tab widget moves from tab 0 to tab 1.
        QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier); // to 返款
        QTRY_COMPARE(tabs->currentIndex(), 1);
        auto* to = ctl<QComboBox>(w.get(), "cbx_remit_to");
        to->setFocus();
        // Home selects the first destination in the list, which must be 北京.
        QTest::keyClick(to, Qt::Key_Home);
        QCOMPARE(to->currentText(), QString("北京"));
        auto* how = ctl<QComboBox>(w.get(), "cbx_remit_method");
        how->setFocus();
        // Down moves the method from the first entry to the second, 转账.
        QTest::keyClick(how, Qt::Key_Down);
        QCOMPARE(how->currentText(), QString("转账"));
        // A transfer without its reference number is refused with a prompt before anything is
        // remitted.
        QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_remit"), Qt::LeftButton);
        QTRY_VERIFY2(ui.prompts().lastText().contains("转账要填写流水号"),
                     qPrintable(ui.prompts().lastText()));
        QTest::keyClicks(ctl(w.get(), "edt_remit_reference"), "BOC-20261213");
        // Alt+R remits once the reference is typed; the list is numbered 1 and printed straight
        // away.
        QTest::keyClick(w.get(), Qt::Key_R, Qt::AltModifier);
        QTRY_VERIFY2(ui.prompts().lastText().contains("返款清单 1 已生成"),
                     qPrintable(ui.prompts().lastText()));
        QTRY_COMPARE(ui.prompts().printedFiles.size(), 1); // the list, printed at once
        QCOMPARE(ctl<QTableWidget>(w.get(), "grd_Remittances")->rowCount(), 1);
        // 北京 is owed it, on its way
        auto* balances = ctl<QTableWidget>(w.get(), "grd_Balances");
        QCOMPARE(balances->rowCount(), 1);
        QCOMPARE(balances->item(0, 0)->text(), QString("北京"));
        // Column 2 holds the 1500.50 owed to 北京; EditRole gives the number rather than the
        // formatted text.
        QCOMPARE(balances->item(0, 2)->data(Qt::EditRole).toDouble(), 1500.50);
    }
    // The session moves to 北京 and to its finance person before the window opens, so the second
    // window is seen from the receiving side.
    test::workAt(t, "北京");
    t.session().setPerson(Actor{0, "qian", "qian", Role::Finance, QString()});
    {
        auto w = open();
        auto* tabs = ctl<QTabWidget>(w.get(), "tab_Cod");
        tabs->setCurrentIndex(1);
        auto* list = ctl<QTableWidget>(w.get(), "grd_Remittances");
        QCOMPARE(list->rowCount(), 1);
        // Clicking the remittance fills the received amount with the full 1500.50 before arrival
        // is confirmed.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 2)).center());
        QTRY_COMPARE(ctl(w.get(), "edt_received")->text(), QString("1500.50"));
        QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_arrived"), Qt::LeftButton);
        QTRY_VERIFY2(ui.prompts().lastText().contains("已确认到账"),
                     qPrintable(ui.prompts().lastText()));

        tabs->setCurrentIndex(2);
        QCOMPARE(ctl<QComboBox>(w.get(), "cbx_shipper")->currentText(), QString("燕山商贸"));
        // Paying in cash without a signer is refused with a prompt.
        QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_pay"), Qt::LeftButton);
        QTRY_VERIFY2(ui.prompts().lastText().contains("现金付款要填写签收人"),
                     qPrintable(ui.prompts().lastText()));
        auto* signer = ctl(w.get(), "edt_signer");
        signer->setFocus();
        test::typeText(signer, "燕山商贸 李会计");
        QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_pay"), Qt::LeftButton);
        // The shipper gets the collection less the fee: 1500.50 − 15.01 = 1485.49.
        QTRY_VERIFY2(ui.prompts().lastText().contains("付给燕山商贸 1485.49 元"),
                     qPrintable(ui.prompts().lastText()));
        QTRY_COMPARE(ui.prompts().printedFiles.size(),
                     2); // the payment's list, with the signature line

        tabs->setCurrentIndex(0);
        auto* books = ctl<QTableWidget>(w.get(), "grd_Books");
        // Besides the shipper's row, the book has a totals row.
        QTRY_COMPARE(books->rowCount(), 2); // 燕山商贸 and the totals
        QCOMPARE(books->item(0, 0)->text(), QString("燕山商贸"));
        QCOMPARE(books->item(0, 2)->data(Qt::EditRole).toDouble(), 1500.50);
        // Column 6 holds the 1485.49 paid out and column 7 the 0.00 still owed.
        QCOMPARE(books->item(0, 6)->data(Qt::EditRole).toDouble(), 1485.49);
        QCOMPARE(books->item(0, 7)->data(Qt::EditRole).toDouble(), 0.0);
        // every amount of the book reads as money, with its two decimals, a whole one too
        for (int c = 1; c < books->columnCount(); ++c) {
            const QString title = books->horizontalHeaderItem(c)->text();
            const QString shown =
                numberText(books->item(0, c)->data(Qt::EditRole), QString(), title);
            QVERIFY2(shown.contains(QLatin1Char('.')) &&
                         shown.section(QLatin1Char('.'), 1).size() == 2,
                     qPrintable(title + " " + shown));
        }
        test::saveShot(w.get(), "cod_books");
        QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_print"), Qt::LeftButton);
        // Printing the book is the third file, after the remittance list and the payment list.
        QTRY_COMPARE(ui.prompts().printedFiles.size(), 3);
    }
    // Paying the shipper moves the collection to the Paid state.
    QCOMPARE(money::codOf(t.db(), note)->state, money::codState::Paid);
}

// A payment taken twice by mistake is put right by its opposite, with the reason asked for.
void TestMoneyWindows::mistakeCorrectedByItsOpposite() {
    UiHarness ui;
    TestDatabase t;
    const qint64 note =
        test::makeNote(t, TypedNote{1, "周敏", "13900000001", "货到付", "上海", "京华电子", "80"});
    const int bill = test::departedBill(t, {note});
    test::workAt(t, "上海");
    QString err;
    QVERIFY2(receiving::ArrivalCheck::load(t.db(), bill)
                 ->confirm(t.db(), t.session(), QDateTime::currentDateTime(), &err),
             qPrintable(err));
    t.session().setPerson(Actor{0, "shen", "shen", Role::Dispatch, QString()});
    receiving::Handover h;
    h.noteId = note;
    h.signer = "周敏";
    h.pieces = 1;
    money::Payment p;
    p.amount = "80";
    // A copy of the 80 payment is marked as overpaid with its reason, so the handover records two
    // 80 lines.
    money::Payment twice = p;
    twice.overpaid = true;
    twice.reason = "顾客多给";
    h.payments = {p, twice};
    QVERIFY2(receiving::handOver(t.db(), t.session(), h, &err), qPrintable(err));
    auto w = openAs(t, "shen", Role::Dispatch);
    auto* lines = ctl<QTableWidget>(w.get(), "grd_Unsettled");
    QCOMPARE(lines->rowCount(), 2);
    // Row 1 is the second, overpaid line.
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {},
                      lines->visualRect(lines->model()->index(1, 1)).center());
    QTRY_COMPARE(lines->currentRow(), 1);
    // Correcting without a reason is refused and puts the focus on the reason field.
    QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_correct"), Qt::LeftButton);
    QTRY_VERIFY(ui.prompts().lastText().contains("冲正要写明原因"));
    auto* why = ctl(w.get(), "edt_correct_reason");
    QTRY_VERIFY(why->hasFocus());
    test::typeText(why, "退还多收的运费");
    // Typing moved the focus to the reason field, so the row is clicked again to make it current
    // before Alt+Z.
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {},
                      lines->visualRect(lines->model()->index(1, 1)).center());
    // Alt+Z corrects the current line by adding its opposite as a third line.
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::AltModifier);
    QTRY_COMPARE(lines->rowCount(), 3);
    // 80 + 80 − 80 = 80.00.
    QVERIFY2(ctl<QLabel>(w.get(), "lbl_sums")->text().contains("合计 <b>80.00 元</b>"),
             qPrintable(ctl<QLabel>(w.get(), "lbl_sums")->text()));
    // The opposite line holds −8000 fen and points at the line it reverses.
    QCOMPARE(t.db().scalar("SELECT fen FROM collection WHERE reverses IS NOT NULL").toLongLong(),
             qint64(-8000));
    QCOMPARE(t.db().scalar("SELECT reason FROM collection WHERE reverses IS NOT NULL").toString(),
             QString("退还多收的运费"));

    // settled and taken in, a line is still put right: from the 日结单 opened by a double-click
    QTest::keyClick(w.get(), Qt::Key_J, Qt::AltModifier);
    // Alt+J settles all three lines, so the unsettled grid empties.
    QTRY_COMPARE(lines->rowCount(), 0);
    // The newest settlement is the one just made.
    const qint64 day = t.db().scalar("SELECT MAX(settlement_id) FROM settlement").toLongLong();
    t.session().setPerson(Actor{}); // 管理员 takes it in
    QVERIFY2(money::confirmSettlement(t.db(), t.session(), day, &err), qPrintable(err));
    t.session().setPerson(Actor{0, "shen", "shen", Role::Dispatch, QString()});
    // Reload after switching back to the clerk refreshes the grids.
    w->reload();
    auto* days = ctl<QTableWidget>(w.get(), "grd_Settlements");
    // Filtering on the confirmed state lists the day just taken in.
    ctl<QComboBox>(w.get(), "cbx_state")->setCurrentText(money::settlementState::Confirmed);
    QTRY_COMPARE(days->rowCount(), 1);
    QTest::mouseClick(days->viewport(), Qt::LeftButton, {},
                      days->visualRect(days->model()->index(0, 1)).center());
    QTRY_COMPARE(days->currentRow(), 0);
    QTest::keyClick(days, Qt::Key_Return); // opens it
    QTRY_COMPARE(lines->rowCount(), 3);    // the day's three lines
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {},
                      lines->visualRect(lines->model()->index(0, 1)).center());
    // The same reason field is used, now for the first line of the confirmed day.
    test::typeText(why, "金额录错");
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {},
                      lines->visualRect(lines->model()->index(0, 1)).center());
    // The correction is checked by counting reversing rows in the database, since the grid shows
    // the day's lines.
    QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_correct"), Qt::LeftButton);
    QTRY_COMPARE(t.count("collection", "reverses IS NOT NULL"), 2);
    // The new correction belongs to no settlement, so it appears alone among the clerk's own
    // lines.
    QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_mine"), Qt::LeftButton);
    QTRY_COMPARE(lines->rowCount(), 1); // the correction waits for the next 结账
}

QTEST_MAIN(TestMoneyWindows)
#include "tst_money_windows.moc"
