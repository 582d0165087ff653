#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <libpq-fe.h>
#include <memory>
#include <thread>

#include "core/db/audit.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"
#include "support/link_proxy.h"
#include "support/road_fixture.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/app/main_window.h"
#include "ui/workflow/consignment_entry_window.h"
#include "ui/workflow/processing_window.h"

using namespace freight;
using freight::test::LinkProxy;
using freight::test::TestDatabase;

// A station far from the server: the connection drops just after a save's COMMIT went out,
// so the program never hears whether it went in. It asks again by the draft's key, and the
// document is stored once, whatever happened.
namespace {

consignment::NoteHeader header(const QString& consignee) {
    return test::typedHeader(test::TypedNote{.pieces = 2, .consignee = consignee});
}

// the goods line the far station's notes carry
consignment::GoodsLine television() {
    consignment::GoodsLine line;
    line.name = QStringLiteral("电视机");
    line.unit = QStringLiteral("台");
    line.amount = QStringLiteral("2");
    line.weight = QStringLiteral("30");
    line.volume = QStringLiteral("0.5");
    return line;
}

} // namespace

class TestFarSaves : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noteWhoseCommitAnswerIsLost();
    void billWhoseCommitAnswerIsLost();
    void entryWindowSaysTheNoteIsSaved();
    void outageSaidOnceAndTheListComesBack();
    void silentLinkLetsOthersSave();
    void numberTakenMeanwhileSavesAgain();
    void noWindowOpensDuringAnOutage();
    void slowAnswerShowsTheWait();

private:
    // The station's connection to the test database through a new proxy.
    void connectFar(TestDatabase& t);
    // The same over a database with the demo data and the program's pictures, for a window.
    void windowsOver(TestDatabase& t);
    std::unique_ptr<TestDatabase> m_t;
    std::unique_ptr<LinkProxy> m_proxy;
    std::unique_ptr<Database> m_far; // the station's connection, through the proxy
};

void TestFarSaves::init() {
    if (!test::onServer())
        QSKIP("a far station talks to a server: run with FREIGHT_TEST_DRIVER=QPSQL");
    m_t = std::make_unique<TestDatabase>();
    connectFar(*m_t);
}

void TestFarSaves::windowsOver(TestDatabase& t) {
    demo::seed(t.db());
    test::copyProgramAssets(t.programDir());
    connectFar(t);
}

void TestFarSaves::connectFar(TestDatabase& t) {
    m_far.reset();
    m_proxy.reset();
    const DatabaseSettings direct = t.db().settings();
    m_proxy = std::make_unique<LinkProxy>(direct.host, direct.port);
    QString error;
    QVERIFY2(m_proxy->start(&error), qPrintable(error));
    DatabaseSettings far = direct;
    far.host = QStringLiteral("127.0.0.1");
    far.port = m_proxy->port();
    m_far = std::make_unique<Database>(far);
    QVERIFY2(m_far->open(), qPrintable(m_far->lastError()));
}

void TestFarSaves::cleanup() {
    m_far.reset();
    m_proxy.reset();
    m_t.reset();
}

void TestFarSaves::noteWhoseCommitAnswerIsLost() {
    consignment::NoteDraft draft = *consignment::NoteDraft::create(*m_far);
    draft.addLine(television());
    m_proxy->cutAfterNextClientMessageContaining("COMMIT");
    QString error;
    QVERIFY2(draft.save(*m_far, m_t->session(), header(QStringLiteral("周敏")),
                        QStringLiteral("北京"), &error),
             qPrintable(error));
    QCOMPARE(m_proxy->cuts(), 1);
    // stored, once, under the number the draft shows, with its line and its trail row
    QVERIFY(draft.savedAfterLostAnswer());
    QCOMPARE(m_t->count("O_Trans_order"), 1);
    QCOMPARE(m_t->count("O_Trans_order", "Otrans_id = ?", {draft.noteId()}), 1);
    QCOMPARE(m_t->count("O_Trans_detail"), 1);
    QCOMPARE(m_t->count("audit_log", "table_name = 'O_Trans_order'"), 1);
    // 确定 again after a change is an edit of that note, not a second one
    QVERIFY2(draft.save(*m_far, m_t->session(), header(QStringLiteral("李雷")),
                        QStringLiteral("北京"), &error),
             qPrintable(error));
    QVERIFY(!draft.savedAfterLostAnswer());
    QCOMPARE(m_t->count("O_Trans_order"), 1);
    QCOMPARE(
        m_t->db()
            .scalar("SELECT Rece_name FROM O_Trans_order WHERE Otrans_id = ?", {draft.noteId()})
            .toString(),
        QString("李雷"));
}

