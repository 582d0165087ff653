/*
 * Drives the receiving-side windows through real clicks and keys on the offscreen platform and
 * checks what they show against the test database. Fixture builds the state each test needs, in a
 * fixed order: notes typed at 北京, processed onto a bill and departed, then workAt(上海), arrival
 * confirmed, optionally moved back in time, and pieces handed over. Each test opens its window
 * through open() and works it only through the helpers below (clickRow, key, chooseInPopup,
 * typeInto, shownDialog). Printed output is read back with pdftotext and compared after NFKC
 * normalization.
 */
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>

#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "core/workflow/pieces.h"
#include "core/workflow/receiving.h"
#include "core/workflow/road.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/common/titled_grid.h"
#include "ui/workflow/consignment_entry_window.h"
#include "ui/workflow/receiving_lists.h"
#include "ui/workflow/road_panel.h"
#include "ui/workflow/ticket_browser.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// The place names serve both as the stage table's Area_id and as the places that notes and bills
// run between; workAt compares against kShanghai to pick the station name.
const QString kBeijing = QStringLiteral("北京");
const QString kShanghai = QStringLiteral("上海");

// The station at 北京 (the test database's own) sends; 上海 receives.
struct Fixture {
    // The program's assets are copied into the test database's program directory before any window
    // is built from this fixture.
    Fixture() { test::copyProgramAssets(t.programDir()); }

