#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/reports/sheet_reader.h"
#include "core/reports/xlsx_export.h"
#include "core/workflow/workbook_bytes.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/common/file_folders.h"
#include "ui/workflow/import_window.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

class TestImportWindow : public QObject {
    Q_OBJECT
private slots:
    void previewImportAndErrorRows();
    void refusedFileSaid_data();
    void refusedFileSaid();
    void cancelStopsTheRead();
    void errorRowsKeepTheirTypesAndDialogsTheirFolder();
};

namespace {
QString writeFile(const UiHarness& ui, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(ui.filesDir()).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}
} // namespace

void TestImportWindow::refusedFileSaid_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QByteArray titles = "发货人,收货人";
    for (int c = 0; c < 1000000; ++c)
        titles += ",T";
    QTest::newRow("a million column titles")
        << "titles.csv" << QByteArray(titles + "\n京华电子,周敏\n")
        << "第 1 行在 IV 列之后还有内容：发货清单最多 256 列，没有读入。";
    QTest::newRow("damaged shared texts")
        << "damaged.xlsx"
        << test::workbook(
               test::sheetXml(test::titleRow(2) + "<row r=\"2\"><c t=\"s\"><v>0</v></c></row>"),
               "<?xml version=\"1.0\"?><sst><si><t>京华电子</t></si><si><t>周")
        << "工作簿已损坏：xl/sharedStrings.xml 读不出来";
}

void TestImportWindow::refusedFileSaid() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    UiHarness ui;
    TestDatabase t(false);
    demo::seed(t.db());
    ImportWindow w(t.db(), t.session(), t.settings());
    w.resize(1000, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ui.prompts().openPath = writeFile(ui, name, bytes);
    QTest::mouseClick(w.findChild<QPushButton*>("btn_open"), Qt::LeftButton);
    QTRY_VERIFY(!w.isReading());
    // said, with the reason; nothing read, nothing to import
    QCOMPARE(ui.prompts().prompts.size(), 1);
    QCOMPARE(ui.prompts().prompts.last().kind, PromptKind::Warning);
    QVERIFY2(ui.prompts().lastText().startsWith(message), qPrintable(ui.prompts().lastText()));
    QCOMPARE(w.findChild<QLabel*>("lbl_file")->text(), "没有读入：" + name);
    QCOMPARE(w.findChild<QTableView*>("grd_Preview")->model()->rowCount(), 0);
    QVERIFY(!w.findChild<QPushButton*>("btn_import")->isEnabled());
    // and the window reads the next file as ever
    ui.prompts().openPath = writeFile(ui, "good.csv", "发货人,收货人\n京华电子,周敏\n");
    QTest::mouseClick(w.findChild<QPushButton*>("btn_open"), Qt::LeftButton);
    QTRY_COMPARE(w.findChild<QTableView*>("grd_Preview")->model()->rowCount(), 1);
    QCOMPARE(ui.prompts().prompts.size(), 1);
}

void TestImportWindow::cancelStopsTheRead() {
    UiHarness ui;
    TestDatabase t(false);
    demo::seed(t.db());
    // a sheet of six million empty rows: seconds to read, a few hundred KB to store
    QByteArray rows = test::titleRow(2);
    rows.reserve(100 * 1024 * 1024);
    for (int r = 0; r < 6000000; ++r)
        rows += "<row><c/></row>";
    ui.prompts().openPath = writeFile(ui, "slow.xlsx", test::workbook(test::sheetXml(rows)));
    rows = QByteArray();
    ImportWindow w(t.db(), t.session(), t.settings());
    w.resize(1000, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.findChild<QPushButton*>("btn_open"), Qt::LeftButton);
    // the window thread is free while the file is read: the progress shows, and its 取消 works
    QProgressDialog* progress = nullptr;
    QTRY_VERIFY((progress = w.findChild<QProgressDialog*>("dlg_ReadProgress")) &&
                progress->isVisible());
    QVERIFY(w.isReading());
    QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isReading(), 20000);
    QCOMPARE(w.findChild<QLabel*>("lbl_file")->text(), QString("没有读入（已取消）：slow.xlsx"));
    QVERIFY(ui.prompts().prompts.isEmpty()); // the user's own cancel needs no message
    QCOMPARE(w.findChild<QTableView*>("grd_Preview")->model()->rowCount(), 0);
    QVERIFY(!w.findChild<QPushButton*>("btn_import")->isEnabled());
}

