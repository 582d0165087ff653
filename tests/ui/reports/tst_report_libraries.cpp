/*
 * Checks the report libraries: PrintHeadDetailReport loads a head-detail library by platform path,
 * from the program folder or the folder above it, and prints one head row with its detail rows.
 * PrintGridReport prints a table view's visible columns, optionally with extra header lines and a
 * totals row. Each test inserts rows or builds a model, calls the printer and reads the PDF
 * through pdftotext. pdfText returns the text without whitespace for containment checks, and
 * pdfLines returns the laid-out lines for checks on what shares a line. The captured prompts show
 * which failures tell the user and which stay quiet.
 */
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
#include "ui/common/session.h"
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
    // The exit status is not checked; a failed extraction leaves empty text, which then fails the
    // containment asserts.
    p.waitForFinished(20000);
    QString t =
        QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    // Removing every whitespace character is why expected strings such as a date and time are
    // written with no blank between them.
    t.remove(QRegularExpression("\\s"));
    return t;
}
// The lines of a PDF's text as the extractor lays them out.
QStringList pdfLines(const QString& path) {
    QProcess p;
    p.start("pdftotext", {"-layout", path, "-"});
    p.waitForFinished(20000);
    // The lines keep their layout spacing, so tests can check that a value sits whole on one line
    // or shares a line with a caption.
    return QString::fromUtf8(p.readAllStandardOutput())
        .normalized(QString::NormalizationForm_KC)
        .split('\n');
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
    void billPrintKeepsPhonesWholeAndSumsItsLines();
    void gridReportSaysWhatItIsOfWithItsTotals();
};

void TestReportLibraries::platformPaths() {
    // Backslashes become slashes and .dll becomes .so on this platform.
    QCOMPARE(platformLibraryPath("Dll_Com\\主明细报表\\DllHeadDetailRp.dll"),
             QString("Dll_Com/主明细报表/DllHeadDetailRp.so"));
}