    // A note from 北京 to 上海 of one goods line of the given pieces.
    qint64 note(int pieces, const QString& consignee, const QString& phone,
                const QString& payType = QStringLiteral("现金付"),
                const QString& unpaid = QStringLiteral("200")) {
        // A fresh draft with one goods line; only the piece count varies between notes, and the
        // other line figures stay fixed.
        consignment::NoteDraft draft = *consignment::NoteDraft::create(t.db());
        draft.addLine({QStringLiteral("电视机"), QStringLiteral("台"), QStringLiteral("普通货物"),
                       180, QString::number(pieces), QStringLiteral("31.5"), QStringLiteral("0.8"),
                       QStringLiteral("240")});
        consignment::NoteHeader h;
        h.sendName = QStringLiteral("京华电子");
        h.sendTel = QStringLiteral("010-64881234");
        h.receAddr = kShanghai;
        h.receName = consignee;
        h.receTel = phone;
        h.receUnit = QStringLiteral("黄浦区南京东路300号");
        h.step = QStringLiteral("普通");
        h.payType = payType;
        // Each note is dated one minute after the previous one, counting from two hours back. The
        // first note is at -7200 + 60 s, 119 minutes ago, and the second is 118 minutes ago, so
        // notes sort in the order they were made.
        h.isDate = QDateTime::currentDateTime().addSecs(-7200 + int(++m_notes) * 60);
        h.receDate = h.isDate.addDays(2);
        h.pieces = QString::number(pieces);
        // The total is the unpaid part plus the fixed 60 prepaid. For example, unpaid "200" gives
        // a total of 260.
        h.totalFreight = QString::number(unpaid.toInt() + 60);
        h.prepaidFreight = QStringLiteral("60");
        h.unpaidFreight = unpaid;
        QString err;
        // A failed save is only logged here; the caller still gets whatever id the draft holds,
        // and the test's own checks then fail.
        if (!draft.save(t.db(), t.session(), h, kBeijing, &err))
            qWarning("note: %s", qPrintable(err));
        return draft.noteId();
    }
    // The notes processed onto one bill to 上海 and departed.
    int departedBill(const QList<qint64>& notes) {
        // Each note becomes a ticket first, because a bill is made of tickets, not notes.
        QList<qint64> tickets;
        for (qint64 n : notes)
            tickets << *road::processNote(t.db(), t.session(), n);
        road::BillDraft draft = *road::BillDraft::create(t.db());
        draft.addTickets(tickets);
        road::Bill b;
        b.sendAddr = kBeijing;
        b.receAddr = kShanghai;
        b.truckNo = QStringLiteral("京A12345");
        b.sjName = QStringLiteral("王师傅");
        b.phong = QStringLiteral("13800000000");
        b.payType = QStringLiteral("现金");
        b.totalFreight = QStringLiteral("500");
        b.prepaidFreight = QStringLiteral("200");
        b.unpaidFreight = QStringLiteral("300");
        b.addDate = b.startDate = QDateTime::currentDateTime();
        QString err;
        // The bill is departed only if its save succeeded, because || short-circuits; either
        // failure is logged with the same error text.
        if (!draft.save(t.db(), t.session(), b, &err) ||
            !road::departBill(t.db(), t.session(), draft.billId(), &err))
            qWarning("bill: %s", qPrintable(err));
        return draft.billId();
    }
    // From here on the program works at the station of the place.
    void workAt(const QString& place) {
        // The 上海 station is inserted once, as id 2, whatever place is asked for, so calling workAt
        // repeatedly adds no duplicates.
        if (t.db()
                .scalar(QStringLiteral("SELECT COUNT(*) FROM stage WHERE Area_id = ?"), {kShanghai})
                .toInt() == 0)
            t.db().exec(QStringLiteral("INSERT INTO stage (Stage_id, stage_name, Area_id, Addr, "
                                       "Tel, Man, is_now) VALUES (2, ?, ?, ?, ?, ?, ?)"),
                        {QStringLiteral("上海浦东服务站"), kShanghai,
                         QStringLiteral("上海市浦东新区张杨路500号"),
                         QStringLiteral("021-58881234"), QStringLiteral("李卫东"), status::No});
        // A single UPDATE marks the station whose area matches as current and every other one as
        // not current, so at most one matching area is current afterwards.
        t.db().exec(
            QStringLiteral("UPDATE stage SET is_now = CASE WHEN Area_id = ? THEN ? ELSE ? END"),
            {place, status::Yes, status::No});
        // A non-embedded database is also told the station by name; any place other than 上海 maps
        // to the 北京 station.
        if (!t.db().settings().isEmbedded())
            t.db().setStation(place == kShanghai ? QStringLiteral("上海浦东服务站")
                                                 : QStringLiteral("北京朝阳服务站"));
    }
    // Confirms a bill's arrival at 上海: per note the pieces received and broken.
    void arrive(int bill, const QMap<qint64, QPair<int, int>>& counts = {}) {
        // QVERIFY2 in this void helper records a failure and returns from the helper only; the
        // calling test then goes on but is marked failed.
        QString err;
        std::optional<receiving::ArrivalCheck> check =
            receiving::ArrivalCheck::load(t.db(), bill, &err);
        QVERIFY2(check, qPrintable(err));
        // Notes missing from counts keep the figures the check loaded. For others, first is pieces
        // received and second is pieces broken; a remark is set only when something is broken. For
        // example, {c, {4, 1}} gives 4 received, 1 broken and the remark.
        for (int i = 0; i < check->notes().size(); ++i)
            if (counts.contains(check->notes()[i].noteId)) {
                check->setReceived(i, counts[check->notes()[i].noteId].first);
                check->setDamaged(i, counts[check->notes()[i].noteId].second);
                if (counts[check->notes()[i].noteId].second > 0)
                    check->setRemark(i, QStringLiteral("外箱压扁"));
            }
        // The arrival is confirmed at the current time; arrivedAt can move it back afterwards.
        QVERIFY2(check->confirm(t.db(), t.session(), QDateTime::currentDateTime(), &err),
                 qPrintable(err));
    }
    // Moves a bill's arrival back in time, as if it had been confirmed then.
    void arrivedAt(int bill, const QDateTime& at) {
        // The bill's end date and its arrival lines' check time are both moved to the same moment,
        // in the database's own date form through dateValue.
        QVERIFY(t.db().exec(QStringLiteral("UPDATE Move_order SET End_date = ? WHERE Move_ID = ?"),
                            {t.db().dateValue(at), bill}));
        QVERIFY(
            t.db().exec(QStringLiteral("UPDATE arrival_line SET checked_at = ? WHERE Move_ID = ?"),
                        {t.db().dateValue(at), bill}));
    }
    // Records a handover of the given number of pieces to the signer at the current time; a note
    // may be handed over in several parts.
    void handOver(qint64 note, int pieces, const QString& signer) {
        receiving::Handover h;
        h.noteId = note;
        h.pieces = pieces;
        h.signer = signer;
        h.at = QDateTime::currentDateTime();
        QString err;
        QVERIFY2(receiving::handOver(t.db(), t.session(), h, &err), qPrintable(err));
    }
    // Every window is given the same 1200×700 size, then shown and made active before a test
    // touches it. A window that never shows only warns, and ownership is passed back to the
    // caller.
    template <typename W> std::unique_ptr<W> open(std::unique_ptr<W> w) {
        w->resize(1200, 700);
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowExposed(w.get()) || !QTest::qWaitForWindowActive(w.get()))
            qWarning("window not shown or not active");
        return w;
    }

    // ui is declared before t, so it is built first and destroyed after the database.
    UiHarness ui;
    TestDatabase t;

private:
    // Counts the notes made so far, to space their dates one minute apart.
    int m_notes = 0;
};

// Looks a child up by object name and defaults to a line edit; when the name is missing it warns
// and returns nullptr.
template <typename T = QLineEdit> T* ctl(QWidget* w, const char* name) {
    T* child = w->findChild<T*>(QLatin1String(name));
    if (!child)
        qWarning("no control %s", name);
    return child;
}