void TestImportWindow::previewImportAndErrorRows() {
    UiHarness ui;
    TestDatabase t(false);
    demo::seed(t.db());
    // a shipper's list with a heading above the titles: two good notes and a row to mend
    const QString path = QDir(ui.filesDir()).filePath("发货清单.csv");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "申达纺织 十二月发货清单\n"
            "客户单号,发货人,发货人电话,收货地,收货人,收货人电话,收货详址,总运费,预收运费,货品名称,"
            "数量,重量\n"
            "S1,申达纺织,021-63451234,北京,孙立,010-64881234,中关村大街27号,120,20,液晶电视,2,50\n"
            "S2,申达纺织,021-63451234,北京,孙立,010-64881234,中关村大街27号,80,0,液晶电视,1,25\n"
            "S3,申达纺织,021-63451234,北京,孙立,,中关村大街27号,60,0,液晶电视,1,25\n");
    }
    ImportWindow w(t.db(), t.session(), t.settings());
    w.resize(1200, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* importButton = w.findChild<QPushButton*>("btn_import");
    QVERIFY(!importButton->isEnabled()); // nothing read yet
    ui.prompts().openPath = path;
    QTest::mouseClick(w.findChild<QPushButton*>("btn_open"), Qt::LeftButton);
    auto* preview = w.findChild<QTableView*>("grd_Preview");
    QTRY_COMPARE(preview->model()->rowCount(), 3); // read on a worker thread
    QVERIFY(!w.isReading());
    QCOMPARE(preview->model()->index(2, 0).data().toInt(), 5); // the file's own row number
    QCOMPARE(preview->model()->index(2, 1).data().toString(), QString("没有填写收货人电话!"));
    auto* summary = w.findChild<QLabel*>("lbl_summary");
    QCOMPARE(summary->text(),
             QString("共 3 行：可以导入 2 张托运单（2 行），有问题的 1 行不会导入。"));
    test::saveShot(&w, "import-preview");

    // a field without its column: said, nothing to import, and remembered for the next file
    auto* sender = w.findChild<QComboBox*>("cbo_map_send_name");
    sender->setFocus();
    QTest::keyClick(sender, Qt::Key_Home);
    QVERIFY(summary->text().contains("发货人"));
    QVERIFY(!importButton->isEnabled());
    QCOMPARE(t.settings().value("Import/send_name"), QString());
    QTest::keyClick(sender, Qt::Key_Down);
    QTest::keyClick(sender, Qt::Key_Down); // 发货人 is the file's second column
    QCOMPARE(sender->currentText(), QString("发货人"));
    QCOMPARE(t.settings().value("Import/send_name"), QString("发货人"));
    QVERIFY(importButton->isEnabled());

    QTest::mouseClick(importButton, Qt::LeftButton);
    QCOMPARE(ui.prompts().lastText(),
             QString("已导入 2 张托运单（2 行货品）。\n有问题的 1 "
                     "行没有导入，可以用“保存错误行”存成表格，改好后再导入。"));
    QCOMPARE(t.count("O_Trans_order"), 2);
    QVERIFY(preview->model()->index(0, 2).data().toString().startsWith("已导入 NO."));
    QVERIFY(!importButton->isEnabled()); // nothing left to import twice

    // the row to mend, saved as a workbook with its error beside it
    ui.prompts().savePath = QDir(ui.filesDir()).filePath("errors.xlsx");
    QTest::mouseClick(w.findChild<QPushButton*>("btn_errors"), Qt::LeftButton);
    SheetTable back;
    QString error;
    QVERIFY2(readSheet(ui.prompts().savePath, &back, &error, 100, {"客户单号", "发货人", "错误"}),
             qPrintable(error));
    QCOMPARE(back.headers.last(), QString("错误"));
    QCOMPARE(back.rowCount(), 1);
    QCOMPARE(back.row(0).first(), QString("S3"));
    QCOMPARE(back.row(0).last(), QString("没有填写收货人电话!"));
}

