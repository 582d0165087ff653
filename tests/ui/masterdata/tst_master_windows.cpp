/*
 * Tests the client, area and station record windows and their printing against a demo-seeded
 * database. Fixture<W> builds any window type that takes a database, session and settings, shows
 * it and finds its named controls and buttons. Its destructor clears the print and designer
 * drivers that the printing tests install on Tfrm_print. Tests click buttons, set control text, or
 * locate a row and call data_load, then check the recorded prompts and the table rows. Printed
 * output is read from PDF files through pdfText, and twoClerksAddAtOnce opens a second Database
 * connection so two windows save at once.
 */
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/status.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/common/session.h"
#include "ui/masterdata/master_windows.h"
#include "ui/masterdata/print_manager.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// Unlike the other fixtures it does not wait for the window to be exposed; tests that click by
// position wait themselves.
template <typename W> struct Fixture {
    Fixture() : t(false) {
        demo::seed(t.db());
        test::copyProgramAssets(t.programDir());
        w = std::make_unique<W>(t.db(), t.session(), t.settings());
        w->resize(1000, 700);
        w->show();
    }
    // Both drivers are reset so a callback that captures a test's locals is not left installed on
    // Tfrm_print.
    ~Fixture() {
        Tfrm_print::setDriver({});
        Tfrm_print::setDesignerDriver({});
    }
    template <typename T = QLineEdit> T* c(const char* name) {
        // The template keyword is needed because W is a dependent type.
        return w->template findChild<T*>(name);
    }
    void click(const char* b) { w->button(b)->click(); }
    UiHarness ui;
    TestDatabase t;
    std::unique_ptr<W> w;
};

// Waits up to 20 seconds for pdftotext. It applies NFKC normalisation, then removes every
// whitespace character, so text that the PDF splits across lines or cells is matched as one run.
// The footer pattern in printWithTemplateMissing relies on this.
QString pdfText(const QString& path) {
    QProcess p;
    p.start("pdftotext", {path, "-"});
    p.waitForFinished(20000);
    QString t =
        QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    t.remove(QRegularExpression("\\s"));
    return t.replace(QStringLiteral("戶"), QStringLiteral("户")); // the extractor's form of 户
}

} // namespace

class TestMasterWindows : public QObject {
    Q_OBJECT
private slots:
    void clientWindowAsDescribed();
    void clientChecks_data();
    void clientChecks();
    void clientSaved();
    void areaNumbering();
    void clickedRowIsTheOneDeleted();
    void clientShowsItsOwnArea();
    void twoClerksAddAtOnce();
    void twoCurrentStationsEndWithOne();
    void currentStationRules();
    void newStationMaySayNo();
    void printWithTemplates_data();
    void printWithTemplates();
    void printWithTemplateMissing();
    void designerSavesTemplate();
};

void TestMasterWindows::clientWindowAsDescribed() {
    Fixture<Tfrm_client> f;
    QCOMPARE(f.w->windowTitle(), QString("客户信息表"));
    // The design bar starts hidden, and the list grid shows only two columns, number and name.
    QVERIFY(f.w->designBar()->isHidden());
    QCOMPARE(f.c("edt_Client_name")->text(), QString("北京京华电子有限公司"));
    QCOMPARE(f.c("edt_Client_py")->text(), QString("BJJHDZYXGS"));
    QCOMPARE(f.c<QComboBox>("cbo_Area_id")->currentText(), QString("华北"));
    auto* grid = f.w->listGrid();
    QStringList shown;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (!grid->isColumnHidden(c))
            shown << grid->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(shown, QStringList({"客户编号", "客户名称"}));
    test::saveShot(f.w.get(), "client-window");
    // moving through the list shows each row
    grid->setCurrentIndex(grid->model()->index(2, 0));
    QTest::keyRelease(grid, Qt::Key_Down);
    QCOMPARE(f.c("edt_Client_name")->text(), QString("广州南方食品有限公司"));
    // the pinyin code follows the full name
    f.click("btn_add");
    QVERIFY(!f.c("edt_Client_py")->isEnabled());
    QCOMPARE(f.c("edt_www")->text(), QString("http://"));
    QCOMPARE(f.c("edt_client_id")->text(), QString("7"));
    f.c("edt_Client_name")->setText("零担货运");
    QCOMPARE(f.c("edt_Client_py")->text(), QString("LDHY"));
}