// The texts of the visible column with the title, top to bottom.
QStringList column(QTableView* grid, const QString& title) {
    // Only visible columns whose header equals the title exactly are read, as display text. An
    // empty list means no such column; two visible columns with the same title would be
    // concatenated.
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

// A click on a row of the grid, where the clerk would click it.
void clickRow(QTableView* grid, int row) {
    // The row is scrolled into view first, so its rectangle lies inside the viewport when its
    // centre is clicked; the check waits until the click has moved the current row.
    const QModelIndex at = rowIndex(grid, row);
    grid->scrollTo(at);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(at).center());
    QTRY_COMPARE(grid->currentIndex().row(), row);
}

// The window of a control made the active one, as the desktop makes a window clicked or a
// dialog opened over it (the offscreen platform leaves that to the program).
void activate(QWidget* w) {
    // Activation is skipped when the window is already active, so repeated calls cost nothing.
    if (QApplication::activeWindow() != w->window()) {
        w->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w->window()));
    }
}

// Chooses an item of a combo box from its drop-down, by a click on the item.
void chooseInPopup(QComboBox* box, const QString& text) {
    activate(box);
    // findText returns -1 for an unknown item, which gives an invalid index, and the QVERIFY2
    // below then fails with the text.
    box->showPopup();
    QAbstractItemView* popup = box->view();
    QTRY_VERIFY(popup->isVisible());
    const QModelIndex item = popup->model()->index(box->findText(text), 0);
    QVERIFY2(item.isValid(), qPrintable(text));
    popup->scrollTo(item);
    // on the item's text, inside the drop-down however wide the item's rectangle is drawn
    const QRect r = popup->visualRect(item);
    // The x coordinate is capped at half the viewport width. For example, an item rectangle 800 px
    // wide in a 300 px viewport has its centre at 400, so the click lands at 150, still on the
    // item.
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {},
                      QPoint(qMin(r.center().x(), popup->viewport()->width() / 2), r.center().y()));
    // The popup closing and the box showing the text together confirm that the click chose the
    // item.
    QTRY_VERIFY(!popup->isVisible());
    QCOMPARE(box->currentText(), text);
}

// A key (a button's Alt+letter, Enter, F2) as the clerk presses it in a window or dialog: to
// the control that has the focus there, the window active as it is on a desktop.
void key(QWidget* window, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    activate(window);
    // The key goes to the focus widget of the top-level window, or to the window itself when
    // nothing there has focus.
    QWidget* to = window->window()->focusWidget();
    QTest::keyClick(to ? to : window, k, m);
    // Pending events are run so that slots the key set off have acted before the caller checks.
    QCoreApplication::processEvents();
}

void typeInto(QWidget* field, const QString& text) {
    // Ctrl+A selects any existing text first, so the typed text replaces it; this covers the date
    // edit and spin box too.
    activate(field);
    field->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    test::typeText(field, text);
}

// The dialog of the type open over a window, once shown.
template <typename D> D* shownDialog(QWidget* w) {
    D* found = nullptr;
    // QTRY_VERIFY returns from a void function on timeout, so it runs in a lambda that lets this
    // helper still return found, which is nullptr if the dialog never showed.
    [&] { QTRY_VERIFY((found = w->findChild<D*>()) && found->isVisible()); }();
    return found;
}

QString pdfText(const QString& path) {
    QProcess p;
    // -layout keeps each printed line together, so a whole totals sentence can be searched for.
    // The wait is at most 20 s, and output is read as UTF-8.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(20000);
    // NFKC turns compatibility forms into plain characters; callers normalize their expected text
    // the same way before comparing.
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

} // namespace

// Each slot builds its own Fixture, so no database state passes from one test to the next.
class TestReceivingWindows : public QObject {
    Q_OBJECT
private slots:
    void noticeListMarksOverdueAndRecordsTheCall();
    void noticeOnlyForThoseWhoDispatch();
    void exceptionsClosedAndRaisedThroughDialogs();
    void arrivalsPerDayWithTotals();
    void trackingShowsTheWholeRoad();
};