// A workbook's rows to mend come back as the file had them: numbers as numbers, dates as
// dates, phones as text. The dialogs open in the documents folder first, then where the last
// file was chosen.
void TestImportWindow::errorRowsKeepTheirTypesAndDialogsTheirFolder() {
    UiHarness ui;
    TestDatabase t(false);
    demo::seed(t.db());
    const QString inbox = QDir(ui.filesDir()).filePath("来件");
    QVERIFY(QDir().mkpath(inbox));
    const QDate day = QDate::currentDate();
    GridExport list;
    list.title = "申达纺织发货清单";
    list.headers =
        QStringList{"客户单号", "发货人",   "发货人电话", "收货地",   "收货人", "收货人电话",
                    "收货详址", "托运日期", "总运费",     "货品名称", "数量",   "重量"};
    // the consignee's phone left out: a row to mend
    list.rows << QStringList{"S9",
                             "申达纺织",
                             "021-63451234",
                             "北京",
                             "孙立",
                             "",
                             "中关村大街27号",
                             day.toString("yyyy-MM-dd"),
                             "60",
                             "液晶电视",
                             "3",
                             "12.5"};
    list.values << QVariantList{"S9",          "申达纺织", "021-63451234",   "北京",
                                "孙立",        "",         "中关村大街27号", day,
                                qlonglong(60), "液晶电视", qlonglong(3),     12.5};
    const QString file = QDir(inbox).filePath("十二月.xlsx");
    QString error;
    QVERIFY2(writeGridXlsx(list, file, &error), qPrintable(error));

    // the folder is kept in the settings for the next start, as the program keeps it
    keepDialogFolderIn(&t.settings());
    ImportWindow w(t.db(), t.session(), t.settings());
    w.resize(1200, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ui.prompts().openPath = file;
    QTest::mouseClick(w.findChild<QPushButton*>("btn_open"), Qt::LeftButton);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QCOMPARE(ui.prompts().offeredOpenFolder, documents);
    QVERIFY(
        QFileInfo(documents).isDir()); // made when missing: no dialog falls back to the home folder
    auto* preview = w.findChild<QTableView*>("grd_Preview");
    QTRY_COMPARE(preview->model()->rowCount(), 1);
    QCOMPARE(preview->model()->index(0, 1).data().toString(), QString("没有填写收货人电话!"));

    // the errors are offered where the list came from
    ui.prompts().savePath = QDir(inbox).filePath("待改.xlsx");
    QTest::mouseClick(w.findChild<QPushButton*>("btn_errors"), Qt::LeftButton);
    QCOMPARE(QFileInfo(ui.prompts().suggestedSavePath).absolutePath(),
             QFileInfo(file).absolutePath());
    SheetTable back;
    QVERIFY2(readSheet(ui.prompts().savePath, &back, &error, 100, {"客户单号", "发货人", "错误"}),
             qPrintable(error));
    QCOMPARE(back.rowCount(), 1);
    const auto cell = [&](const QString& title) {
        const int c = int(back.headers.indexOf(title));
        return qMakePair(back.row(0).value(c), back.cellType(0, c));
    };
    using T = SheetTable::CellType;
    QCOMPARE(cell("总运费"), qMakePair(QString("60"), T::Number));
    QCOMPARE(cell("数量"), qMakePair(QString("3"), T::Number));
    QCOMPARE(cell("重量"), qMakePair(QString("12.5"), T::Number));
    QCOMPARE(cell("托运日期"), qMakePair(day.toString("yyyy-MM-dd"), T::Date));
    QCOMPARE(cell("发货人电话"), qMakePair(QString("021-63451234"), T::Text));
    QCOMPARE(cell("错误"), qMakePair(QString("没有填写收货人电话!"), T::Text));

    // the next file is looked for where the last one was saved
    ui.prompts().openPath.clear(); // cancelled
    QTest::mouseClick(w.findChild<QPushButton*>("btn_open"), Qt::LeftButton);
    QCOMPARE(ui.prompts().offeredOpenFolder, QFileInfo(file).absolutePath());
    QCOMPARE(t.settings().value("Files/LastFolder"), QFileInfo(file).absolutePath());
    keepDialogFolderIn(nullptr);
}

QTEST_MAIN(TestImportWindow)
#include "tst_import_window.moc"
