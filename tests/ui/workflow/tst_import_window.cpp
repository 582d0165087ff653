#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/reports/sheet_reader.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/workflow/import_window.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

class TestImportWindow : public QObject {
    Q_OBJECT
private slots:
    void previewImportAndErrorRows();
};

void TestImportWindow::previewImportAndErrorRows() {
    UiHarness ui;
    TestDatabase t(false);
    demo::seed(t.db());
    // a shipper's list with a heading above the titles: two good notes and a row to mend
    const QString path = QDir(ui.filesDir()).filePath("发货清单.csv");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("申达纺织 十二月发货清单\n"
                "客户单号,发货人,发货人电话,收货地,收货人,收货人电话,收货详址,总运费,预收运费,货品名称,数量,重量\n"
                "S1,申达纺织,021-63451234,北京,孙立,010-64881234,中关村大街27号,120,20,液晶电视,2,50\n"
                "S2,申达纺织,021-63451234,北京,孙立,010-64881234,中关村大街27号,80,0,液晶电视,1,25\n"
                "S3,申达纺织,021-63451234,北京,孙立,,中关村大街27号,60,0,液晶电视,1,25\n");
    }
    ImportWindow w(t.db(), t.settings());
    w.resize(1200, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* importButton = w.findChild<QPushButton*>("btn_import");
    QVERIFY(!importButton->isEnabled()); // nothing read yet
    ui.prompts().openPath = path;
    QTest::mouseClick(w.findChild<QPushButton*>("btn_open"), Qt::LeftButton);
    auto* preview = w.findChild<QTableView*>("grd_Preview");
    QCOMPARE(preview->model()->rowCount(), 3);
    QCOMPARE(preview->model()->index(2, 0).data().toInt(), 5); // the file's own row number
    QCOMPARE(preview->model()->index(2, 1).data().toString(), QString("没有填写收货人电话!"));
    auto* summary = w.findChild<QLabel*>("lbl_summary");
    QCOMPARE(summary->text(), QString("共 3 行：可以导入 2 张托运单（2 行），有问题的 1 行不会导入。"));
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
             QString("已导入 2 张托运单（2 行货品）。\n有问题的 1 行没有导入，可以用“保存错误行”存成表格，改好后再导入。"));
    QCOMPARE(t.count("O_Trans_order"), 2);
    QVERIFY(preview->model()->index(0, 2).data().toString().startsWith("已导入 NO."));
    QVERIFY(!importButton->isEnabled()); // nothing left to import twice

    // the row to mend, saved as a workbook with its error beside it
    ui.prompts().savePath = QDir(ui.filesDir()).filePath("errors.xlsx");
    QTest::mouseClick(w.findChild<QPushButton*>("btn_errors"), Qt::LeftButton);
    SheetTable back;
    QString error;
    QVERIFY2(readSheet(ui.prompts().savePath, &back, &error, 100, {"客户单号", "发货人", "错误"}), qPrintable(error));
    QCOMPARE(back.headers.last(), QString("错误"));
    QCOMPARE(back.rowCount(), 1);
    QCOMPARE(back.row(0).first(), QString("S3"));
    QCOMPARE(back.row(0).last(), QString("没有填写收货人电话!"));
}

QTEST_MAIN(TestImportWindow)
#include "tst_import_window.moc"