void TestReceivingWindows::noticeListMarksOverdueAndRecordsTheCall() {
    Fixture f;
    const qint64 a = f.note(3, QStringLiteral("周敏"), QStringLiteral("021-63451234"),
                            QStringLiteral("货到付"), QStringLiteral("200"));
    const qint64 b = f.note(2, QStringLiteral("陈立"), QStringLiteral("13911112222"),
                            QStringLiteral("现金付"), QStringLiteral("150"));
    const qint64 c = f.note(4, QStringLiteral("何静"), QStringLiteral("13733334444"),
                            QStringLiteral("货到付"), QStringLiteral("80"));
    const qint64 d = f.note(1, QStringLiteral("吴刚"), QStringLiteral("13655556666"));
    // The early bill carries a and b, and the late one carries c and d.
    const int early = f.departedBill({a, b}), late = f.departedBill({c, d});
    f.workAt(kShanghai);
    f.arrive(early);
    f.arrive(late);
    // 5 and 3 days ago: over four days only the first (over the default three both would be)
    f.arrivedAt(early, QDateTime::currentDateTime().addDays(-5));
    f.arrivedAt(late, QDateTime::currentDateTime().addDays(-3));
    // The notice limit is set to four days after the arrivals are back-dated: at 5 days only the
    // early bill's notes are overdue, and at 3 days the late one's are not.
    f.t.settings().setValue(QStringLiteral("Delivery/NoticeDays"), QStringLiteral("4"));
    f.handOver(b, 1, QStringLiteral("陈立")); // one of two: still to be told
    f.handOver(d, 1, QStringLiteral("吴刚")); // all of it: off the list

    // The window reads the notice setting through the settings it is given.
    auto w = f.open(std::make_unique<NoticeWindow>(f.t.db(), f.t.session(), f.t.settings()));
    auto* grid = ctl<QTableView>(w.get(), "grd_Notice");
    QCOMPARE(w->focusWidget(), grid); // the clerk starts on the list
    QCOMPARE(column(grid, "托运单号"),
             (QStringList{documentNumber(a), documentNumber(b), documentNumber(c)}));
    QCOMPARE(column(grid, "收货人"), (QStringList{"周敏", "陈立", "何静"}));
    QCOMPARE(column(grid, "电话"), (QStringList{"021-63451234", "13911112222", "13733334444"}));
    QCOMPARE(column(grid, "收货详址"), QStringList(3, "黄浦区南京东路300号"));
    QCOMPARE(column(grid, "件数"), (QStringList{"3", "2", "4"}));
    // Undelivered is pieces minus handed over: b has 2 − 1 = 1 left. d, with 1 − 1 = 0, is left
    // off the list entirely.
    QCOMPARE(column(grid, "未交付件数"), (QStringList{"3", "1", "4"}));
    // only what is to be paid on arrival is collected
    QCOMPARE(column(grid, "应收运费"), (QStringList{"200", "0", "80"}));
    const QDateTime shownEarly =
        QDateTime::fromString(column(grid, "到达时间").value(0), "yyyy-MM-dd HH:mm");
    // The arrival time is shown to the minute; a 120 s tolerance covers the truncation and the
    // time the test takes.
    QVERIFY(qAbs(shownEarly.secsTo(QDateTime::currentDateTime().addDays(-5))) < 120);
    // Both notes on the early bill are overdue by five days; c, from the late bill, shows nothing.
    QCOMPARE(column(grid, "超期"), (QStringList{"超期（已等 5 天）", "超期（已等 5 天）", ""}));
    // Overdue rows carry a background colour and the others carry none.
    QVERIFY(grid->model()->index(0, 0).data(Qt::BackgroundRole).isValid());
    QVERIFY(!grid->model()->index(2, 0).data(Qt::BackgroundRole).isValid());
    QCOMPARE(column(grid, "最近通知"), QStringList(3, ""));
    // The totals for the three rows are 3 + 2 + 4 = 9 pieces, 3 + 1 + 4 = 8 undelivered, and 200 +
    // 0 + 80 = 280.00 due.
    QCOMPARE(ctl<QLabel>(w.get(), "lbl_totals")->text(),
             QString("共 3 票，9 件，未交付 8 件，应收运费 280.00 元"));
    test::saveShot(w.get(), "notice");

    // the third consignee called: a click on the row, F2
    clickRow(grid, 2);
    key(w.get(), Qt::Key_F2);
    // QTRY waits for the notice record to appear; exactly one row for c is expected.
    QTRY_COMPARE(f.t.count("note_notice"), 1);
    QCOMPARE(f.t.count("note_notice", "Otrans_id = ?", {c}), 1);
    QVERIFY(!column(grid, "最近通知").value(2).isEmpty());
    QCOMPARE(column(grid, "最近通知").value(0), QString());
    // The audit entry is keyed by the note id as text and names the window it came from.
    QCOMPARE(f.t.count("audit_log", "action = ? AND record_key = ? AND window_name = ?",
                       {audit::action::Notify, QString::number(c), QStringLiteral("到货通知")}),
             1);
    // then the first by its button's Alt key: the cursor goes on to the next
    clickRow(grid, 0);
    // Alt+T works through the notify button's mnemonic; after recording the call, the cursor moves
    // from row 0 to row 1.
    key(w.get(), Qt::Key_T, Qt::AltModifier);
    QTRY_COMPARE(f.t.count("note_notice", "Otrans_id = ?", {a}), 1);
    QTRY_COMPARE(grid->currentIndex().row(), 1);
    QCOMPARE(f.t.count("note_notice"), 2);

    // printed with what it is of and its totals
    f.ui.prompts().printDir = f.ui.filesDir();
    // With printDir set to the harness's files directory, printing yields a file that appears in
    // printedFiles.
    QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_print"), Qt::LeftButton);
    QTRY_COMPARE(f.ui.prompts().printedFiles.size(), 1);
    const QString printed = pdfText(f.ui.prompts().printedFiles.first());
    // Each expected phrase is normalized as pdfText normalizes its output, so compatibility forms
    // do not break the match.
    for (const char* word : {"到货通知", "到达站：上海",
                             "共 3 票，9 件，未交付 8 件，应收运费 280.00 元", "超期", "何静"})
        QVERIFY2(
            printed.contains(QString::fromUtf8(word).normalized(QString::NormalizationForm_KC)),
            word);
    // No prompt was raised anywhere in this test; if one was, its text is shown.
    QVERIFY2(f.ui.prompts().prompts.isEmpty(), qPrintable(f.ui.prompts().lastText()));
}