void TestFarSaves::billWhoseCommitAnswerIsLost() {
    QList<qint64> tickets;
    for (int i = 0; i < 2; ++i)
        tickets << *road::processNote(m_t->db(), m_t->session(), test::makeNote(*m_t, {}));
    road::BillDraft draft = *road::BillDraft::create(*m_far);
    draft.addTickets(tickets);
    m_proxy->cutAfterNextClientMessageContaining("COMMIT");
    QString error;
    QVERIFY2(
        draft.save(*m_far, m_t->session(), test::typedBill(QStringLiteral("13800000001")), &error),
        qPrintable(error));
    QCOMPARE(m_proxy->cuts(), 1);
    QVERIFY(draft.savedAfterLostAnswer());
    QCOMPARE(m_t->count("Move_order"), 1);
    QCOMPARE(m_t->count("Move_ticket", "Move_ID = ?", {draft.billId()}), 2);
    // the same draft saved again changes that bill: no second one, the tickets still on it
    QVERIFY2(
        draft.save(*m_far, m_t->session(), test::typedBill(QStringLiteral("13900000002")), &error),
        qPrintable(error));
    QCOMPARE(m_t->count("Move_order"), 1);
    QCOMPARE(m_t->count("Move_ticket"), 2);
    QCOMPARE(m_t->db()
                 .scalar("SELECT phong FROM Move_order WHERE Move_ID = ?", {draft.billId()})
                 .toString(),
             QString("13900000002"));
}

void TestFarSaves::entryWindowSaysTheNoteIsSaved() {
    test::UiHarness ui;
    TestDatabase t(false);
    windowsOver(t);
    TFBSM_SHXX w(*m_far, t.session(), t.settings());
    w.resize(1200, 800);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto edit = [&w](const char* name) { return w.findChild<QLineEdit*>(name); };
    QTest::mouseClick(w.toolButton("New_ToolButton"), Qt::LeftButton);
    edit("edt_Send_name")->setText("京华电子");
    edit("edt_Send_tel")->setText("010-64881234");
    w.findChild<QComboBox*>("cbxRece_addr")->setCurrentText("上海");
    edit("edtRece_name")->setText("周敏");
    edit("edt_Rece_tel")->setText("021-63451234");
    edit("edt_Rece_unit")->setText("上海市黄浦区南京东路300号");
    w.findChild<QComboBox*>("cbx_Step")->setCurrentText("普通");
    w.findChild<QComboBox*>("cbx_Paytype")->setCurrentText("现金付");
    edit("edt_Tatl_fund")->setText("260");
    edit("edt_Befor_fund")->setText("60");
    edit("edt_Result_fund")->setText("200");
    edit("edt_T_goods_name")->setText("电视机");
    w.findChild<QComboBox*>("cbx_T_unit")->setEditText("台");
    w.findChild<QComboBox*>("cbx_T_character")->setEditText("普通货物");
    edit("edt_T_amount")->setText("2");
    QTest::mouseClick(w.findChild<QPushButton*>("btnSaveLine"), Qt::LeftButton);
    const QString shown = edit("edtOtrans_NO")->text();
    ui.prompts().prompts.clear();
    // the main window says what the program does while it looks the save up
    TF_Main main(*m_far, t.settings(), {false, false});
    QStringList seen;
    connect(m_far.get(), &Database::checkingSave, &main, [&] {
        const QCursor* c = QGuiApplication::overrideCursor();
        seen << QStringLiteral("%1 %2").arg(c && c->shape() == Qt::WaitCursor ? "busy" : "-",
                                            main.statusBar()->currentMessage());
    });
    m_proxy->cutAfterNextClientMessageContaining("COMMIT");
    QTest::mouseClick(w.toolButton("Save_ToolButton"), Qt::LeftButton);
    QVERIFY2(m_proxy->cuts() == 1, qPrintable(ui.prompts().texts().join('\n')));
    QCOMPARE(seen, QStringList{"busy 与数据库的连接中断，无法确认是否已保存，正在核对…"});
    QCOMPARE(ui.prompts().texts(),
             QStringList({QStringLiteral("与数据库的连接中断后已核对：%1 已经保存，没有重复保存。")
                              .arg(shown)}));
    QVERIFY(!w.isEditState());
    QCOMPARE(t.count("O_Trans_order"), 1);
    QCOMPARE(w.findChild<QTableView*>("grdO_Trans_order")->model()->rowCount(), 1);
}