void TestReportLibraries::headDetailReport() {
    UiHarness ui;
    TestDatabase t;
    Database& db = t.db();
    // Order 15 gets two detail rows and order 16 one, each with a collection, so the print must
    // pick only rows whose Otrans_id is 15.
    db.exec("INSERT INTO O_Trans_order (Otrans_id, Otrans_NO, Send_name, Rece_addr, Tatl_fund, "
            "Is_date, status) "
            "VALUES (15, 'NO.15', '张三', '上海', 200, ?, '未处理')",
            {db.dateValue(QDateTime(QDate(2026, 5, 4), QTime(9, 30)))});
    db.exec("INSERT INTO O_Trans_detail (Otrans_id, ID, T_goods_name, T_amount, T_weight) VALUES "
            "(15, 1, '方便面', 4, 10)");
    db.exec("INSERT INTO O_Trans_detail (Otrans_id, ID, T_goods_name, T_amount, T_weight) VALUES "
            "(15, 2, '茶叶', 2, 1.2)");
    db.exec("INSERT INTO O_Trans_detail (Otrans_id, ID, T_goods_name, T_amount, T_weight) VALUES "
            "(16, 3, '别的单', 1, 1)");
    db.exec("INSERT INTO note_cod (Otrans_id, amount_fen, fee_fen, state) VALUES (15, 120050, "
            "1801, '未收')");
    db.exec(
        "INSERT INTO note_cod (Otrans_id, amount_fen, fee_fen, state) VALUES (16, 777, 0, '未收')");
    // The key value is passed as text and matched against Otrans_id.
    QVERIFY(PrintHeadDetailReport("O_Trans_order", "O_Trans_detail", "Otrans_id", "15",
                                  kHeadDetailLibrary, kHeadDetailExport, db,
                                  t.session().operatorName(), test::builtProgramDir(), nullptr));
    QCOMPARE(ui.prompts().printedFiles.size(), 1);
    const QString text = pdfText(ui.prompts().printedFiles.first());
    // 120050 fen prints as 1200.50元 and the 1801 fee as 18.01元; 共2行 counts only order 15's two
    // detail rows.
    for (const char* expected : {"托运单", "NO.", "张三", "上海", "2026-05-0409:30", "方便面",
                                 "茶叶", "货品名称", "共2行", "代收货款", "1200.50元", "18.01元"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(text));
    QVERIFY(!text.contains("别的单"));
    // Order 16's 777 fen would print as 7.77.
    QVERIFY(!text.contains("7.77"));
    QVERIFY(ui.prompts().prompts.isEmpty());
    // an unknown export fails quietly
    QVERIFY(!PrintHeadDetailReport("O_Trans_order", "O_Trans_detail", "Otrans_id", "15",
                                   kHeadDetailLibrary, "NoSuchExport", db,
                                   t.session().operatorName(), test::builtProgramDir(), nullptr));
    QVERIFY(ui.prompts().prompts.isEmpty());
}

void TestReportLibraries::missingLibrarySaysSo() {
    UiHarness ui;
    TestDatabase t;
    // The test database's program folder has no library, so the call fails with exactly one
    // prompt.
    QVERIFY(!PrintHeadDetailReport("O_Trans_order", "O_Trans_detail", "Otrans_id", "1",
                                   kHeadDetailLibrary, kHeadDetailExport, t.db(),
                                   t.session().operatorName(), t.programDir(), nullptr));
    QCOMPARE(ui.prompts().texts(), QStringList({"动态文件不存在!"}));
}

void TestReportLibraries::libraryFoundInParentFolder() {
    UiHarness ui;
    TestDatabase t;
    // the program folder one level below the folder that holds the library
    QTemporaryDir root;
    // The library is copied to root/<platform path> while the program folder is root/bin, so it
    // can only be found one level up.
    const QString lib = QDir(root.path()).filePath(platformLibraryPath(kHeadDetailLibrary));
    QDir().mkpath(QFileInfo(lib).absolutePath());
    QVERIFY(QFile::copy(
        QDir(test::builtProgramDir()).filePath(platformLibraryPath(kHeadDetailLibrary)), lib));
    const QString program = QDir(root.path()).filePath("bin");
    QDir().mkpath(program);
    // An empty key still prints the 运输单 form.
    QVERIFY(PrintHeadDetailReport("Move_order", "Move_ticket", "Move_ID", "", kHeadDetailLibrary,
                                  kHeadDetailExport, t.db(), t.session().operatorName(), program,
                                  nullptr));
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
    // A hidden column must not reach the print, so its secret value stays out; the second row's
    // third cell is left unset.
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
    // An empty folder has no grid library; unlike the head-detail case, the call fails without any
    // prompt.
    QVERIFY(!PrintGridReport(&grid, "货品代码设置信息", dir.path(), nullptr));
    QVERIFY(ui.prompts().prompts.isEmpty());
}

// A bill on paper: every phone number on one line (broken, it reads as two numbers), the
// ticket count under its own caption, and the lines' pieces, weight and volume summed.
void TestReportLibraries::billPrintKeepsPhonesWholeAndSumsItsLines() {
    UiHarness ui;
    TestDatabase t;
    t.session().setPerson(Actor{0, "张敏", "张敏", Role::Admin, {}});
    Database& db = t.db();
    // Long addresses push the phones near the line ends, where a wrapped number would read as two.
    QVERIFY(db.exec("INSERT INTO Move_order (Move_ID, Move_NO, Send_addr, Send_tel, Rece_addr, "
                    "ReceP_addr, ReceP_tel, "
                    "truck_no, sj_name, phong, pay_type, Befor_fund, Result_fund, Tatl_fund, "
                    "Total_amount, Add_date, "
                    "Add_name, status) VALUES (7, 'NO.7', "
                    "'北京市朝阳区东三环北路甲二十六号物流园', '010-64881234', "
                    "'上海', '上海市浦东新区张江高科技园区碧波路六百九十号三号楼', '021-63451234', "
                    "'京A12345', '马春生', "
                    "'13912345678', '现金付', 100, 200, 300, 2, ?, '调度员', '未起运')",
                    {db.dateValue(QDateTime(QDate(2026, 5, 4), QTime(9, 30)))}));
    QVERIFY(db.exec("INSERT INTO Move_ticket (Move_ticket_ID, Move_ID, ticket_id) VALUES (1, 7, "
                    "3), (2, 7, 4)"));
    QVERIFY(db.exec("INSERT INTO P_Task_ticket (ticket_id, ticket_no, Otrans_id, Send_name, "
                    "Rece_name, Rece_tel, Rece_unit, "
                    "Total_amount, freight, Volume, status) VALUES "
                    "(3, '3', 11, '京华电子', '孙立', '13800138000', "
                    "'上海市徐汇区漕溪北路三百三十一号', 4, 10.5, 0.2, '已处理'), "
                    "(4, '4', 12, '申达纺织', '周敏', '0571-88886666', "
                    "'上海市静安区南京西路一千二百号', 2, 1.25, 0.012, '已处理')"));
    QVERIFY(PrintHeadDetailReport("Move_order", "Move_ticket", "Move_ID", "7", kHeadDetailLibrary,
                                  kHeadDetailExport, db, t.session().operatorName(),
                                  test::builtProgramDir(), nullptr));
    const QStringList lines = pdfLines(ui.prompts().printedFiles.first());
    const QString all = lines.join('\n');
    // Each phone must appear whole within a single laid-out line.
    for (const QString phone :
         {"010-64881234", "021-63451234", "13912345678", "13800138000", "0571-88886666"})
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [&](const QString& l) { return l.contains(phone); }),
                 qPrintable(phone + " broken in:\n" + all));
    QVERIFY2(all.contains("票据数"), qPrintable(all));
    // the sums of the lines, on the line that says 合计
    const auto totals = std::find_if(lines.cbegin(), lines.cend(),
                                     [](const QString& l) { return l.contains("合计"); });
    QVERIFY2(totals != lines.cend(), qPrintable(all));
    // The totals line is split on blanks and must hold 4 + 2 = 6, 10.5 + 1.25 = 11.75 and 0.2 +
    // 0.012 = 0.212.
    const QStringList sums = totals->split(' ', Qt::SkipEmptyParts);
    for (const QString sum : {"6", "11.75", "0.212"})
        QVERIFY2(sums.contains(sum), qPrintable(*totals));
    QVERIFY2(all.contains("共 2 行") && all.contains("打印 ") && all.contains("操作员 张敏"),
             qPrintable(all));
}

