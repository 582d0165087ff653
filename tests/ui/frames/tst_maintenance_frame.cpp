/*
 * Exercises the TFBSM maintenance frame through StationWindow, a small subclass with a list in the
 * list panel and two fields in the work panel. The tests cover the toolbar's texts, tooltips,
 * sizes and icons, and how each command moves between browsing and the adding, editing and
 * deleting states. They also cover which buttons and panels are enabled in each state, the
 * question asked when a window with a pending command is closed, Enter and Alt+F4 handling, and
 * where the user id comes from. StationWindow overrides the frame's hooks so the tests can see
 * them: Save writes a stage row only while adding, Delete does nothing on an empty list,
 * abandoning clears the first field, and every state change is counted.
 */
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include "core/db/database.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/frames/maintenance_frame.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// A small window on the frame: a list of stations and a name field; 增加 starts a draft that
// only 确定 writes, as the workflow windows do.
class StationWindow : public TFBSM {
public:
    // The frame takes pointers, so the references are passed on by address. The list goes into
    // listPanel and the fields into workPanel, which the frame enables and disables by state.
    StationWindow(Database& db, UiSession& session, AppSettings& s) : TFBSM(&db, session, &s) {
        list = new QListWidget(listPanel());
        list->addItems({"北京", "上海"});
        auto* l = new QVBoxLayout(workPanel());
        first = new QLineEdit(workPanel());
        first->setObjectName("edt_first");
        second = new QLineEdit(workPanel());
        second->setObjectName("edt_second");
        l->addWidget(first);
        l->addWidget(second);
    }
    void Save_ToolButtonClick() override {
        // The row is written before the base Save runs, while isAdding is still true; after the
        // base call the window is browsing again.
        if (isAdding())
            database()->exec("INSERT INTO stage (Stage_id, stage_name, is_now) VALUES (9, ?, '否')",
                             {first->text()});
        TFBSM::Save_ToolButtonClick();
    }
    void Delete_ToolButtonClick() override {
        // Returning before the base method means the command never starts, so
        // refusedCommandKeepsState sees browse state.
        if (list->count() == 0)
            return; // nothing to delete: the state stays
        TFBSM::Delete_ToolButtonClick();
    }
    // closeYesDropsTheDraft expects this to run when a close is confirmed, leaving the first field
    // empty.
    void abandonPendingWork() override { first->clear(); }
    // Counts every state change reported by the frame. The states test only checks that the count
    // grows.
    void StateChanged() override { ++stateChanges; }
    QListWidget* list;
    QLineEdit* first;
    QLineEdit* second;
    int stateChanges = 0;
};

// Maps each of the eight toolbar buttons to whether it is enabled right now.
QMap<QString, bool> buttonStates(TFBSM& w) {
    QMap<QString, bool> m;
    for (const char* n :
         {"New_ToolButton", "Edit_ToolButton", "Save_ToolButton", "Cancel_ToolButton",
          "Delete_ToolButton", "Find_ToolButton", "Print_ToolButton", "TBtnClose"})
        m[n] = w.toolButton(n)->isEnabled();
    return m;
}

} // namespace

class TestMaintenanceFrame : public QObject {
    Q_OBJECT
private slots:
    void toolbarAsDescribed();
    void states_data();
    void states();
    void refusedCommandKeepsState();
    void closeInBrowseAsksNothing();
    void closeInEditStateAsks();
    void closeYesDropsTheDraft();
    void enterMovesOnlyWhileWorkPanelEnabled();
    void userIdFromSettings();
};