// The post code is checked before anything else: empty comes first, and five digits fail. A mail
// must contain an @ that is neither first nor last, and a blank mail counts as empty. Rows whose
// mail passes fail next on the empty full name.
void TestMasterWindows::clientChecks_data() {
    QTest::addColumn<QString>("post");
    QTest::addColumn<QString>("mail");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty post code, before any other check") << ""
                                                             << ""
                                                             << "邮政编码必须填写（6 位）";
    QTest::newRow("post code too short") << "10008"
                                         << ""
                                         << "邮政编码不对";
    QTest::newRow("mail starts with @") << "100080"
                                        << "@x.cn"
                                        << "e_mail不对";
    QTest::newRow("mail ends with @") << "100080"
                                      << "abc@"
                                      << "e_mail不对";
    QTest::newRow("mail without @") << "100080"
                                    << "abc.cn"
                                    << "e_mail不对";
    QTest::newRow("blank mail is empty") << "100080"
                                         << "   "
                                         << "全称不能为空";
    QTest::newRow("good mail") << "100080"
                               << "a@b"
                               << "全称不能为空";
}

void TestMasterWindows::clientChecks() {
    QFETCH(QString, post);
    QFETCH(QString, mail);
    QFETCH(QString, message);
    Fixture<Tfrm_client> f;
    f.click("btn_add");
    f.c("edt_post_code")->setText(post);
    f.c("edt_e_mail")->setText(mail);
    f.click("btn_save");
    // Exactly one prompt is expected, so save stops at the first failing check. The title is
    // checked only for the format errors that end in 不对.
    QCOMPARE(f.ui.prompts().texts(), QStringList({message}));
    if (message.endsWith("不对"))
        QCOMPARE(f.ui.prompts().prompts.first().title, QString("数据合法性检查"));
    QCOMPARE(f.t.count("client"), 6);
}

void TestMasterWindows::clientSaved() {
    Fixture<Tfrm_client> f;
    f.click("btn_add");
    f.c("edt_Client_name")->setText("成都蜀道物流有限公司");
    // The area is chosen by its name but stored as its id, 4 for 西南 in the demo data. The default
    // web address is kept.
    f.c<QComboBox>("cbo_Area_id")->setCurrentText("西南");
    f.c("edt_link_man")->setText("蒋勇");
    f.c("edt_Phone")->setText("028-8");
    f.c("edt_Addr")->setText("成都市");
    f.c("edt_post_code")->setText("610000");
    f.click("btn_save");
    QCOMPARE(f.ui.prompts().texts(), QStringList({"数据已经存盘"}));
    QSqlQuery q = f.t.db().select("SELECT client_id, Client_py, Area_id, www FROM client WHERE "
                                  "Client_name = '成都蜀道物流有限公司'");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 7);
    QCOMPARE(q.value(1).toString(), QString("CDSDWLYXGS"));
    QCOMPARE(q.value(2).toInt(), 4);
    QCOMPARE(q.value(3).toString(), QString("http://"));
}

void TestMasterWindows::areaNumbering() {
    Fixture<Tfrm_area> f;
    QCOMPARE(f.w->windowTitle(), QString("区域划分"));
    f.click("btn_add");
    // The number offered is 7 from the counter. Saving moves the counter to 8, which GetAutoNum
    // reads back.
    QCOMPARE(f.c("edt_Area_id")->text(), QString("7"));
    f.c("edt_Area_name")->setText("西北");
    f.click("btn_save");
    QCOMPARE(f.t.count("Area", "Area_id = 7 AND Area_name = '西北'"), 1);
    QCOMPARE(*GetAutoNum(f.t.db(), "AREA", "AREA_ID"), 8);
    // a key already used (the counter lowered by hand)
    SetAutoNum(f.t.db(), "AREA", "AREA_ID", 3);
    f.click("btn_add");
    f.c("edt_Area_name")->setText("重复");
    f.click("btn_save");
    QCOMPARE(f.ui.prompts().lastText(), QString("区域编号不能重复"));
}

