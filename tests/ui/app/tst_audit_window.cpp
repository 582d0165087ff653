#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "core/db/database.h"
#include "core/db/paged_list.h"
#include "core/db/transaction.h"
#include "core/reports/sheet_reader.h"
#include "core/reports/xlsx_export.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/app/audit_window.h"
#include "ui/common/grid_export.h"
#include "ui/common/session.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// Rows of the change log written at once: numbered from first, the longest change texts given.
void writeLog(TestDatabase& t, int rows, const QString& changes) {
    QString error;
    const bool ok =
        t.db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                    "INSERT INTO audit_log (log_time, user_id, user_name, station, window_name, "
                    "table_name, record_key, action, changes) "
                    "SELECT ?, 1, 'tester', '北京站', '收货维护', 'O_Trans_order', CAST(i AS "
                    "VARCHAR(12)), '修改', ? FROM n",
                    {rows, t.db().dateValue(QDateTime::currentDateTime()), changes}, &error);
    if (!ok)
        qFatal("%s", qPrintable(error));
}

// The text of a printed PDF; the extractor gives some CJK characters as compatibility forms.
QString pdfText(const QString& path) {
    QProcess p;
    p.start("pdftotext", {path, "-"});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

} // namespace

class TestAuditWindow : public QObject {
    Q_OBJECT
private slots:
    void longChangesCutWithAMark();
    void moreThanThePrintTakesIsSaid();
    void newestFirstByTimeFromAnIndex();
    void tablesAndFieldsUnderTheirCaptions();
    void documentNumberFindsThatDocument_data();
    void documentNumberFindsThatDocument();
    void longChangesWrapOnPaper();
};

void TestAuditWindow::longChangesCutWithAMark() {
    UiHarness ui;
    TestDatabase t;
    // a note edited line by line: its change text longer than a spreadsheet cell takes
    const QString changes = QString("Send_name: 京华电子 → 申达纺织\n").repeated(2500);
    QVERIFY(changes.size() > kXlsxCellChars);
    writeLog(t, 1, changes);
    AuditWindow w(t.db(), t.session());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.findChild<QTableView*>("grd_Log")->model()->rowCount(), 1);
    ui.prompts().savePath = QDir(ui.filesDir()).filePath("log.xlsx");
    QTest::mouseClick(w.findChild<QPushButton*>("btn_excel"), Qt::LeftButton);
    // said, and the file still opened
    QCOMPARE(ui.prompts().texts(), QStringList{cutNotice(1)});
    QCOMPARE(ui.prompts().openedFiles, QStringList{ui.prompts().savePath});
    // the cell holds as much as it can, ending with the mark
    SheetTable back;
    QString error;
    QVERIFY2(readSheet(ui.prompts().savePath, &back, &error, 10, {"时间", "改动"}),
             qPrintable(error));
    QCOMPARE(back.rowCount(), 1);
    const QString cell = back.row(0).value(int(back.headers.indexOf("改动")));
    QCOMPARE(cell.size(), kXlsxCellChars);
    QVERIFY(cell.endsWith(cutMark()));
    // the fields under their captions, as the grid shows them
    const QString shown = QString("发货人: 京华电子 → 申达纺织；").repeated(2500);
    QVERIFY(shown.startsWith(cell.left(kXlsxCellChars - cutMark().size())));
}

void TestAuditWindow::moreThanThePrintTakesIsSaid() {
    UiHarness ui;
    TestDatabase t;
    writeLog(t, AuditWindow::kWholeLogRows + 1, "Send_name: 京华电子 → 申达纺织");
    AuditWindow w(t.db(), t.session());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString question = QString("符合条件的操作日志有 %1 行，打印只包含最新的 %2 行。")
                                 .arg(AuditWindow::kWholeLogRows + 1)
                                 .arg(AuditWindow::kWholeLogRows);
    // asked before anything is read; no: nothing printed
    ui.prompts().answers = {false};
    QTest::mouseClick(w.findChild<QPushButton*>("btn_print"), Qt::LeftButton);
    QCOMPARE(ui.prompts().prompts.size(), 1);
    QCOMPARE(ui.prompts().prompts.first().kind, PromptKind::Question);
    QVERIFY2(ui.prompts().lastText().startsWith(question), qPrintable(ui.prompts().lastText()));
    QVERIFY(ui.prompts().printedFiles.isEmpty());
    // the export, yes: the newest rows, exactly as many as it takes
    ui.prompts().answers = {true};
    ui.prompts().savePath = QDir(ui.filesDir()).filePath("log.xlsx");
    QTest::mouseClick(w.findChild<QPushButton*>("btn_excel"), Qt::LeftButton);
    QVERIFY2(ui.prompts().prompts.at(1).text.contains("输出只包含最新的"),
             qPrintable(ui.prompts().prompts.at(1).text));
    QCOMPARE(ui.prompts().openedFiles, QStringList{ui.prompts().savePath});
    SheetTable back;
    QString error;
    QVERIFY2(readSheet(ui.prompts().savePath, &back, &error, AuditWindow::kWholeLogRows,
                       {"时间", "编号"}),
             qPrintable(error));
    QCOMPARE(back.rowCount(), AuditWindow::kWholeLogRows);
    const int key = int(back.headers.indexOf("编号"));
    QCOMPARE(back.row(0).value(key), QString::number(AuditWindow::kWholeLogRows + 1));
    QCOMPARE(back.row(back.rowCount() - 1).value(key), QString("2"));
}