void TestReceivingWindows::noticeOnlyForThoseWhoDispatch() {
    Fixture f;
    const qint64 a = f.note(3, QStringLiteral("周敏"), QStringLiteral("021-63451234"));
    const int bill = f.departedBill({a});
    f.workAt(kShanghai);
    f.arrive(bill);
    // Both roles still see the list, but the notify button is disabled and F2 records nothing. A
    // fresh window is opened for each role.
    for (Role role : {Role::Finance, Role::ReadOnly}) {
        f.t.session().setPerson(Actor{7, QStringLiteral("reader"), QStringLiteral("孙会计"), role,
                                      QStringLiteral("上海浦东服务站")});
        auto w = f.open(std::make_unique<NoticeWindow>(f.t.db(), f.t.session(), f.t.settings()));
        auto* grid = ctl<QTableView>(w.get(), "grd_Notice");
        QCOMPARE(column(grid, "收货人"), QStringList{"周敏"});
        clickRow(grid, 0);
        QVERIFY(!ctl<QPushButton>(w.get(), "btn_notify")->isEnabled());
        key(w.get(), Qt::Key_F2);
        // Events are run once more so that any queued handling of F2 would have had its chance
        // before the count.
        QCoreApplication::processEvents();
        QCOMPARE(f.t.count("note_notice"), 0);
    }
}