// The grid library prints what the caller says the list is of, and its totals under the
// columns, beside the rows.
void TestReportLibraries::gridReportSaysWhatItIsOfWithItsTotals() {
    UiHarness ui;
    QStandardItemModel model(2, 2);
    model.setHorizontalHeaderLabels({"发货人", "总计运费"});
    model.setItem(0, 0, new QStandardItem("京华电子"));
    model.setItem(0, 1, new QStandardItem("300.00"));
    model.setItem(1, 0, new QStandardItem("申达纺织"));
    model.setItem(1, 1, new QStandardItem("150.00"));
    QTableView grid;
    grid.setModel(&model);
    // The extra lines go under the title, and the last list is the totals row set under the
    // columns.
    QVERIFY(PrintGridReport(
        &grid, "客户运费", test::builtProgramDir(), nullptr,
        {"办理日期 2026-03-01 至 2026-03-31　目的地：全部", "打印 2026-03-31 17:00　操作员 张敏"},
        {"合计", "450.00"}));
    const QStringList lines = pdfLines(ui.prompts().printedFiles.first());
    const QString all = lines.join('\n');
    // NFKC in pdfLines turns the full-width colon into ':', and the full-width space splits the
    // expected parts.
    for (const char* expected : {"办理日期 2026-03-01 至 2026-03-31", "目的地:全部", "操作员 张敏"})
        QVERIFY2(all.contains(QString::fromUtf8(expected)), qPrintable(all));
    const auto totals = std::find_if(lines.cbegin(), lines.cend(),
                                     [](const QString& l) { return l.contains("合计"); });
    // The totals row must carry 300.00 + 150.00 = 450.00 on the same line as 合计.
    QVERIFY2(totals != lines.cend() && totals->contains("450.00"), qPrintable(all));
}

QTEST_MAIN(TestReportLibraries)
#include "tst_report_libraries.moc"