void TestAuditWindow::newestFirstByTimeFromAnIndex() {
    UiHarness ui;
    TestDatabase t;
    Database& db = t.db();
    // rows whose times do not follow their numbers (stations' clocks differ), over the last
    // days and some before the window's 30 days, so that an order by number alone or a
    // range read whole shows
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime base(now.date(),
                         QTime(now.time().hour(), now.time().minute(), now.time().second()));
    QList<QPair<QDateTime, int>> shown;
    {
        Transaction unit(db);
        for (int i = 1; i <= 700; ++i) {
            const QDateTime when = i % 10 == 0 ? base.addDays(-45).addSecs(-i)
                                               : base.addSecs(-((i * 7919) % 600) * 600);
            QString error;
            QVERIFY2(db.exec("INSERT INTO audit_log (log_id, log_time, user_name, table_name, "
                             "record_key, action, changes) "
                             "VALUES (?, ?, 'tester', 'O_Trans_order', ?, '修改', '')",
                             {i, db.dateValue(when), QString::number(i)}, &error),
                     qPrintable(error));
            if (i % 10 != 0)
                shown << qMakePair(when, i);
        }
        QVERIFY(unit.commit());
    }
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a > b; });
    if (test::onServer()) {
        // a few hundred rows are read faster whole: ask for the plan a big log would get
        QVERIFY(db.exec("SET enable_seqscan = off"));
        QVERIFY(db.exec("SET enable_bitmapscan = off"));
    }
    AuditWindow w(db, t.session());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* grid = w.findChild<QTableView*>("grd_Log");
    auto* model = w.model();
    QVERIFY2(model->canFetchMore(), "the fixture fills more than a page");
    // the next page and the last page (Ctrl+End) walk the log's time index, sorting nothing
    for (const PageStatement& s : model->nextPageStatements() + model->lastPageStatements()) {
        QString error;
        const QStringList plan = queryPlan(db, s, &error);
        QVERIFY2(!plan.isEmpty(), qPrintable(error));
        const QString said = s.sql + "\n  " + plan.join("\n  ");
        QVERIFY2(!planSorts(plan), qPrintable(said));
        QVERIFY2(plan.join(' ').contains("ix_audit_time", Qt::CaseInsensitive), qPrintable(said));
    }
    // scrolled to the end: every row of the range, newest first by time
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE(model->rowCount(), int(shown.size()));
    for (int r = 0; r < shown.size(); ++r) {
        const QSqlRecord rec = model->record(r);
        QCOMPARE(rec.value("log_id").toInt(), shown.at(r).second);
    }
}

// Staff read the log as the windows name things: 托运单, not O_Trans_order; 收货人电话, not
// Rece_tel; in the grid, on paper, and in the box of the current row (which keeps the stored
// name beside the caption).
void TestAuditWindow::tablesAndFieldsUnderTheirCaptions() {
    UiHarness ui;
    TestDatabase t;
    Database& db = t.db();
    const QVariant now = db.dateValue(QDateTime::currentDateTime());
    QVERIFY(
        db.exec("INSERT INTO audit_log (log_id, log_time, user_name, window_name, table_name, "
                "record_key, action, changes) "
                "VALUES (1, ?, 'tester', '收货维护', 'O_Trans_order', '7', '修改', ?), "
                "(2, ?, 'tester', '起运', 'Move_order', '3', '修改', ?), "
                "(3, ?, 'tester', '用户管理', 'app_user', '5', '修改', ?)",
                {now, "Rece_tel: 13800000001 → 13900000002\nSend_name: 京华电子 → 申达纺织", now,
                 "Total_amount: 2 → 3", db.dateValue(QDateTime::currentDateTime().addSecs(-60)),
                 "role: 录单员 → 调度员\ndisplay_name: 李明 → 李明华"}));
    AuditWindow w(db, t.session());
    w.resize(1000, 500);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* grid = w.findChild<QTableView*>("grd_Log");
    const auto cell = [&](int row, const QString& title) {
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->headerData(c, Qt::Horizontal).toString() == title)
                return grid->model()->index(row, c).data().toString();
        return QString("(no column %1)").arg(title);
    };
    const int note = w.model()->record(0).value("log_id").toInt() == 1 ? 0 : 1;
    QCOMPARE(cell(note, "数据表"), QString("托运单"));
    QCOMPARE(cell(note, "改动"),
             QString("收货人电话: 13800000001 → 13900000002；发货人: 京华电子 → 申达纺织"));
    QCOMPARE(cell(1 - note, "数据表"), QString("运输单"));
    QCOMPARE(cell(1 - note, "改动"), QString("票据数: 2 → 3")); // a bill counts tickets, not goods
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (w.model()->record(r).value("log_id").toInt() == 3)
            QCOMPARE(cell(r, "改动"),
                     QString("角色: 录单员 → 调度员；姓名: 李明 → 李明华")); // people too
    // a click on the note's row: the box below names each field and its stored name
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(note, 1)).center());
    QCOMPARE(w.findChild<QPlainTextEdit*>("edt_changes")->toPlainText(),
             QString("收货人电话（Rece_tel）: 13800000001 → 13900000002\n发货人（Send_name）: "
                     "京华电子 → 申达纺织"));
    // on paper as on screen
    QTest::mouseClick(w.findChild<QPushButton*>("btn_print"), Qt::LeftButton);
    QCOMPARE(ui.prompts().printedFiles.size(), 1);
    const QString printed = pdfText(ui.prompts().printedFiles.first());
    QVERIFY2(printed.contains("托运单") && printed.contains("收货人电话") &&
                 printed.contains("票据数"),
             qPrintable(printed));
    QVERIFY2(!printed.contains("O_Trans_order") && !printed.contains("Rece_tel"),
             qPrintable(printed));
}