// The server out of reach for a while: one message however often the window tries to read,
// and the list back by itself, with what was written meanwhile, once the server answers.
void TestFarSaves::outageSaidOnceAndTheListComesBack() {
    test::UiHarness ui;
    TestDatabase t(false);
    windowsOver(t);
    m_far->setReconnectInterval(100);
    Tfrm_get w(*m_far, t.session(), t.settings());
    w.resize(1000, 700);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* notes = w.findChild<QTableView*>("grd_main");
    QCOMPARE(notes->model()->rowCount(), 0);
    const auto columns = [notes] { // the titles of the columns shown
        QStringList titles;
        for (int c = 0; c < notes->model()->columnCount(); ++c)
            if (!notes->isColumnHidden(c))
                titles << notes->model()->headerData(c, Qt::Horizontal).toString();
        return titles;
    };
    const QStringList shown = columns();
    QVERIFY(!shown.isEmpty());
    ui.prompts().prompts.clear();
    m_proxy->dropAll();
    // another station saves a note meanwhile; this one tries to read its list again and again
    test::makeNote(t, {});
    for (int i = 0; i < 3; ++i) {
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&w, &activate);
        QTest::qWait(150);
    }
    QTRY_VERIFY2(ui.prompts().prompts.size() >= 1, "no message");
    QTest::qWait(300);
    QVERIFY2(ui.prompts().prompts.size() == 1, qPrintable(ui.prompts().texts().join("\n----\n")));
    QVERIFY2(ui.prompts().lastText().startsWith("与数据库服务器的连接中断了"),
             qPrintable(ui.prompts().lastText()));
    QVERIFY(m_far->offline());
    QCOMPARE(notes->model()->rowCount(), 0);
    // the server answers again: connected, and the shown list read anew, without a word
    QVERIFY(m_proxy->acceptAgain());
    QTRY_VERIFY_WITH_TIMEOUT(!m_far->offline(), 10000);
    QTRY_COMPARE(notes->model()->rowCount(), 1);
    QCOMPARE(columns(), shown); // with its columns as they were
    QCOMPARE(ui.prompts().prompts.size(), 1);
}

