// The account windows' dates as a clerk types them.
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "core/db/demo_data.h"
#include "core/db/dialect.h"
#include "core/workflow/road.h"
#include "support/road_fixture.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/accounts/account_windows.h"
#include "ui/accounts/statistics_windows.h"
#include "ui/workflow/bill_windows.h"
#include "ui/workflow/consignment_entry_window.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

// Checks that each account and statistics window's date fields start where expected and take dates
// typed at the keyboard.
class TestAccountDates : public QObject {
    Q_OBJECT
private slots:
    void datesStartThisMonthAndTakeTyping_data();
    void datesStartThisMonthAndTakeTyping();
    void otherDatesTakeTyping();
};

namespace {
// A click into the date field and the text typed, then Tab, all to the focused control.
void typeInto(QDateTimeEdit* edit, const QString& typed) {
    // Clicking near the left edge puts the caret in the first part of the date; the waits make
    // sure focus and the selection have arrived before any key is sent.
    QLineEdit* text = edit->findChild<QLineEdit*>();
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(8, text->height() / 2));
    QTRY_VERIFY(edit->hasFocus());
    QTRY_VERIFY(text->hasSelectedText());
    // Keys go to the focus widget, as a keyboard's do, and Tab ends the editing so the field reads
    // the typed text.
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
}
} // namespace

// Each row name is a window title; true builds TF_drv, whose fields are named Start_Date and
// End_Date, and false builds TF_fan, whose fields are lower-case.
void TestAccountDates::datesStartThisMonthAndTakeTyping_data() {
    QTest::addColumn<bool>("vehicles");
    QTest::newRow("司机帐务") << true;
    QTest::newRow("客户帐务") << false;
}

void TestAccountDates::datesStartThisMonthAndTakeTyping() {
    QFETCH(bool, vehicles);
    UiHarness ui;
    TestDatabase t;
    std::unique_ptr<AccountWindow> w;
    if (vehicles)
        w = std::make_unique<TF_drv>(t.db(), t.session(), t.settings());
    else
        w = std::make_unique<TF_fan>(t.db(), t.session(), t.settings());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto* from = w->findChild<QDateEdit*>(vehicles ? "Start_Date" : "start_date");
    auto* to = w->findChild<QDateEdit*>(vehicles ? "End_Date" : "end_date");
    QVERIFY(from && to);
    const QDate today = QDate::currentDate();
    // The range opens on this month: from its first day to the day before the next month's first
    // day, which is the 30th in a 30-day month.
    QCOMPARE(from->date(), QDate(today.year(), today.month(), 1));
    QCOMPARE(to->date(), QDate(today.year(), today.month(), 1).addMonths(1).addDays(-1));
    // a click into the field and the date typed over it; the whole text chosen and typed over
    const auto typeAt = [](QDateEdit* edit, bool all, const QString& typed) {
        QLineEdit* text = edit->findChild<QLineEdit*>();
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(8, text->height() / 2));
        QTRY_VERIFY(edit->hasFocus());
        QTRY_VERIFY(text->hasSelectedText());
        // the keys go where the keyboard's go: to the focused control
        if (all)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), typed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    };
    typeAt(from, false, "2025-03-07");
    QCOMPARE(from->date(), QDate(2025, 3, 7));
    typeAt(to, true, "2025-11-28");
    QCOMPARE(to->date(), QDate(2025, 11, 28));
    // This shows that single-digit parts and a slash separator are read just as the padded, dashed
    // form is.
    typeAt(from, true, "2024/2/9"); // parts of one digit, another separator
    QCOMPARE(from->date(), QDate(2024, 2, 9));
    // the list follows the dates typed at 查询
    QTest::mouseClick(w->toolButton("Find_ToolButton"), Qt::LeftButton);
    // The window's criteria show the dates in ISO form, whatever form they were typed in.
    QVERIFY2(w->criteria().join(" ").contains("2024-02-09") &&
                 w->criteria().join(" ").contains("2025-11-28"),
             qPrintable(w->criteria().join(" ")));
}

void TestAccountDates::otherDatesTakeTyping() {
    UiHarness ui;
    // The database starts with no current station; demo::seed supplies the data these windows
    // list.
    TestDatabase t(false);
    demo::seed(t.db());
    // the statistics lists' range
    for (bool notes : {true, false}) {
        std::unique_ptr<QWidget> w;
        if (notes)
            w = std::make_unique<TF_TYDLB>(t.db(), t.session());
        else
            w = std::make_unique<TF_YSDTJ>(t.db(), t.session());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* from = w->findChild<QDateEdit*>("dtpAdd_date");
        typeInto(from, "2025-3-7");
        QCOMPARE(from->date(), QDate(2025, 3, 7));
    }
    // 收货维护: the list's date, and a new note's dates
    {
        TFBSM_SHXX w(t.db(), t.session(), t.settings());
        w.resize(1280, 820);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* listDate = w.findChild<QDateEdit*>("dtpFIs_date");
        typeInto(listDate, "2025-04-09");
        QCOMPARE(listDate->date(), QDate(2025, 4, 9));
        // New opens a blank note whose received field is a date-time edit, so the typed date is
        // checked through date().
        QTest::mouseClick(w.toolButton("New_ToolButton"), Qt::LeftButton);
        auto* received = w.findChild<QDateTimeEdit*>("dtpRece_date");
        typeInto(received, "2025-8-16");
        QCOMPARE(received->date(), QDate(2025, 8, 16));
    }
    // 起运's time typed to the minute is the one the bill keeps
    // a bill as older data holds it, without lines
    const int bill = test::storedBill(t, "上海", QDateTime(QDate(2025, 6, 1), QTime(7, 0)));
    QVERIFY(bill > 0);
    TFBSM_tydwc w(t.db(), t.session(), t.settings());
    w.resize(1280, 820);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* filterDate = w.findChild<QDateEdit*>("dtpFAdd_date");
    typeInto(filterDate, "2025-05-31");
    QCOMPARE(filterDate->date(), QDate(2025, 5, 31));
    QTest::mouseClick(w.toolButton("Edit_ToolButton"), Qt::LeftButton);
    // If Edit does not enter editing, the last prompt is shown, since it says why.
    QVERIFY2(w.isEditing(), qPrintable(ui.prompts().lastText()));
    auto* start = w.findChild<QDateTimeEdit*>("dtpStart_date");
    typeInto(start, "2025-06-02 08:05");
    QCOMPARE(start->dateTime(), QDateTime(QDate(2025, 6, 2), QTime(8, 5)));
    QTest::mouseClick(w.toolButton("Save_ToolButton"), Qt::LeftButton);
    QVERIFY2(w.isBrowsing(), qPrintable(ui.prompts().lastText()));
    // The stored value is read back through Dialect::dateFrom, so the same comparison holds for
    // both the file database and the server database, down to the typed minutes.
    QCOMPARE(Dialect::dateFrom(
                 t.db().scalar("SELECT Start_date FROM Move_order WHERE Move_ID = ?", {bill})),
             QDateTime(QDate(2025, 6, 2), QTime(8, 5)));
}

QTEST_MAIN(TestAccountDates)
#include "tst_account_dates.moc"