void TestAuditWindow::documentNumberFindsThatDocument_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found"); // table:key, newest first
    QTest::newRow("NO.10: the note and the bill of that number")
        << "NO.10" << QStringList{"Move_order:10", "O_Trans_order:10"};
    QTest::newRow("no.10 typed small")
        << " no.10 " << QStringList{"Move_order:10", "O_Trans_order:10"};
    QTest::newRow("10: every record of that key")
        << "10" << QStringList{"Move_order:10", "P_Task_ticket:10", "O_Trans_order:10"};
    QTest::newRow("NO.11") << "NO.11" << QStringList{"O_Trans_order:11"};
}

void TestAuditWindow::documentNumberFindsThatDocument() {
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    UiHarness ui;
    TestDatabase t;
    Database& db = t.db();
    // note 10, job ticket 10 made when another note (NO.11) was processed, bill 10
    const QDateTime now = QDateTime::currentDateTime();
    int id = 0;
    for (const auto& [table, key] : QList<QPair<QString, QString>>{{"O_Trans_order", "10"},
                                                                   {"O_Trans_order", "11"},
                                                                   {"P_Task_ticket", "10"},
                                                                   {"Move_order", "10"}}) {
        ++id;
        QVERIFY(db.exec("INSERT INTO audit_log (log_id, log_time, user_name, table_name, "
                        "record_key, action, changes) "
                        "VALUES (?, ?, 'tester', ?, ?, '新增', '')",
                        {id, db.dateValue(now.addSecs(id)), table, key}));
    }
    AuditWindow w(db, t.session());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* key = w.findChild<QLineEdit*>("edt_record_key");
    key->setFocus();
    test::typeText(key, typed);
    QTest::keyClick(key, Qt::Key_Return);
    QStringList shown;
    for (int r = 0; r < w.model()->rowCount(); ++r)
        shown << w.model()->record(r).value("table_name").toString() + ":" +
                     w.model()->record(r).value("record_key").toString();
    QCOMPARE(shown, found);
}

// A row's many changes wrap in their column on paper, every one of them there, none cut to
// "…"; the print says what it is of, when and by whom, and how many rows it has.
void TestAuditWindow::longChangesWrapOnPaper() {
    UiHarness ui;
    TestDatabase t;
    t.session().setPerson(Actor{0, "张敏", "张敏", Role::Admin, {}});
    QStringList changes;
    for (int i = 0; i < 12; ++i)
        changes << QString("Rece_tel: 138000000%1 → 139000000%1").arg(i, 2, 10, QChar('0'));
    writeLog(t, 1, changes.join('\n'));
    AuditWindow w(t.db(), t.session());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* user = w.findChild<QComboBox*>("cbo_user");
    QVERIFY(user);
    QTest::mouseClick(w.findChild<QPushButton*>("btn_print"), Qt::LeftButton);
    QCOMPARE(ui.prompts().printedFiles.size(), 1);
    const QString printed = pdfText(ui.prompts().printedFiles.first());
    for (int i = 0; i < 12; ++i)
        QVERIFY2(printed.contains(QString("139000000%1").arg(i, 2, 10, QChar('0'))),
                 qPrintable(printed));
    QVERIFY2(!printed.contains(QChar(0x2026)), qPrintable(printed));
    const QString range = QString("日期 %1 至 %2")
                              .arg(QDate::currentDate().addDays(-30).toString("yyyy-MM-dd"),
                                   QDate::currentDate().toString("yyyy-MM-dd"));
    QVERIFY2(printed.contains(range) && printed.contains("编号:全部") &&
                 printed.contains("操作:全部"),
             qPrintable(printed));
    QVERIFY2(printed.contains("操作员 张敏") && printed.contains("共1行"), qPrintable(printed));
}

QTEST_MAIN(TestAuditWindow)
#include "tst_audit_window.moc"