void TestReceivingWindows::exceptionsClosedAndRaisedThroughDialogs() {
    Fixture f;
    const qint64 a = f.note(3, QStringLiteral("周敏"), QStringLiteral("021-63451234"));
    const qint64 b = f.note(2, QStringLiteral("陈立"), QStringLiteral("13911112222"));
    const qint64 c = f.note(4, QStringLiteral("何静"), QStringLiteral("13733334444"));
    const int bill = f.departedBill({a, b, c});
    f.workAt(kShanghai);
    // b is left at its loaded figures, so only a and c become exceptions.
    f.arrive(bill, {{a, {2, 0}}, {c, {4, 1}}}); // a one short, c one broken

    auto w = f.open(std::make_unique<ExceptionWindow>(f.t.db(), f.t.session()));
    auto* grid = ctl<QTableView>(w.get(), "grd_Exceptions");
    // The broken one is listed before the short one; both come from the same bill and are open.
    QCOMPARE(column(grid, "类型"), (QStringList{"破损", "短少"}));
    QCOMPARE(column(grid, "托运单号"), (QStringList{documentNumber(c), documentNumber(a)}));
    QCOMPARE(column(grid, "运输单号"), QStringList(2, documentNumber(bill)));
    // Only the broken one has a remark, because arrive sets one only when pieces are broken.
    QCOMPARE(column(grid, "说明"), (QStringList{"外箱压扁", ""}));
    QCOMPARE(column(grid, "状态"), QStringList(2, "未结"));
    test::saveShot(w.get(), "exceptions");

    // the broken piece paid for: 赔偿 asks for its amount, refused without one, nothing typed lost
    clickRow(grid, 0);
    key(w.get(), Qt::Key_J, Qt::AltModifier);
    auto* dialog = shownDialog<CloseExceptionDialog>(w.get());
    auto* amount = ctl(dialog, "edt_amount");
    // The amount field stays disabled until the outcome is 赔偿.
    QVERIFY(!amount->isEnabled());
    chooseInPopup(ctl<QComboBox>(dialog, "cbo_outcome"), "赔偿");
    QVERIFY(amount->isEnabled());
    typeInto(ctl(dialog, "edt_remark"), "已与收货人协商");
    test::saveShot(dialog, "close_exception");
    QTest::mouseClick(ctl<QPushButton>(dialog, "btn_ok"), Qt::LeftButton);
    // The refusal keeps the dialog open with the remark intact, and both exceptions stay open in
    // the database.
    QCOMPARE(f.ui.prompts().lastText(), QString("请填写赔偿金额（大于 0 的数）。"));
    QVERIFY(dialog->isVisible());
    QCOMPARE(ctl(dialog, "edt_remark")->text(), QString("已与收货人协商"));
    QCOMPARE(f.t.count("road_exception", "state = ?", {receiving::Open}), 2);
    typeInto(amount, "150.5");
    // Return accepts the dialog once the amount is valid.
    key(dialog, Qt::Key_Return);
    QTRY_VERIFY(!w->findChild<CloseExceptionDialog*>());
    // The record's values are read in the order of the SELECT: state, outcome, amount, closer,
    // remark.
    const QSqlRecord paid =
        f.t.db()
            .rows(
                "SELECT state, outcome, amount, closed_by, close_remark FROM road_exception WHERE "
                "Otrans_id = ?",
                {c})
            .value(0);
    QCOMPARE(paid.value(0).toString(), receiving::Closed);
    QCOMPARE(paid.value(1).toString(), receiving::outcome::Compensated);
    QCOMPARE(paid.value(2).toDouble(), 150.5);
    QVERIFY(!paid.value(3).toString().isEmpty());
    QCOMPARE(paid.value(4).toString(), QString("已与收货人协商"));
    // The list refreshes to the one exception still open.
    QTRY_COMPARE(column(grid, "类型"), QStringList{"短少"});

    // the short piece found: an amount typed under 赔偿 and then left for 找到 is not sent
    clickRow(grid, 0);
    key(w.get(), Qt::Key_J, Qt::AltModifier);
    dialog = shownDialog<CloseExceptionDialog>(w.get());
    chooseInPopup(ctl<QComboBox>(dialog, "cbo_outcome"), "赔偿");
    typeInto(ctl(dialog, "edt_amount"), "20");
    chooseInPopup(ctl<QComboBox>(dialog, "cbo_outcome"), "找到");
    // Switching to 找到 disables the field again, and the amount typed under 赔偿 is stored as NULL,
    // as checked below.
    QVERIFY(!ctl(dialog, "edt_amount")->isEnabled());
    QTest::mouseClick(ctl<QPushButton>(dialog, "btn_ok"), Qt::LeftButton);
    QTRY_VERIFY(!w->findChild<CloseExceptionDialog*>());
    // The only prompt so far is the earlier refusal, so closing as found raised none.
    QVERIFY2(f.ui.prompts().prompts.size() == 1, qPrintable(f.ui.prompts().lastText()));
    QCOMPARE(
        f.t.db().scalar("SELECT outcome FROM road_exception WHERE Otrans_id = ?", {a}).toString(),
        receiving::outcome::Found);
    QVERIFY(f.t.db().scalar("SELECT amount FROM road_exception WHERE Otrans_id = ?", {a}).isNull());
    QTRY_COMPARE(grid->model()->rowCount(), 0);
    // With the list empty, the close button is disabled.
    QVERIFY(!ctl<QPushButton>(w.get(), "btn_close_exception")->isEnabled());

    // the settled ones, with how they ended; each closing in the change log under the window
    chooseInPopup(ctl<QComboBox>(w.get(), "cbo_state"), "已结");
    QCOMPARE(column(grid, "处理结果"), (QStringList{"赔偿", "找到"}));
    QCOMPARE(column(grid, "金额"), (QStringList{"150.5", ""}));
    QCOMPARE(column(grid, "结案说明"), (QStringList{"已与收货人协商", ""}));
    // Each closing wrote one change entry under the exceptions window, two in all.
    QCOMPARE(f.t.count("audit_log", "table_name = ? AND action = ? AND window_name = ?",
                       {QStringLiteral("road_exception"), audit::action::Change,
                        QStringLiteral("异常登记")}),
             2);

    // one raised by hand: a number that is no note is refused and kept, then the right one
    QTest::mouseClick(ctl<QPushButton>(w.get(), "btn_raise"), Qt::LeftButton);
    auto* raise = shownDialog<RaiseExceptionDialog>(w.get());
    typeInto(ctl(raise, "edt_note"), "NO.99999");
    chooseInPopup(ctl<QComboBox>(raise, "cbo_kind"), "拒收");
    typeInto(ctl<QSpinBox>(raise, "spn_quantity"), "2");
    typeInto(ctl(raise, "edt_remark"), "收货人拒收");
    test::saveShot(raise, "raise_exception");
    key(raise, Qt::Key_Return);
    // An unknown number is refused with a prompt that names it; the dialog stays open with the
    // chosen kind kept.
    QVERIFY2(f.ui.prompts().lastText().contains("NO.99999"), qPrintable(f.ui.prompts().lastText()));
    QVERIFY(raise->isVisible());
    QCOMPARE(ctl<QComboBox>(raise, "cbo_kind")->currentText(), QString("拒收"));
    typeInto(ctl(raise, "edt_note"), documentNumber(b));
    key(raise, Qt::Key_Return);
    QTRY_VERIFY(!w->findChild<RaiseExceptionDialog*>());
    // The raised record takes the current station's place and the bill that carried b.
    const QSqlRecord raised = f.t.db()
                                  .rows("SELECT kind, quantity, remark, state, place, Move_ID FROM "
                                        "road_exception WHERE Otrans_id = ?",
                                        {b})
                                  .value(0);
    QCOMPARE(raised.value(0).toString(), receiving::kind::Refused);
    QCOMPARE(raised.value(1).toInt(), 2);
    QCOMPARE(raised.value(2).toString(), QString("收货人拒收"));
    QCOMPARE(raised.value(3).toString(), receiving::Open);
    QCOMPARE(raised.value(4).toString(), kShanghai);
    QCOMPARE(raised.value(5).toInt(), bill);
    // shown among the open ones, current
    QCOMPARE(ctl<QComboBox>(w.get(), "cbo_state")->currentText(), QString("未结"));
    QCOMPARE(column(grid, "托运单号"), QStringList{documentNumber(b)});
    QCOMPARE(grid->currentIndex().row(), 0);
}

