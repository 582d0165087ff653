#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/reports/report_libraries.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {
// The text of a PDF without blanks; the extractor gives some CJK characters as their
// compatibility forms, which NFKC folds back.
QString pdfText(const QString& path) {
    QProcess p;
    p.start("pdftotext", {path, "-"});
    p.waitForFinished(20000);
    QString t = QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    t.remove(QRegularExpression("\\s"));
    return t;
}
} // namespace

class TestReportLibraries : public QObject {
    Q_OBJECT
private slots:
    void platformPaths();
    void headDetailReport();
    void missingLibrarySaysSo();
    void libraryFoundInParentFolder();
    void gridReport();
    void gridLibraryMissingIsQuiet();
};

void TestReportLibraries::platformPaths() {
    QCOMPARE(platformLibraryPath("Dll_Com\\主明细报表\\DllHeadDetailRp.dll"), QString("Dll_Com/主明细报表/DllHeadDetailRp.so"));
}

void TestReportLibraries::headDetailReport() {
    UiHarness ui;
    TestDatabase t;
    Database& db = t.db();
    db.exec("INSERT INTO O_Trans_order (Otrans_id, Otrans_NO, Send_name, Rece_addr, Tatl_fund, Is_date, status) "
            "VALUES (15, 'NO.15', '张三', '上海', 200, ?, '未处理')",
            {db.dateValue(QDateTime(QDate(2026, 5, 4), QTime(9, 30)))});
    db.exec("INSERT INTO O_Trans_detail (Otrans_id, ID, T_goods_name, T_amount, T_weight) VALUES (15, 1, '方便面', 4, 10)");
    db.exec("INSERT INTO O_Trans_detail (Otrans_id, ID, T_goods_name, T_amount, T_weight) VALUES (15, 2, '茶叶', 2, 1.2)");
    db.exec("INSERT INTO O_Trans_detail (Otrans_id, ID, T_goods_name, T_amount, T_weight) VALUES (16, 3, '别的单', 1, 1)");
    QVERIFY(PrintHeadDetailReport("O_Trans_order", "O_Trans_detail", "Otrans_id", "15", kHeadDetailLibrary,
                                  kHeadDetailExport, db, test::builtProgramDir(), nullptr));
    QCOMPARE(ui.prompts().printedFiles.size(), 1);
    const QString text = pdfText(ui.prompts().printedFiles.first());
    for (const char* expected : {"托运单", "NO.", "张三", "上海", "2026-05-0409:30", "方便面", "茶叶", "货品名称", "共2行"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(text));
    QVERIFY(!text.contains("别的单"));
    QVERIFY(ui.prompts().prompts.isEmpty());
    // an unknown export fails quietly
    QVERIFY(!PrintHeadDetailReport("O_Trans_order", "O_Trans_detail", "Otrans_id", "15", kHeadDetailLibrary,
                                   "NoSuchExport", db, test::builtProgramDir(), nullptr));
    QVERIFY(ui.prompts().prompts.isEmpty());
}

void TestReportLibraries::missingLibrarySaysSo() {
    UiHarness ui;
    TestDatabase t;
    QVERIFY(!PrintHeadDetailReport("O_Trans_order", "O_Trans_detail", "Otrans_id", "1", kHeadDetailLibrary,
                                   kHeadDetailExport, t.db(), t.programDir(), nullptr));
    QCOMPARE(ui.prompts().texts(), QStringList({"动态文件不存在!"}));
}

void TestReportLibraries::libraryFoundInParentFolder() {
    UiHarness ui;
    TestDatabase t;
    // the program folder one level below the folder that holds the library
    QTemporaryDir root;
    const QString lib = QDir(root.path()).filePath(platformLibraryPath(kHeadDetailLibrary));
    QDir().mkpath(QFileInfo(lib).absolutePath());
    QVERIFY(QFile::copy(QDir(test::builtProgramDir()).filePath(platformLibraryPath(kHeadDetailLibrary)), lib));
    const QString program = QDir(root.path()).filePath("bin");
    QDir().mkpath(program);
    QVERIFY(PrintHeadDetailReport("Move_order", "Move_ticket", "Move_ID", "", kHeadDetailLibrary, kHeadDetailExport,
                                  t.db(), program, nullptr));
    QVERIFY(ui.prompts().prompts.isEmpty());
    QVERIFY(pdfText(ui.prompts().printedFiles.first()).contains("运输单"));
}

void TestReportLibraries::gridReport() {
    UiHarness ui;
    QStandardItemModel model(2, 3);
    model.setHorizontalHeaderLabels({"客户", "运费", "隐藏"});
    model.setItem(0, 0, new QStandardItem("京华电子"));
    model.setItem(0, 1, new QStandardItem("300"));
    model.setItem(0, 2, new QStandardItem("secret"));
    model.setItem(1, 0, new QStandardItem("申达纺织"));
    model.setItem(1, 1, new QStandardItem("150"));
    QTableView grid;
    grid.setModel(&model);
    grid.setColumnHidden(2, true);
    QVERIFY(PrintGridReport(&grid, "客户运费", test::builtProgramDir(), nullptr));
    const QString text = pdfText(ui.prompts().printedFiles.first());
    for (const char* expected : {"运费", "京华电子", "申达纺织", "300", "输出日期"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(text));
    QVERIFY(!text.contains("secret"));
}

void TestReportLibraries::gridLibraryMissingIsQuiet() {
    UiHarness ui;
    QTemporaryDir dir;
    QTableView grid;
    QVERIFY(!PrintGridReport(&grid, "货品代码设置信息", dir.path(), nullptr));
    QVERIFY(ui.prompts().prompts.isEmpty());
}

QTEST_MAIN(TestReportLibraries)
#include "tst_report_libraries.moc"