void TestMasterWindows::clickedRowIsTheOneDeleted() {
    Fixture<Tfrm_area> f;
    // The list may be either grid, depending on which one the window shows, so the visible one is
    // used.
    QTableView* list = f.w->findChild<QTableView*>("grd_main");
    if (!list || !list->isVisible())
        list = f.w->findChild<QTableView*>("grd_detail");
    QVERIFY(list && list->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    // a mouse click on 华南's row in the list, as a clerk does it
    int row = -1;
    // Each cell is scanned for 华南. Requiring a row after the first makes sure the deleted row is
    // not the one current when the window opened.
    for (int r = 0; r < list->model()->rowCount(); ++r)
        for (int c = 0; c < list->model()->columnCount(); ++c)
            if (list->model()->index(r, c).data().toString() == "华南")
                row = r;
    QVERIFY(row > 0);
    const QRect cell = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(f.c("edt_Area_name")->text(), QString("华南"));
    // The scripted answer confirms the deletion. Only the clicked row must go, with 华北 still
    // present.
    f.ui.prompts().answers = {true};
    QTest::mouseClick(f.w->button("btn_del"), Qt::LeftButton);
    QCOMPARE(f.ui.prompts().lastText(), QString("删除成功"));
    QCOMPARE(f.t.count("Area", "Area_name = '华南'"), 0);
    QCOMPARE(f.t.count("Area", "Area_name = '华北'"), 1);
}

void TestMasterWindows::clientShowsItsOwnArea() {
    // each client shows its own area; an edit saved unchanged keeps it
    Fixture<Tfrm_client> f;
    auto* area = f.w->findChild<QComboBox*>("cbo_Area_id");
    QSqlQuery q = f.t.db().select("SELECT client_id, Area_id FROM client ORDER BY client_id");
    QList<QPair<int, int>> clients;
    while (q.next())
        clients << qMakePair(q.value(0).toInt(), q.value(1).toInt());
    QVERIFY(clients.size() >= 3);
    // Each client is located and loaded in turn, and the area box must show the name for that
    // client's stored Area_id.
    for (const auto& [client, areaId] : clients) {
        QVERIFY(f.w->locate("client_id", client));
        f.w->data_load();
        QCOMPARE(
            area->currentText(),
            f.t.db().scalar("SELECT Area_name FROM Area WHERE Area_id = ?", {areaId}).toString());
    }
    // The third client is edited and saved with nothing changed, and its Area_id must come back
    // the same.
    const auto [client, areaId] = clients.at(2);
    QVERIFY(f.w->locate("client_id", client));
    f.w->data_load();
    f.click("btn_edit");
    f.click("btn_save");
    QCOMPARE(f.t.db().scalar("SELECT Area_id FROM client WHERE client_id = ?", {client}).toInt(),
             areaId);
}

void TestMasterWindows::twoClerksAddAtOnce() {
    // two clerks (two connections) add an area and a current station under the same shown number
    Fixture<Tfrm_area> f;
    // A second connection and session act as another clerk on the same database.
    Database other(f.t.db().settings());
    QVERIFY(other.open());
    UiSession otherClerk;
    Tfrm_area second(other, otherClerk, f.t.settings());
    second.show();
    // Both windows offer the same number before either one saves.
    f.click("btn_add");
    second.button("btn_add")->click();
    const QString shown = f.c("edt_Area_id")->text();
    QCOMPARE(second.findChild<QLineEdit*>("edt_Area_id")->text(), shown);
    f.c("edt_Area_name")->setText("西北");
    second.findChild<QLineEdit*>("edt_Area_name")->setText("东南");
    f.click("btn_save");
    second.button("btn_save")->click();
    // Both saves succeed. The second clerk's area is stored one number higher, and its number
    // field is updated to that number.
    QCOMPARE(f.ui.prompts().texts(), QStringList({"数据已经存盘", "数据已经存盘"}));
    QCOMPARE(f.t.count("Area", "Area_id = ? AND Area_name = '西北'", {shown.toInt()}), 1);
    QCOMPARE(f.t.count("Area", "Area_id = ? AND Area_name = '东南'", {shown.toInt() + 1}), 1);
    QCOMPARE(second.findChild<QLineEdit*>("edt_Area_id")->text(),
             QString::number(shown.toInt() + 1));

    // a new current station whose shown number another clerk took is still the one current
    UiHarness ui;
    Tfrm_stage mine(f.t.db(), f.t.session(), f.t.settings()),
        theirs(other, otherClerk, f.t.settings());
    mine.show();
    theirs.show();
    for (Tfrm_stage* w : {&mine, &theirs}) {
        w->button("btn_add")->click();
        w->findChild<QLineEdit*>("edt_stage_name")->setText(w == &mine ? "新站甲" : "新站乙");
        w->findChild<QLineEdit*>("edt_Area_id")->setText("西安");
        for (const char* e : {"edt_Addr", "edt_Tel", "edt_Man"})
            w->findChild<QLineEdit*>(e)->setText("x");
        w->findChild<QComboBox*>("cbo_is_now")->setCurrentText("否");
    }
    mine.findChild<QComboBox*>("cbo_is_now")->setCurrentText("是");
    // Theirs, marked 否, is saved first; mine, marked 是, is saved second. Only mine may end up
    // current, whatever number each window had shown.
    theirs.button("btn_save")->click();
    mine.button("btn_save")->click();
    QCOMPARE(f.t.count("stage", "is_now = '是'"), 1);
    QCOMPARE(f.t.db().scalar("SELECT stage_name FROM stage WHERE is_now = '是'").toString(),
             QString("新站甲"));
    // letters in a number field are refused, not stored as part of a number
    mine.button("btn_add")->click();
    // Letters mixed into the station number make save fail with a prompt ending in 只能填写数字, and no
    // row is written. The prompt is read from the ui harness created in this test.
    mine.findChild<QLineEdit*>("edt_Stage_id")->setText("7abc");
    mine.findChild<QLineEdit*>("edt_stage_name")->setText("字母站");
    mine.findChild<QLineEdit*>("edt_Area_id")->setText("兰州");
    for (const char* e : {"edt_Addr", "edt_Tel", "edt_Man"})
        mine.findChild<QLineEdit*>(e)->setText("x");
    mine.button("btn_save")->click();
    QVERIFY2(ui.prompts().lastText().endsWith("只能填写数字"), qPrintable(ui.prompts().lastText()));
    QCOMPARE(f.t.count("stage", "stage_name = '字母站'"), 0);
}

void TestMasterWindows::twoCurrentStationsEndWithOne() {
    Fixture<Tfrm_stage> f;
    // edit 上海 (not current) and mark it 是
    f.w->locate("Stage_id", 2);
    f.w->data_load();
    f.click("btn_edit");
    f.c<QComboBox>("cbo_is_now")->setCurrentText("是");
    f.click("btn_save");
    QCOMPARE(f.ui.prompts().texts(), QStringList({"数据已经更新"}));
    QCOMPARE(f.t.count("stage", "is_now = '是'"), 1);
    QCOMPARE(f.t.db().scalar("SELECT Area_id FROM stage WHERE is_now = '是'").toString(),
             QString("上海"));
    QCOMPARE(f.c("edt_Stage_id")->text(), QString("2"));
    // the current station is also this installation's own, for a shared server
    const QString shanghai =
        f.t.db().scalar("SELECT stage_name FROM stage WHERE Stage_id = 2").toString();
    // Making it current also stores its name as this installation's station, both in the settings
    // and in the open database's settings.
    QCOMPARE(f.t.settings().database().station, shanghai);
    QCOMPARE(f.t.db().settings().station, shanghai);
    // a new station starts as 否, whatever the station shown was: adding one moves nothing
    f.click("btn_add");
    QCOMPARE(f.c<QComboBox>("cbo_is_now")->currentText(), QString("否"));
    // marked 是, it takes over, and the station that lost its mark has its row in the trail
    for (const char* e : {"edt_stage_name", "edt_Area_id", "edt_Addr", "edt_Tel", "edt_Man"})
        f.c(e)->setText("西安");
    f.c<QComboBox>("cbo_is_now")->setCurrentText("是");
    f.click("btn_save");
    // Saving the new station as 是 takes the mark from station 2, and the audit trail holds one row
    // recording 是 → 否 for key 2.
    QCOMPARE(f.t.count("stage", "is_now = '是'"), 1);
    QCOMPARE(f.t.count("audit_log", "table_name = 'stage' AND record_key = '2' AND changes = ?",
                       {QString("is_now: 是 → 否")}),
             1);
    // number 8: saving the edited station raised the counter too
    QCOMPARE(f.t.db().scalar("SELECT Stage_id FROM stage WHERE is_now = '是'").toInt(), 8);
}

void TestMasterWindows::currentStationRules() {
    Fixture<Tfrm_stage> f;
    // 北京, the current station, is shown first; deleting it is refused under the data-check title
    // and the row count stays 6.
    QCOMPARE(f.c<QComboBox>("cbo_is_now")->currentText(), QString("是")); // 北京 is current
    f.click("btn_del");
    QCOMPARE(f.ui.prompts().texts(), QStringList({"当前站点不能删除"}));
    QCOMPARE(f.ui.prompts().prompts.first().title, QString("数据合法性检查"));
    QCOMPARE(f.t.count("stage"), 6);
    f.ui.prompts().prompts.clear();
    f.click("btn_edit");
    // Changing the current station to 否 while editing is refused at once, before any save, and the
    // box goes back to 是.
    f.c<QComboBox>("cbo_is_now")->setCurrentText("否");
    QCOMPARE(f.ui.prompts().texts(),
             QStringList({"必需有一个当前站点，所以要改变当前站点，可以修改其他站点为当前站点"}));
    QCOMPARE(f.c<QComboBox>("cbo_is_now")->currentText(), QString("是"));
    f.click("btn_cancel");
    // another station may be deleted
    f.w->locate("Stage_id", 6);
    f.w->data_load();
    f.ui.prompts().answers = {true};
    f.click("btn_del");
    QCOMPARE(f.ui.prompts().lastText(), QString("删除成功"));
    QCOMPARE(f.t.count("stage"), 5);
}

void TestMasterWindows::newStationMaySayNo() {
    Fixture<Tfrm_stage> f;
    // Editing and cancelling the current station comes first. After that, a new station set to 否
    // raises no prompt and keeps 否, so the revert rule applies only to the current station.
    f.click("btn_edit"); // the current station: its mark is remembered
    f.click("btn_cancel");
    f.click("btn_add");
    for (const char* e : {"edt_stage_name", "edt_Area_id", "edt_Addr", "edt_Tel", "edt_Man"})
        f.c(e)->setText("兰州");
    f.c<QComboBox>("cbo_is_now")->setCurrentText("否");
    QVERIFY(f.ui.prompts().prompts.isEmpty());
    QCOMPARE(f.c<QComboBox>("cbo_is_now")->currentText(), QString("否"));
    f.click("btn_save");
    // The new station is saved as not current, and exactly one station stays current.
    QCOMPARE(f.t.count("stage", "Area_id = '兰州' AND is_now = '否'"), 1);
    QCOMPARE(f.t.count("stage", "is_now = '是'"), 1);
}

// The window number selects the form; the title and a demo value must both appear in the printed
// text.
void TestMasterWindows::printWithTemplates_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("sample");
    QTest::newRow("clients") << 0 << "客户信息表"
                             << "申达纺织";
    QTest::newRow("areas") << 1 << "区域信息表"
                           << "华南";
    QTest::newRow("stations") << 2 << "工作站信息表"
                              << "成都武侯服务站";
}

