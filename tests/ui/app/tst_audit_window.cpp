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

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// Rows of the change log written at once: numbered from first, the longest change texts given.
void writeLog(TestDatabase& t, int rows, const QString& changes) {
    QString error;
    const bool ok = t.db().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO audit_log (log_time, user_id, user_name, station, window_name, table_name, record_key, action, changes) "
        "SELECT ?, 1, 'tester', '北京站', '收货维护', 'O_Trans_order', CAST(i AS VARCHAR(12)), '修改', ? FROM n",
        {rows, t.db().dateValue(QDateTime::currentDateTime()), changes}, &error);
    if (!ok)
        qFatal("%s", qPrintable(error));
}

} // namespace

class TestAuditWindow : public QObject {
    Q_OBJECT
private slots:
    void longChangesCutWithAMark();
    void moreThanThePrintTakesIsSaid();
    void newestFirstByTimeFromAnIndex();
};

void TestAuditWindow::longChangesCutWithAMark() {
    UiHarness ui;
    TestDatabase t;
    // a note edited line by line: its change text longer than a spreadsheet cell takes
    const QString changes = QString("Send_name: 京华电子 → 申达纺织\n").repeated(2500);
    QVERIFY(changes.size() > kXlsxCellChars);
    writeLog(t, 1, changes);
    AuditWindow w(t.db());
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
    QVERIFY2(readSheet(ui.prompts().savePath, &back, &error, 10, {"时间", "改动"}), qPrintable(error));
    QCOMPARE(back.rowCount(), 1);
    const QString cell = back.row(0).value(int(back.headers.indexOf("改动")));
    QCOMPARE(cell.size(), kXlsxCellChars);
    QVERIFY(cell.endsWith(cutMark()));
    QVERIFY(changes.startsWith(cell.left(kXlsxCellChars - cutMark().size())));
}

void TestAuditWindow::moreThanThePrintTakesIsSaid() {
    UiHarness ui;
    TestDatabase t;
    writeLog(t, AuditWindow::kWholeLogRows + 1, "Send_name: 京华电子 → 申达纺织");
    AuditWindow w(t.db());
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
    QVERIFY2(ui.prompts().prompts.at(1).text.contains("输出只包含最新的"), qPrintable(ui.prompts().prompts.at(1).text));
    QCOMPARE(ui.prompts().openedFiles, QStringList{ui.prompts().savePath});
    SheetTable back;
    QString error;
    QVERIFY2(readSheet(ui.prompts().savePath, &back, &error, AuditWindow::kWholeLogRows, {"时间", "编号"}), qPrintable(error));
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
    const QDateTime base(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    QList<QPair<QDateTime, int>> shown;
    {
        Transaction unit(db);
        for (int i = 1; i <= 700; ++i) {
            const QDateTime when = i % 10 == 0 ? base.addDays(-45).addSecs(-i) : base.addSecs(-((i * 7919) % 600) * 600);
            QString error;
            QVERIFY2(db.exec("INSERT INTO audit_log (log_id, log_time, user_name, table_name, record_key, action, changes) "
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
    AuditWindow w(db);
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

QTEST_MAIN(TestAuditWindow)
#include "tst_audit_window.moc"