void TestReceivingWindows::arrivalsPerDayWithTotals() {
    Fixture f;
    const qint64 a = f.note(3, QStringLiteral("周敏"), QStringLiteral("021-63451234"));
    const qint64 b = f.note(2, QStringLiteral("陈立"), QStringLiteral("13911112222"));
    const qint64 c = f.note(4, QStringLiteral("何静"), QStringLiteral("13733334444"));
    const qint64 d = f.note(5, QStringLiteral("吴刚"), QStringLiteral("13655556666"));
    const qint64 e = f.note(6, QStringLiteral("郑洁"), QStringLiteral("13577778888"));
    // The today bill carries 3 + 2 + 4 = 9 pieces, the before bill 5, and the long-ago bill 6.
    const int today = f.departedBill({a, b, c}), before = f.departedBill({d}),
              longAgo = f.departedBill({e});
    f.workAt(kShanghai);
    f.arrive(today, {{a, {2, 0}}, {c, {4, 1}}}); // 9 expected, 8 received, 2 different
    f.arrive(before);
    f.arrive(longAgo);
    const QDate now = QDate::currentDate();
    // Arrivals are moved to 9:30 two days ago and forty days ago; the second falls before the
    // range chosen below.
    f.arrivedAt(before, QDateTime(now.addDays(-2), QTime(9, 30)));
    f.arrivedAt(longAgo, QDateTime(now.addDays(-40), QTime(9, 30)));

    auto w = f.open(std::make_unique<ArrivalStatisticsWindow>(f.t.db(), f.t.session()));
    auto* from = ctl<QDateEdit>(w.get(), "dte_from");
    // The from date defaults to the first day of the current month.
    QCOMPARE(from->date(), QDate(now.year(), now.month(), 1));
    typeInto(from, now.addDays(-2).toString("yyyy-MM-dd"));
    QCOMPARE(from->date(), now.addDays(-2));
    // Alt+Q runs the query with the typed start date.
    key(w.get(), Qt::Key_Q, Qt::AltModifier);
    auto* grid = ctl<QTableView>(w.get(), "grd_ArrivalStat");
    // Only days with arrivals are shown, oldest first, then a totals row: 1 + 1 = 2 bills, 5 + 9 =
    // 14 expected, 5 + 8 = 13 received. The difference is 0 + 2 = 2 because it counts a's missing
    // piece and c's broken one, even though only one piece is actually missing.
    QTRY_COMPARE(column(grid, "日期"), (QStringList{now.addDays(-2).toString("yyyy-MM-dd"),
                                                    now.toString("yyyy-MM-dd"), "合计"}));
    QCOMPARE(column(grid, "运输单数"), (QStringList{"1", "1", "2"}));
    QCOMPARE(column(grid, "应到件数"), (QStringList{"5", "9", "14"}));
    QCOMPARE(column(grid, "实到件数"), (QStringList{"5", "8", "13"}));
    QCOMPARE(column(grid, "差异件数"), (QStringList{"0", "2", "2"}));
    test::saveShot(w.get(), "arrival_statistics");

    f.ui.prompts().printDir = f.ui.filesDir();
    // Alt+P prints the same figures.
    key(w.get(), Qt::Key_P, Qt::AltModifier);
    QTRY_COMPARE(f.ui.prompts().printedFiles.size(), 1);
    const QString printed = pdfText(f.ui.prompts().printedFiles.first());
    // The printout must hold the title, the totals row and today's date.
    QVERIFY2(printed.contains(QString("到货统计").normalized(QString::NormalizationForm_KC)) &&
                 printed.contains(QString("合计").normalized(QString::NormalizationForm_KC)) &&
                 printed.contains(now.toString("yyyy-MM-dd")),
             qPrintable(printed));
}