void TestMaintenanceFrame::toolbarAsDescribed() {
    UiHarness ui;
    TestDatabase t;
    StationWindow w(t.db(), t.session(), t.settings());
    // Each entry holds the button's object name, its text with the & mnemonic, and its tooltip.
    // The 增加 text keeps its surrounding spaces and must match with them.
    const QList<QStringList> expected = {{"New_ToolButton", "  增加[&N]  ", "增加记录"},
                                         {"Edit_ToolButton", "编辑[&E]", "编辑当前的记录"},
                                         {"Save_ToolButton", "确定[&S]", "保存当前的数据"},
                                         {"Cancel_ToolButton", "取消[&I]", "取消当前的操作"},
                                         {"Delete_ToolButton", "删除[&D]", "删除当前记录"},
                                         {"Find_ToolButton", "查询[&F]", "查询记录"},
                                         {"Print_ToolButton", "打印[&P]", "打印报表"},
                                         {"TBtnClose", "关闭[&C]", "关闭当前窗口"}};
    for (const QStringList& e : expected) {
        QToolButton* b = w.toolButton(e[0]);
        QVERIFY2(b, qPrintable(e[0]));
        QCOMPARE(b->text(), e[1]);
        QCOMPARE(b->toolTip(), e[2]);
        QCOMPARE(b->size(), QSize(79, 35));
        QVERIFY(!b->icon().isNull());
    }
    QVERIFY(w.findChild<QWidget*>("Panel2"));
    QVERIFY(w.findChild<QWidget*>("Panel3"));
}

void TestMaintenanceFrame::states_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("mode");
    // Each row gives the command's button, whether it enters the edit state, and which mode it
    // sets. Find and Print leave the window browsing with no mode.
    QTest::newRow("增加") << "New_ToolButton" << true << "adding";
    QTest::newRow("编辑") << "Edit_ToolButton" << true << "editing";
    QTest::newRow("删除") << "Delete_ToolButton" << true << "deleting";
    QTest::newRow("查询") << "Find_ToolButton" << false << "";
    QTest::newRow("打印") << "Print_ToolButton" << false << "";
}

void TestMaintenanceFrame::states() {
    QFETCH(QString, command);
    QFETCH(bool, edit);
    QFETCH(QString, mode);
    UiHarness ui;
    TestDatabase t;
    StationWindow w(t.db(), t.session(), t.settings());
    // In edit state only Save and Cancel are enabled and the list panel is disabled; in browse
    // state it is the other way round. A failing QCOMPARE here only returns from the lambda.
    auto check = [&](bool e) {
        const auto s = buttonStates(w);
        for (const char* n : {"New_ToolButton", "Edit_ToolButton", "Delete_ToolButton",
                              "Find_ToolButton", "Print_ToolButton", "TBtnClose"})
            QCOMPARE(s[n], !e);
        QCOMPARE(s["Save_ToolButton"], e);
        QCOMPARE(s["Cancel_ToolButton"], e);
        QCOMPARE(w.listPanel()->isEnabled(), !e);
        QCOMPARE(w.isEditState(), e);
        QCOMPARE(w.isBrowsing(), !e);
    };
    check(false);
    const int changes = w.stateChanges;
    w.toolButton(command)->click();
    check(edit);
    // The hook is called for every command in the table, including Find and Print, which do not
    // change the edit state.
    QVERIFY(w.stateChanges > changes);
    QCOMPARE(w.isAdding(), mode == "adding");
    QCOMPARE(w.isEditing(), mode == "editing");
    QCOMPARE(w.isDeleting(), mode == "deleting");
    if (!edit)
        return;
    // 确定 carries it out, 取消 abandons it: both return to browsing
    w.toolButton("Save_ToolButton")->click();
    check(false);
    QVERIFY(!w.isAdding() && !w.isEditing() && !w.isDeleting());
    w.toolButton(command)->click();
    w.toolButton("Cancel_ToolButton")->click();
    check(false);
    QVERIFY(!w.isAdding() && !w.isEditing() && !w.isDeleting());
}

void TestMaintenanceFrame::refusedCommandKeepsState() {
    UiHarness ui;
    TestDatabase t;
    StationWindow w(t.db(), t.session(), t.settings());
    // An empty list makes the overridden Delete return early.
    w.list->clear();
    w.toolButton("Delete_ToolButton")->click();
    QVERIFY(!w.isEditState());
    QVERIFY(!w.isDeleting());
}

void TestMaintenanceFrame::closeInBrowseAsksNothing() {
    UiHarness ui;
    TestDatabase t;
    // The window lives on the heap with WA_DeleteOnClose, so closing it calls deleteLater. The
    // guard turns null once the posted deferred delete is handled, and that event is run by hand
    // at 662.
    auto* w = new StationWindow(t.db(), t.session(), t.settings());
    w->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<StationWindow> guard(w);
    w->show();
    w->toolButton("TBtnClose")->click();
    QVERIFY(ui.prompts().prompts.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard);
}