void TestMasterWindows::printWithTemplates() {
    QFETCH(int, window);
    QFETCH(QString, title);
    QFETCH(QString, sample);
    UiHarness ui;
    // Built without Fixture because the window class is chosen at run time and held through its
    // MasterRecordWindow base.
    TestDatabase t(false);
    demo::seed(t.db());
    test::copyProgramAssets(t.programDir());
    std::unique_ptr<MasterRecordWindow> w;
    if (window == 0)
        w = std::make_unique<Tfrm_client>(t.db(), t.session(), t.settings());
    else if (window == 1)
        w = std::make_unique<Tfrm_area>(t.db(), t.session(), t.settings());
    else
        w = std::make_unique<Tfrm_stage>(t.db(), t.session(), t.settings());
    w->show();
    bool opened = false;
    // The driver runs when the print manager opens. It checks that the template loaded and that
    // ColButton1 and ColButton4 are disabled. The click on ColButton3 is what produces the single
    // printed file checked below.
    Tfrm_print::setDriver([&](Tfrm_print& p) {
        opened = true;
        QCOMPARE(p.windowTitle(), QString("打印管理器"));
        QVERIFY(p.templateLoaded());
        QVERIFY(!p.findChild<QPushButton*>("ColButton1")->isEnabled());
        QVERIFY(!p.findChild<QPushButton*>("ColButton4")->isEnabled());
        p.findChild<QPushButton*>("ColButton3")->click();
    });
    w->button("btn_print")->click();
    Tfrm_print::setDriver({});
    // opened shows that the callback actually ran, rather than the print manager being skipped.
    QVERIFY(opened);
    QCOMPARE(ui.prompts().printedFiles.size(), 1);
    const QString text = pdfText(ui.prompts().printedFiles.first());
    QVERIFY2(text.contains(title) && text.contains(sample), qPrintable(text));
}