// A window opened while the server is out of reach would start without its station and its
// lists: the main window says it waits for the connection instead.
void TestFarSaves::noWindowOpensDuringAnOutage() {
    test::UiHarness ui;
    TestDatabase t(false);
    windowsOver(t);
    m_far->setReconnectInterval(100);
    TF_Main main(*m_far, t.settings(), {false, false});
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    const QString refused =
        "服务器连接恢复之前不能打开“收货维护”：程序正在自动重新连接，连上后再打开。";
    // the server gone while nothing was asked of it: found as the window starts, which closes again
    m_proxy->dropAll();
    ui.prompts().prompts.clear();
    main.menuAction(Command::ConsignmentEntry)->trigger();
    QVERIFY(m_far->offline());
    QVERIFY2(ui.prompts().texts().contains(refused), qPrintable(ui.prompts().texts().join("\n")));
    QVERIFY(!ui.prompts().texts().join("\n").contains("没有设置当前站点"));
    QVERIFY(!ui.prompts().texts().join("\n").contains(
        "连接已断开")); // the outage's one message says it
    QTRY_VERIFY(main.mdiArea()->subWindowList().isEmpty());
    // and while it is known to be out of reach, no window starts at all
    ui.prompts().prompts.clear();
    main.menuAction(Command::ConsignmentEntry)->trigger();
    QCOMPARE(ui.prompts().texts().filter("不能打开"), QStringList({refused}));
    QVERIFY(main.mdiArea()->subWindowList().isEmpty());
    QVERIFY(m_proxy->acceptAgain());
    QTRY_VERIFY_WITH_TIMEOUT(!m_far->offline(), 10000);
    main.menuAction(Command::ConsignmentEntry)->trigger();
    QCOMPARE(main.mdiArea()->subWindowList().size(), 1);
}