void TestMaintenanceFrame::closeInEditStateAsks() {
    UiHarness ui;
    TestDatabase t;
    // The window sits in a QMdiArea and is closed through its sub-window. Answering No makes close
    // return false after exactly one Question prompt, and the deleting state survives.
    QMdiArea mdi;
    auto* w = new StationWindow(t.db(), t.session(), t.settings());
    QMdiSubWindow* sub = mdi.addSubWindow(w);
    mdi.show();
    sub->show();
    w->toolButton("Delete_ToolButton")->click();
    ui.prompts().answers = {false};
    QVERIFY(!sub->close());
    QCOMPARE(ui.prompts().texts(), QStringList({"是否退出？"}));
    QCOMPARE(ui.prompts().prompts.first().kind, PromptKind::Question);
    QVERIFY(sub->isVisible());
    QVERIFY(w->isEditState() && w->isDeleting());
}

void TestMaintenanceFrame::closeYesDropsTheDraft() {
    UiHarness ui;
    TestDatabase t;
    {
        StationWindow w(t.db(), t.session(), t.settings());
        w.show();
        w.toolButton("New_ToolButton")->click();
        test::typeText(w.first, "新站");
        QVERIFY(!t.db().inTransaction()); // nothing waits for the user
        ui.prompts().answers = {false};
        QVERIFY(!w.close()); // No keeps the window and the draft
        QCOMPARE(w.first->text(), QString("新站"));
        ui.prompts().answers = {true};
        // Yes lets the close go through, returns the frame to browsing, and runs
        // abandonPendingWork, which empties the field.
        QVERIFY(w.close());
        QVERIFY(!w.isEditState());
        QVERIFY(w.first->text().isEmpty());
    }
    QCOMPARE(t.count("stage"), 1); // nothing was written
}

void TestMaintenanceFrame::enterMovesOnlyWhileWorkPanelEnabled() {
    UiHarness ui;
    TestDatabase t;
    StationWindow w(t.db(), t.session(), t.settings());
    w.show();
    // Enter moves focus to the next field while the work panel is enabled. With the panel
    // disabled, Enter in the list leaves focus where it was.
    w.first->setFocus();
    QTest::keyClick(w.first, Qt::Key_Return);
    QCOMPARE(w.focusWidget(), w.second);
    w.workPanel()->setEnabled(false);
    w.list->setFocus();
    QTest::keyClick(w.list, Qt::Key_Return);
    QCOMPARE(w.focusWidget(), w.list);
    // Alt+F4 is swallowed: the key never reaches the field (without the frame it would)
    w.workPanel()->setEnabled(true);
    w.first->setFocus();
    struct KeySpy : QObject {
        int f4 = 0;
        // The spy only counts F4 presses that reach the field and returns false, so it never stops
        // an event itself.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F4)
                ++f4;
            return false;
        }
    } spy;
    w.first->installEventFilter(&spy);
    QTest::keyClick(w.first, Qt::Key_F4, Qt::AltModifier);
    QCOMPARE(spy.f4, 0);
    QTest::keyClick(w.first, Qt::Key_F4); // plain F4 passes
    QCOMPARE(spy.f4, 1);
    w.first->removeEventFilter(&spy);
    // Alt+F4 did not close the window.
    QVERIFY(w.isVisible());
}

void TestMaintenanceFrame::userIdFromSettings() {
    UiHarness ui;
    TestDatabase t;
    {
        StationWindow w(t.db(), t.session(), t.settings());
        QCOMPARE(w.userId(), QString("1"));
    }
    t.settings().setValue("System/UserID", "42");
    StationWindow w(t.db(), t.session(), t.settings());
    QCOMPARE(w.userId(), QString("42"));
    // once someone logs in with an account of the database, it is theirs
    t.session().setPerson(Actor{17, "zhou", "周敏", Role::Entry, {}});
    // The same window reports the new id once a person is set on the session, so userId reads the
    // session when called, not only when the window is built.
    QCOMPARE(w.userId(), QString("17"));
}

QTEST_MAIN(TestMaintenanceFrame)
#include "tst_maintenance_frame.moc"