void TestMasterWindows::printWithTemplateMissing() {
    Fixture<Tfrm_area> f;
    f.t.session().setPerson(Actor{0, "张敏", "张敏", Role::Admin, {}});
    // With the area template file removed, the manager opens with no template loaded and a default
    // holding both table columns. preview writes the PDF.
    QFile::remove(QDir(f.t.programDir()).filePath("程序模板/区域信息.frf"));
    bool opened = false;
    Tfrm_print::setDriver([&](Tfrm_print& p) {
        opened = true;
        QVERIFY(!p.templateLoaded());
        QCOMPARE(p.reportTemplate().columns.size(), 2); // every column of the table
        p.preview();
    });
    f.click("btn_print");
    QVERIFY(opened);
    const QString text = pdfText(f.ui.prompts().printedFiles.first());
    QVERIFY2(text.contains("区域编号") && text.contains("区域名称") && text.contains("东北"),
             qPrintable(text));
    // how many, when and by whom
    QVERIFY2(text.contains(QRegularExpression(
                 "共6条打印\\d{4}-\\d\\d-\\d\\d\\d\\d:\\d\\d操作员张敏")), // blanks removed
             qPrintable(text));
}

void TestMasterWindows::designerSavesTemplate() {
    Fixture<Tfrm_area> f;
    const QString path = QDir(f.t.programDir()).filePath("程序模板/区域信息.frf");
    // Runs when p.design() opens the designer. It changes the title, switches to landscape, moves
    // column 1 one place left so Area_name comes first, then saves to the template file.
    Tfrm_print::setDesignerDriver([](ReportDesigner& d) {
        test::saveShot(&d, "report-designer");
        ReportTemplate t = d.result();
        QCOMPARE(t.columns.size(), 2);
        t.title = "区域一览";
        t.landscape = true;
        d.setResult(t);
        d.moveColumn(1, -1); // 区域名称 first
        QVERIFY(d.saveTemplate());
    });
    // The print manager must pick up the designer's result before preview prints with it.
    Tfrm_print::setDriver([](Tfrm_print& p) {
        p.design();
        QCOMPARE(p.reportTemplate().title, QString("区域一览"));
        p.preview();
    });
    f.click("btn_print");
    ReportTemplate saved;
    // The saved file is loaded back independently to confirm that the title, orientation and
    // column order were written.
    QVERIFY(saved.load(path));
    QCOMPARE(saved.title, QString("区域一览"));
    QVERIFY(saved.landscape);
    QCOMPARE(saved.columns.first().field, QString("Area_name"));
    const QString text = pdfText(f.ui.prompts().printedFiles.first());
    // In the printed header, the area name now comes before the area number.
    QVERIFY(text.indexOf("区域名称") < text.indexOf("区域编号"));
}

QTEST_MAIN(TestMasterWindows)
#include "tst_master_windows.moc"