// A station's link goes silent in the middle of a save, holding the note counter: the server
// ends its transaction within seconds, and another clerk's save goes through meanwhile.
void TestFarSaves::silentLinkLetsOthersSave() {
    const DatabaseSettings s = m_t->db().settings();
    const QByteArray info =
        QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3 connect_timeout=5")
            .arg(m_proxy->port())
            .arg(s.name, s.user)
            .toUtf8();
    std::atomic<int> step{0};
    QByteArray lastWord;
    // the far clerk's save, stopped after it took the counter
    std::thread far([&] {
        PGconn* c = PQconnectdb(info.constData());
        PQclear(PQexec(c, "BEGIN"));
        PQclear(PQexec(
            c, "UPDATE bhzt SET table_num = table_num + 1 WHERE table_name = 'O_Trans_order'"));
        step = 1;
        while (step < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        PGresult* r = PQexec(c, "COMMIT"); // after the link is back: the server has ended it
        lastWord = PQresultStatus(r) == PGRES_COMMAND_OK ? QByteArray("committed")
                                                         : QByteArray(PQerrorMessage(c));
        PQclear(r);
        PQfinish(c);
    });
    QTRY_COMPARE(step.load(), 1);
    m_proxy->goSilent();
    const qint64 note = test::makeNote(*m_t, {});
    QVERIFY2(note > 0, "another clerk's note was not saved");
    m_proxy->resume();
    step = 2;
    far.join();
    QVERIFY2(lastWord != "committed", lastWord.constData());
    QCOMPARE(m_t->count("O_Trans_order"), 1);
}

// Another clerk's save takes the number this station read while this station's save is on its
// way: the save runs again, taking the next number the sure way (raised and returned at once),
// and is stored once.
void TestFarSaves::numberTakenMeanwhileSavesAgain() {
    const DatabaseSettings s = m_t->db().settings();
    const QByteArray info = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 connect_timeout=5")
                                .arg(s.host)
                                .arg(s.port)
                                .arg(s.name, s.user)
                                .toUtf8();
    // the other clerk's save, between taking its number and its COMMIT
    const auto otherTakes = [&](const char* raise, std::atomic<bool>& raised) {
        return std::thread([&info, raise, &raised] {
            PGconn* c = PQconnectdb(info.constData());
            PQclear(PQexec(c, "BEGIN"));
            PQclear(PQexec(c, raise));
            raised = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            PQclear(PQexec(c, "COMMIT"));
            PQfinish(c);
        });
    };
    const auto counter = [&](const QString& sql) { return m_t->db().scalar(sql).toInt(); };
    audit::learnShapes(*m_far); // as a login does: the change log's reads are not in the way
    const QString noteCounter =
        QStringLiteral("SELECT table_num FROM bhzt WHERE table_name = 'O_Trans_order'");
    const QString ticketCounter = QStringLiteral(
        "SELECT A_Number FROM ADMIN_AUTO_NUM_TABLE WHERE Table_name = 'P_Task_ticket'");

    const consignment::GoodsLine line = television();
    QString error;
    // with nobody in the way the counter is raised with the COMMIT: held for no round trip
    consignment::NoteDraft first = *consignment::NoteDraft::create(*m_far);
    first.addLine(line);
    m_proxy->resetCounts();
    QVERIFY2(first.save(*m_far, m_t->session(), header(QStringLiteral("李雷")), QString(), &error),
             qPrintable(error));
    QCOMPARE(m_proxy->counts().counterHeldTurns(), 0);

    // a note
    const int noteBefore = counter(noteCounter);
    std::atomic<bool> raised{false};
    std::thread other = otherTakes(
        "UPDATE bhzt SET table_num = table_num + 1 WHERE table_name = 'O_Trans_order'", raised);
    QTRY_VERIFY(raised.load());
    consignment::NoteDraft draft = *consignment::NoteDraft::create(*m_far);
    draft.addLine(line);
    m_proxy->resetCounts();
    const bool saved =
        draft.save(*m_far, m_t->session(), header(QStringLiteral("周敏")), QString(), &error);
    other.join();
    QVERIFY2(saved, qPrintable(error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(draft.noteId(), noteBefore + 1); // the other clerk's is noteBefore
    QCOMPARE(counter(noteCounter), noteBefore + 2);
    QCOMPARE(m_t->count("O_Trans_order"), 2);
    QCOMPARE(m_t->count("O_Trans_detail", QStringLiteral("Otrans_id = %1").arg(noteBefore + 1)), 1);
    // read and raised with the COMMIT the first time, raised and returned the second
    QCOMPARE(m_proxy->counts().startingWith(QStringLiteral("SELECT table_name, table_num")), 1);
    QCOMPARE(m_proxy->counts().startingWith(QStringLiteral("UPDATE bhzt")), 1);

    // 审核 of it into a job ticket
    const int ticketBefore = counter(ticketCounter);
    raised = false;
    other = otherTakes("UPDATE ADMIN_AUTO_NUM_TABLE SET A_Number = A_Number + 1 WHERE "
                       "Table_name = 'P_Task_ticket'",
                       raised);
    QTRY_VERIFY(raised.load());
    m_proxy->resetCounts();
    const std::optional<int> ticket =
        road::processNote(*m_far, m_t->session(), draft.noteId(), &error);
    other.join();
    QVERIFY2(ticket, qPrintable(error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(*ticket, ticketBefore + 1 + 2); // the stored number stays one below the ticket
    QCOMPARE(counter(ticketCounter), ticketBefore + 2);
    QCOMPARE(m_t->count("P_Task_ticket"), 1);
}

QTEST_MAIN(TestFarSaves)
#include "tst_far_saves.moc"

// A window that waits on a slow server shows it while it waits (the busy cursor and a word in
// the status line), and is itself again once the answer came; a quick answer shows nothing.
void TestFarSaves::slowAnswerShowsTheWait() {
    test::UiHarness ui;
    TestDatabase t(false);
    windowsOver(t);
    TF_Main main(*m_far, t.settings(), {false, false});
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QStringList seen; // what the window showed while a statement waited
    connect(m_far.get(), &Database::waitingForServer, &main, [&] {
        const QCursor* c = QGuiApplication::overrideCursor();
        seen << QStringLiteral("%1 %2").arg(c && c->shape() == Qt::WaitCursor ? "busy" : "-",
                                            main.statusBar()->currentMessage());
    });
    QVERIFY(m_far->scalar("SELECT COUNT(*) FROM stage").isValid());
    QVERIFY(seen.isEmpty());

    m_proxy->setDelayMs(200);
    main.menuAction(Command::ConsignmentEntry)->trigger();
    QTRY_VERIFY(!seen.isEmpty());
    QCOMPARE(seen.first(), QString("busy 正在等待服务器…"));
    QTRY_VERIFY(!main.mdiArea()->subWindowList().isEmpty());
    QTRY_VERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(main.statusBar()->currentMessage(), QString());
    m_proxy->setDelayMs(0);
}