void TestReceivingWindows::trackingShowsTheWholeRoad() {
    Fixture f;
    const qint64 a = f.note(3, QStringLiteral("周敏"), QStringLiteral("021-63451234"));
    const qint64 b = f.note(2, QStringLiteral("陈立"), QStringLiteral("13911112222"));
    const int bill = f.departedBill({a, b});
    f.workAt(kShanghai);
    // a is fully received with one broken; b keeps its loaded figures.
    f.arrive(bill, {{a, {3, 1}}});
    QVERIFY(receiving::markNotified(f.t.db(), f.t.session(), a));
    f.handOver(a, 1, QStringLiteral("周敏"));
    // Two handovers to different signers finish a's three pieces, 1 + 2.
    f.handOver(a, 2, QStringLiteral("李娜"));

    // 作业票浏览 at 上海: a scanned piece says where it is, with its note's road
    {
        auto w = f.open(std::make_unique<TfrmMove>(f.t.db(), f.t.session(), f.t.settings()));
        auto* scan = ctl(w.get(), "edt_scan");
        scan->setFocus();
        // Scanning a's second piece code and pressing Return loads that note's road into the
        // panel.
        test::typeText(scan, pieces::pieceCode(a, 2));
        QTest::keyClick(scan, Qt::Key_Return);
        auto* road = ctl<RoadPanel>(w.get(), "pnlRoad");
        QTRY_COMPARE(road->noteId(), a);
        // every step, in the order it happened
        const QStringList lines = road->lines();
        const QStringList steps{"录入：北京 → 上海",
                                "装载：",
                                "起运：运输单 " + documentNumber(bill),
                                "到达：",
                                "破损 1 件",
                                "通知收货人：",
                                "提货：1 件，周敏 签收",
                                "提货：2 件，李娜 签收"};
        // at is never reset, so the steps must appear in this order. Because at is not advanced
        // past a match, two steps found on one line would both pass.
        int at = 0;
        for (const QString& step : steps) {
            while (at < lines.size() && !lines[at].contains(step))
                ++at;
            QVERIFY2(at < lines.size(), qPrintable(step + "\n" + lines.join('\n')));
        }
        // The last line is the later of the two handovers.
        QVERIFY2(lines.last().contains("李娜 签收"), qPrintable(lines.last()));
        // The where-text names the scanned piece, number 2, and its latest step.
        QVERIFY2(road->whereText().startsWith("第 2 件现在：提货：2 件，李娜 签收"),
                 qPrintable(road->whereText()));
        test::saveShot(w.get(), "ticket_browser_road");
        // the other note's ticket, clicked: its own road, not yet arrived ... under 已到达
        scan->setFocus();
        test::typeText(scan, pieces::pieceCode(b, 1));
        QTest::keyClick(scan, Qt::Key_Return);
        // b's road ends at its arrival and has no signatures, since b was never handed over.
        QTRY_COMPARE(road->noteId(), b);
        QVERIFY(road->lines().last().contains("到达："));
        QVERIFY(!road->lines().join('\n').contains("签收"));
    }

    // 收货维护 at 北京, where the note was typed: 跟踪 shows the same road to its signature
    f.workAt(kBeijing);
    {
        // At 北京 the note number itself is scanned, not a piece code; the window's current note is
        // compared as an int.
        auto w = f.open(std::make_unique<TFBSM_SHXX>(f.t.db(), f.t.session(), f.t.settings()));
        auto* scan = ctl(w.get(), "edt_scan");
        scan->setFocus();
        test::typeText(scan, documentNumber(a));
        QTest::keyClick(scan, Qt::Key_Return);
        QTRY_COMPARE(w->currentNoteId(), int(a));
        // Alt+R opens the road dialog, which shows the same steps through to the last signature.
        key(w.get(), Qt::Key_R, Qt::AltModifier);
        auto* dialog = shownDialog<RoadDialog>(w.get());
        QCOMPARE(dialog->panel()->noteId(), a);
        QVERIFY2(dialog->panel()->lines().last().contains("提货：2 件，李娜 签收"),
                 qPrintable(dialog->panel()->lines().last()));
        test::saveShot(dialog, "road_dialog");
        // Escape closes the dialog, and the check waits until it is gone.
        key(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!w->findChild<RoadDialog*>());
    }
}

// QTEST_MAIN runs the private slots in declaration order; the .moc include is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestReceivingWindows)
#include "tst_receiving_windows.moc"
