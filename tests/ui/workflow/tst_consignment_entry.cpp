/*
 * Drives the consignment-entry window (TFBSM_SHXX) through Qt Test the way a clerk would: it
 * clicks toolbar buttons, fills header fields and goods lines, then checks both what the window
 * shows and what lands in the O_Trans_order and O_Trans_detail tables. Each test builds its own
 * Fixture, which seeds a fresh test database, opens the window and exposes helpers such as
 * fillHeader, addLine, note and listed. A UiHarness stands in for real dialogs: it records prompt
 * texts and printed files, and it supplies answers and save paths. The bhzt counters are checked
 * next to the stored rows, to show when a note number or line number is taken and when it is left
 * untouched. The label tests run pdftoppm, zbarimg and pdfinfo as separate processes and are
 * skipped when those tools are absent.
 */
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "core/money/collections.h"

#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/dialect.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/common/session.h"
#include "ui/lookup/find_edit.h"
#include "ui/workflow/consignment_entry_window.h"
#include "ui/workflow/piece_labels.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// Both dates are computed once, when the program starts, relative to the current day. They are
// five days apart and neither is today, so a stored date that fell back to today would also fail
// the comparisons.
const QDate kIsDate = QDate::currentDate().addDays(-2);
const QDate kReceDate = QDate::currentDate().addDays(3);

// The entry window over a fresh database with the demo data (current station 北京).
struct Fixture {
    // Members are built in declaration order (ui, t, w). The demo data is seeded before the window
    // is constructed, so the window opens with a current station; noCurrentStation shows what
    // happens without one.
    explicit Fixture(bool show = true) : t(false) {
        demo::seed(t.db());
        test::copyProgramAssets(t.programDir());
        w = std::make_unique<TFBSM_SHXX>(t.db(), t.session(), t.settings());
        w->resize(1200, 800);
        // Passing show=false leaves the window hidden, for tests that only need the database and
        // harness. When the window is shown, the fixture waits for it to become active because the
        // focus and Tab checks need it; if activation times out it only warns and the test carries
        // on.
        if (show) {
            w->show();
            w->activateWindow();
            if (!QTest::qWaitForWindowActive(w.get()))
                qWarning("window not active");
        }
    }
    // The lookup dialog driver is a static hook set through the class, not through this window.
    // Clearing it here stops a lambda from one test, which may capture that test's locals by
    // reference, from running in the next test.
    ~Fixture() { TQVRFINDEDIT::setDialogDriver({}); }
    // Finds a child widget by object name, defaulting to QLineEdit so most calls need no template
    // argument. It yields null when no child of that name and type exists.
    template <typename T = QLineEdit> T* c(const char* name) { return w->findChild<T*>(name); }
    // QAbstractButton::click() fires without a mouse event, so the keyboard focus stays where it
    // was.
    void click(const char* button) { w->toolButton(button)->click(); }
    // Every header field that noteChecksInOrder demands gets a valid value. The three amounts
    // agree with the prepaid rule: 200 − 150 = 50. setText does not emit editingFinished, so the
    // per-field leave checks do not run on these values.
    void fillHeader() {
        c("edt_Send_name")->setText("京华电子");
        c("edt_Send_tel")->setText("010-64881234");
        c<QComboBox>("cbxRece_addr")->setCurrentText("上海");
        c("edtRece_name")->setText("周敏");
        c("edt_Rece_tel")->setText("021-63451234");
        c<QComboBox>("cbx_Step")->setCurrentText("普通");
        c<QComboBox>("cbx_Paytype")->setCurrentText("现金付");
        c("edt_Rece_unit")->setText("上海市黄浦区南京东路300号");
        // handed in two days ago, expected in three: never the same day, so a swap shows
        c<QDateTimeEdit>("dtp_date")->setDate(kIsDate);
        c<QDateTimeEdit>("dtpRece_date")->setDate(kReceDate);
        c("edt_Tatl_fund")->setText("200");
        c("edt_Befor_fund")->setText("150");
        c("edt_Result_fund")->setText("50");
    }
    // Fills the goods-line panel and presses btnSaveLine. The line is kept in the window, not
    // written to the database, until the note itself is saved. The unit and property combos are
    // editable, so their text is set rather than an item chosen.
    void addLine(const QString& name, const QString& amount, const QString& weight,
                 const QString& volume, const QString& bjje) {
        c("edt_T_goods_name")->setText(name);
        c<QComboBox>("cbx_T_unit")->setEditText("箱");
        c<QComboBox>("cbx_T_character")->setEditText("普通货物");
        c("edt_T_amount")->setText(amount);
        c("edt_T_weight")->setText(weight);
        c("edt_Volume")->setText(volume);
        c("edt_Bjje")->setText(bjje);
        c<QPushButton>("btnSaveLine")->click();
    }
    // The value is the next number the table's counter will hand out. A fresh database reads 1,
    // and after one note with two lines the counters read 2 and 3.
    int counter(const char* table) { return *bhzt::read(t.db(), table); }
    // The day a stored note's date column holds.
    QDate storedDay(int id, const char* column) {
        // The raw column value goes through Dialect::dateFrom and is then cut down to its date, so
        // any time part stored with it does not affect comparisons against kIsDate or kReceDate.
        // The column name is pasted into the SQL and is only ever given as a literal.
        return Dialect::dateFrom(
                   t.db().scalar(QStringLiteral("SELECT %1 FROM O_Trans_order WHERE Otrans_id = ?")
                                     .arg(QLatin1String(column)),
                                 {id}))
            .date();
    }
    // The days the two date pickers show.
    QPair<QDate, QDate> shownDays() {
        // First the handling date, then the expected receiving date.
        return {c<QDateTimeEdit>("dtp_date")->date(), c<QDateTimeEdit>("dtpRece_date")->date()};
    }
    // Returns one "number/place" string per list row, in the model's row order, for example
    // "NO.4/北京".
    QStringList listed() {
        QStringList l;
        auto* m = c<QTableView>("grdO_Trans_order")->model();
        int no = -1, place = -1;
        // Columns are found by their header captions rather than their positions. If a caption is
        // missing, its index stays −1, the model index is invalid, and that half of each string
        // comes out empty.
        for (int col = 0; col < m->columnCount(); ++col) {
            if (m->headerData(col, Qt::Horizontal).toString() == "托运单号")
                no = col;
            if (m->headerData(col, Qt::Horizontal).toString() == "收货地")
                place = col;
        }
        for (int r = 0; r < m->rowCount(); ++r)
            l << m->index(r, no).data().toString() + "/" + m->index(r, place).data().toString();
        return l;
    }
    // A stored note under a given number, as another clerk or an earlier day left it; it is
    // expected four days after it was handed in.
    void note(int id, const QString& place, const QString& st, int daysAgo = 0) {
        // Writes a note straight into the table with quantity 1, a handling date daysAgo days back
        // and a receiving date four days after it. The number comes from documentNumber, which
        // gives "NO.7" for id 7 in the tests below.
        const QDateTime handed = QDateTime::currentDateTime().addDays(-daysAgo);
        QVERIFY(t.db().exec(
            "INSERT INTO O_Trans_order (Otrans_id, Otrans_NO, Send_addr, Is_date, Rece_date, "
            "Send_name, "
            "Rece_addr, Total_amount, status) VALUES (?, ?, '北京', ?, ?, '发货人', ?, 1, ?)",
            {id, documentNumber(id), t.db().dateValue(handed), t.db().dateValue(handed.addDays(4)),
             place, st}));
        // Raises the note counter to at least id + 1 and never lowers it. For example, a counter
        // at 1 and id 7 give 8, so a later 增加 cannot hand out a number that is already stored.
        QVERIFY(bhzt::set(t.db(), "O_Trans_order", std::max(counter("O_Trans_order"), id + 1)));
        // Re-runs the list query so the inserted row appears without touching the filter widgets.
        w->runListFilter();
    }
    // Because members are destroyed in reverse order, the window goes first, then the database it
    // uses, then the harness.
    UiHarness ui;
    TestDatabase t;
    std::unique_ptr<TFBSM_SHXX> w;
};

} // namespace

// Each private slot is one test. A slot ending in _data supplies the rows that the slot of the
// same name reads with QFETCH.
class TestConsignmentEntry : public QObject {
    Q_OBJECT
private slots:
    void windowAsDescribed();
    void newNoteWithTwoLines();
    void addThenCancelLeavesNothing();
    void cancelledNoteLeavesCountersUnchanged();
    void noteChecksInOrder();
    void lineChecks_data();
    void lineChecks();
    void goodsLookupScalesLine();
    void prepaidRule_data();
    void prepaidRule();
    void editAndDeleteOnlyUnderTheirStatus_data();
    void editAndDeleteOnlyUnderTheirStatus();
    void deleteRemovesNoteAndLines();
    void editingReturnsNoteToUnprocessed();
    void modifyLineProportionally();
    void placeFilterIsEquality();
    void dateFilterLaterThanEveryNote();
    void quoteInSenderNameStoredAsTyped();
    void closingWhileAddingRollsBack();
    void printsTheListedNote();
    void noCurrentStation();
    void receivingDateBeforeHandlingDate();
    void amountsCheckedAgainOnSave_data();
    void amountsCheckedAgainOnSave();
    void modifyEndsWithTheNote();
    void focusWhereTheHandsAre();
    void labelsCarryReadableCodes();
    void labelPreviewSavesAtTheLabelsSize();
    void scannedCodeShowsItsNote_data();
    void scannedCodeShowsItsNote();
    void pastedCountsAreWholeNumbers_data();
    void pastedCountsAreWholeNumbers();
    void moneyToCollectWithTheNote();
};

namespace {
// The codes a real decoder reads from each page of a PDF: the page drawn at 300 dpi, then zbarimg.
QStringList decodedPages(const QString& pdf, int pages) {
    // Page n is drawn to "<pdf>-n.png"; -singlefile stops pdftoppm from adding its own page
    // suffix. zbarimg prints one "TYPE:data" line per code it finds.
    QStringList out;
    for (int page = 1; page <= pages; ++page) {
        const QString png = pdf + QString("-%1").arg(page);
        QProcess draw;
        draw.start("pdftoppm", {"-r", "300", "-gray", "-png", "-singlefile", "-f",
                                QString::number(page), "-l", QString::number(page), pdf, png});
        // If drawing fails, a one-element list holding the error is returned instead, so the
        // caller's QCOMPARE fails and shows the tool's message.
        if (!draw.waitForFinished(60000) || draw.exitCode() != 0)
            return {QString("pdftoppm failed: ") + draw.readAllStandardError()};
        QProcess read;
        read.start("zbarimg", {"--quiet", png + ".png"});
        read.waitForFinished(60000);
        QStringList codes =
            QString::fromUtf8(read.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // Sorting makes each page's entry independent of where the codes sit on the page, giving
        // for example "CODE-128:1-1 QR-Code:1-1".
        codes.sort();
        out << codes.join(" ");
    }
    return out;
}
} // namespace

void TestConsignmentEntry::labelsCarryReadableCodes() {
    if (QStandardPaths::findExecutable("zbarimg").isEmpty() ||
        QStandardPaths::findExecutable("pdftoppm").isEmpty())
        QSKIP("zbarimg and pdftoppm are installed by scripts/setup.sh");
    Fixture f;
    // Printed PDFs are written into the harness's files directory and recorded in printedFiles.
    f.ui.prompts().printDir = f.ui.filesDir();
    QTest::mouseClick(f.c<QPushButton>("btn_labels"),
                      Qt::LeftButton); // nothing chosen: said, nothing printed
    QVERIFY(f.ui.prompts().printedFiles.isEmpty());
    QCOMPARE(f.ui.prompts().lastText(), QString("请先在列表中选择一张已保存的托运单。"));
    // a note of three pieces, its labels printed at once on 确定
    QTest::mouseClick(f.c<QCheckBox>("chk_labels_after_save"), Qt::LeftButton, {}, QPoint(8, 8));
    f.click("New_ToolButton");
    f.fillHeader();
    f.addLine("电视机", "3", "30", "0.6", "900");
    f.click("Save_ToolButton");
    QCOMPARE(f.ui.prompts().printedFiles.size(), 1);
    // The id is read back from the database rather than assumed, because the label codes are built
    // from it.
    const int id = f.t.db().scalar("SELECT MAX(Otrans_id) FROM O_Trans_order").toInt();
    // each page one piece: the Code 128 barcode and the QR code both read back as its code
    const QString pdf = f.ui.prompts().printedFiles.first();
    // for a person to look at
    if (const QString keep = qEnvironmentVariable("FREIGHT_KEEP_OUTPUT"); !keep.isEmpty()) {
        QFile::remove(QDir(keep).filePath("labels.pdf"));
        QFile::copy(pdf, QDir(keep).filePath("labels.pdf"));
    }
    const QStringList pages = decodedPages(pdf, 3);
    QStringList expected;
    for (int piece = 1; piece <= 3; ++piece)
        expected << QString("CODE-128:%1-%2 QR-Code:%1-%2").arg(id).arg(piece);
    QCOMPARE(pages, expected);
    // the choice is remembered for the next window
    QCOMPARE(f.t.settings().value("Label/AfterSave"), QString("1"));
    // and the button prints the shown note's labels again
    QTest::mouseClick(f.c<QPushButton>("btn_labels"), Qt::LeftButton);
    QCOMPARE(f.ui.prompts().printedFiles.size(), 2);
}

// With show=false this test never touches the window; printLabels is called directly with a single
// hand-made label.
void TestConsignmentEntry::labelPreviewSavesAtTheLabelsSize() {
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
        QSKIP("pdfinfo is installed by scripts/setup.sh");
    Fixture f(false);
    pieces::Label l;
    l.noteNo = "NO.25";
    l.piece = 1;
    l.pieces = 1;
    l.code = "25-1";
    // the preview's 存为 PDF writes pages of the label's size, whatever paper a printer offers
    f.ui.prompts().savePath = QDir(f.ui.filesDir()).filePath("labels.pdf");
    // printLabels runs the preview modally and blocks, so the click on btn_pdf has to be queued
    // first. The timer fires inside the modal dialog's event loop.
    QTimer::singleShot(100, [] {
        QWidget* preview = QApplication::activeModalWidget();
        QVERIFY(preview && preview->objectName() == "dlg_LabelPreview");
        QTest::mouseClick(preview->findChild<QPushButton*>("btn_pdf"), Qt::LeftButton);
    });
    QVERIFY(printLabels({l}, LabelSize{100, 60}, nullptr, QString()));
    // The suggested file name carries the note number without its "NO." prefix: "NO.25" gives
    // 货物标签-25.pdf.
    QCOMPARE(QFileInfo(f.ui.prompts().suggestedSavePath).fileName(), QString("货物标签-25.pdf"));
    QProcess info;
    info.start("pdfinfo", {f.ui.prompts().savePath});
    QVERIFY(info.waitForFinished(30000));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    // The expected page size of 283 × 170 points matches 100 by 60 taken as millimetres at 72
    // points to the inch (283.46 × 170.08). The optional decimals accept either way pdfinfo prints
    // it.
    QVERIFY2(out.contains(QRegularExpression("Page size:\\s+283(\\.\\d+)? x 170(\\.\\d+)? pts")),
             qPrintable(out));
}

void TestConsignmentEntry::scannedCodeShowsItsNote_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("shown"); // 0: nothing found
    // note() stores every note with quantity 1, so "7002-1" is a real piece and "7002-9" lies
    // beyond the count.
    QTest::newRow("piece code") << "7002-1" << 7002;
    QTest::newRow("note number") << "NO.7001" << 7001;
    QTest::newRow("piece beyond the count") << "7002-9" << 0;
    QTest::newRow("unknown note") << "8123-1" << 0;
    QTest::newRow("not a code") << "hello" << 0;
}

void TestConsignmentEntry::scannedCodeShowsItsNote() {
    QFETCH(QString, code);
    QFETCH(int, shown);
    Fixture f;
    f.note(7001, "上海", status::Unprocessed, 3);
    // Note 7002 is 40 days old and 已处理, so the list's default filter (未处理, last seven days) hides
    // it. A hit therefore shows that the scan looks in the database, not only in the listed rows.
    f.note(7002, "广州", status::Processed, 40); // under another status, before the list's date
    auto* scan = f.c("edt_scan");
    scan->setFocus();
    test::typeText(scan, code);
    QTest::keyClick(scan, Qt::Key_Return);
    if (shown) {
        QCOMPARE(f.c("edtOtrans_id")->text(), QString::number(shown));
        QVERIFY(f.ui.prompts().prompts.isEmpty());
    } else {
        // A code that matches nothing is named back inside the message, whichever of the three
        // failing rows it came from.
        QCOMPARE(f.ui.prompts().lastText(), QString("条码“%1”没有找到对应的托运单。").arg(code));
    }
    // On a hit and on a miss alike, the focus returns to the scan field.
    QCOMPARE(f.w->focusWidget(), scan); // ready for the next scan
}

// Checks the window's opening state: the find button hidden, the work panel disabled, the list
// filters at 未处理 / 全部 / a week back, and the goods-name field being the lookup edit.
void TestConsignmentEntry::windowAsDescribed() {
    Fixture f;
    QCOMPARE(f.w->windowTitle(), QString("收货信息维护"));
    QVERIFY(f.w->toolButton("Find_ToolButton")->isHidden());
    QVERIFY(!f.w->workPanel()->isEnabled());
    QCOMPARE(f.c<QComboBox>("cbxStaTus")->currentText(), QString("未处理"));
    QCOMPARE(f.c<QComboBox>("cbxFRece_addr")->currentText(), QString("全部"));
    QCOMPARE(f.c<QDateEdit>("dtpFIs_date")->date(), QDate::currentDate().addDays(-7));
    QCOMPARE(f.c<QComboBox>("cbxRece_addr")->count(), 6);
    QVERIFY(f.c<QComboBox>("cbx_T_unit")->isEditable());
    QCOMPARE(f.c<QLineEdit>("edtOtrans_id")->accessibleName(), QString("托运单ID"));
    QVERIFY(f.c("edt_Total_amount")->isReadOnly());
    QVERIFY(qobject_cast<TQVRFINDEDIT*>(f.c("edt_T_goods_name")));
}

void TestConsignmentEntry::newNoteWithTwoLines() {
    Fixture f;
    // The logged-in person's name is expected later in Add_name.
    f.t.session().setPerson(Actor{0, "王芳", "王芳", Role::Admin, {}});
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    f.click("New_ToolButton");
    QVERIFY(f.w->isAdding());
    QVERIFY(f.w->workPanel()->isEnabled());
    // Adding a note opens no database transaction while the clerk types; the lines are held in the
    // window.
    QVERIFY(!f.t.db().inTransaction()); // no transaction waits for the clerk
    QCOMPARE(f.c("edtOtrans_id")->text(), QString("1"));
    QCOMPARE(f.c("edtOtrans_NO")->text(), QString("NO.1"));
    f.fillHeader();
    f.addLine("方便面", "4", "10", "0.2", "240");
    f.addLine("茶叶", "2", "1.2", "0.01", "360");
    QCOMPARE(f.w->goodsLineCount(), 2);
    // The totals are summed from the two lines: count 4 + 2 = 6, weight 10 + 1.2 = 11.2 (shown in
    // edt_freight), volume 0.2 + 0.01 = 0.21, insured value 240 + 360 = 600.
    QCOMPARE(f.c("edt_Total_amount")->text(), QString("6"));
    QCOMPARE(f.c("edt_freight")->text(), QString("11.2"));
    QCOMPARE(f.c("edt_ZVolume")->text(), QString("0.21"));
    QCOMPARE(f.c("edt_ZBjje")->text(), QString("600"));
    QVERIFY(f.c("edt_T_goods_name")->text().isEmpty()); // the line panel is ready for the next line
    // Counts list re-reads (model resets) from here on, so the check can show that the save reads
    // the list exactly once.
    int reads = 0;
    connect(f.c<QTableView>("grdO_Trans_order")->model(), &QAbstractItemModel::modelReset,
            [&reads] { ++reads; });
    f.click("Save_ToolButton");
    QVERIFY(f.ui.prompts().prompts.isEmpty());
    QVERIFY(!f.w->isEditState());
    QVERIFY(!f.t.db().inTransaction());
    // Gives any queued re-read a chance to run before the count is compared.
    QTest::qWait(50);   // (a reading the commit asks for comes after the save's own)
    QCOMPARE(reads, 1); // the list is read once after the save, not again for its commit
    QSqlQuery q = f.t.db().select(
        "SELECT Otrans_NO, status, Send_addr, Rece_addr, Total_amount, freight, Bjje, "
        "Tatl_fund, Befor_fund, Result_fund FROM O_Trans_order WHERE Otrans_id = 1");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("NO.1"));
    QCOMPARE(q.value(1).toString(), QString("未处理"));
    QCOMPARE(q.value(2).toString(), QString("北京"));
    QCOMPARE(q.value(3).toString(), QString("上海"));
    QCOMPARE(q.value(4).toInt(), 6);
    QCOMPARE(q.value(5).toDouble(), 11.2);
    QCOMPARE(q.value(6).toDouble(), 600.0);
    QCOMPARE(q.value(7).toDouble(), 200.0);
    QCOMPARE(q.value(9).toDouble(), 50.0);
    QCOMPARE(f.storedDay(1, "Is_date"), kIsDate);
    QCOMPARE(f.storedDay(1, "Rece_date"), kReceDate);
    QCOMPARE(f.t.count("O_Trans_detail", "Otrans_id = 1"), 2);
    // the maker and the time of the save, for the printed note
    q = f.t.db().select("SELECT Add_name, Add_date FROM O_Trans_order WHERE Otrans_id = 1");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("王芳"));
    QVERIFY(q.value(1).toDateTime() >= before);
    // the counters: once for the note, once per line
    QCOMPARE(f.counter("O_Trans_order"), 2);
    QCOMPARE(f.counter("O_Trans_detail"), 3);
    // the new note is listed and shown
    QCOMPARE(f.c("edtOtrans_NO")->text(), QString("NO.1"));
    QCOMPARE(f.c("edt_status")->text(), QString("未处理"));
    QCOMPARE(f.shownDays(), qMakePair(kIsDate, kReceDate));
    QVERIFY(!f.w->workPanel()->isEnabled());
    // The panel is enabled only for the screenshot, then put back as the saved state requires.
    f.w->workPanel()->setEnabled(true);
    test::saveShot(f.w.get(), "consignment-entry");
    f.w->workPanel()->setEnabled(false);
}

void TestConsignmentEntry::addThenCancelLeavesNothing() {
    Fixture f;
    f.click("New_ToolButton");
    f.fillHeader();
    f.addLine("方便面", "4", "10", "0.2", "240");
    f.addLine("茶叶", "2", "1.2", "0.01", "360");
    QCOMPARE(f.c<QTableView>("grdO_Trans_detail")->model()->rowCount(), 2);
    // With two lines in the grid, O_Trans_detail still holds none.
    QCOMPARE(f.t.count("O_Trans_detail"), 0); // the lines live in the window until 确定
    f.click("Cancel_ToolButton");
    QVERIFY(!f.w->isEditState());
    QVERIFY(!f.t.db().inTransaction());
    QCOMPARE(f.t.count("O_Trans_order"), 0);
    QCOMPARE(f.t.count("O_Trans_detail"), 0);
    // After 取消, the counters read 1, just as before 增加, and the next 增加 offers NO.1 again.
    QCOMPARE(f.counter("O_Trans_order"), 1);
    QCOMPARE(f.counter("O_Trans_detail"), 1);
    f.click("New_ToolButton");
    QCOMPARE(f.c("edtOtrans_NO")->text(), QString("NO.1")); // the same number again
}

void TestConsignmentEntry::cancelledNoteLeavesCountersUnchanged() {
    // 取消 drops the note typed so far: the counters stand where they stood, mid-run as well
    Fixture f;
    // The counters are set to values that differ from each other and from 1, so that an untouched
    // counter and a reset counter can be told apart.
    QVERIFY(bhzt::set(f.t.db(), "O_Trans_order", 41));
    QVERIFY(bhzt::set(f.t.db(), "O_Trans_detail", 307));
    QTest::mouseClick(f.w->toolButton("New_ToolButton"), Qt::LeftButton);
    QVERIFY(f.w->isAdding());
    QCOMPARE(f.c("edtOtrans_NO")->text(), QString("NO.41"));
    test::typeText(f.c("edt_Send_name"), "京华电子");
    test::typeText(f.c("edt_Send_tel"), "010-64881234");
    // typeText sends real key events, so every field's input handling runs just as it would for a
    // clerk.
    for (const auto& [goods, amount] : {std::pair{"方便面", "4"}, std::pair{"茶叶", "2"}}) {
        test::typeText(f.c("edt_T_goods_name"), goods);
        test::typeText(f.c<QComboBox>("cbx_T_unit")->lineEdit(), "箱");
        test::typeText(f.c<QComboBox>("cbx_T_character")->lineEdit(), "普通货物");
        test::typeText(f.c("edt_T_amount"), amount);
        QTest::mouseClick(f.c<QPushButton>("btnSaveLine"), Qt::LeftButton);
    }
    QCOMPARE(f.w->goodsLineCount(), 2);
    QVERIFY(f.ui.prompts().prompts.isEmpty());
    QTest::mouseClick(f.w->toolButton("Cancel_ToolButton"), Qt::LeftButton);
    QVERIFY(!f.w->isEditState());
    QCOMPARE(f.counter("O_Trans_order"), 41);
    QCOMPARE(f.counter("O_Trans_detail"), 307);
    QCOMPARE(f.t.count("O_Trans_order"), 0);
    QCOMPARE(f.t.count("O_Trans_detail"), 0);
    QVERIFY(!f.t.db().inTransaction());
    // the next note is offered the same number
    QTest::mouseClick(f.w->toolButton("New_ToolButton"), Qt::LeftButton);
    QCOMPARE(f.c("edtOtrans_NO")->text(), QString("NO.41"));
    QCOMPARE(f.w->goodsLineCount(), 0);
}

void TestConsignmentEntry::noteChecksInOrder() {
    Fixture f;
    f.click("New_ToolButton");
    // Clearing the three combos makes their "not filled" messages reachable in the order below.
    f.c<QComboBox>("cbxRece_addr")->setCurrentIndex(-1);
    f.c<QComboBox>("cbx_Step")->setCurrentIndex(-1);
    f.c<QComboBox>("cbx_Paytype")->setCurrentIndex(-1);
    // each 确定 names the next empty field; filling it moves on to the next message
    const QList<QPair<QString, std::function<void()>>> steps = {
        {"没有填写发货人!", [&] { f.c("edt_Send_name")->setText("张三"); }},
        {"没有填写发货人电话!", [&] { f.c("edt_Send_tel")->setText("010-1"); }},
        {"没有填写收货地!", [&] { f.c<QComboBox>("cbxRece_addr")->setCurrentText("广州"); }},
        {"没有填写收货人!", [&] { f.c("edtRece_name")->setText("李四"); }},
        {"没有填写收货人电话!", [&] { f.c("edt_Rece_tel")->setText("020-1"); }},
        {"没有填写托运单等级!", [&] { f.c<QComboBox>("cbx_Step")->setCurrentText("紧急"); }},
        {"没有填写付款方式!", [&] { f.c<QComboBox>("cbx_Paytype")->setCurrentText("预付"); }},
        {"没有填写收货详址!", [&] { f.c("edt_Rece_unit")->setText("广州市天河路"); }},
        {"没有填写总件数!", [&] { f.addLine("瓷砖", "3", "84", "0.12", "240"); }},
        {"没有填写总运输费用!", [&] { f.c("edt_Tatl_fund")->setText("90"); }},
        {"没有填写预收费用!", [&] { f.c("edt_Befor_fund")->setText("90"); }},
        {"没有填写未付运费!", [&] { f.c("edt_Result_fund")->setText("0"); }},
    };
    // The prompts are cleared before each save, so texts() holds only that save's message. The
    // note must still be in adding mode after every refusal.
    for (const auto& [message, fix] : steps) {
        f.ui.prompts().prompts.clear();
        f.click("Save_ToolButton");
        QCOMPARE(f.ui.prompts().texts(), QStringList({message}));
        QVERIFY(f.w->isAdding());
        fix();
    }
    f.ui.prompts().prompts.clear();
    f.click("Save_ToolButton");
    QVERIFY(f.ui.prompts().prompts.isEmpty());
    // Once every field is filled, the save gives no message and stores exactly one note.
    QCOMPARE(f.t.count("O_Trans_order"), 1);
}

void TestConsignmentEntry::lineChecks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("message");
    // A name of spaces only counts as empty.
    QTest::newRow("no name") << "  "
                             << "箱"
                             << "普通货物"
                             << "1"
                             << "没有填写货品信息!";
    QTest::newRow("no unit") << "茶叶"
                             << ""
                             << "普通货物"
                             << "1"
                             << "没有填写货品单位!";
    QTest::newRow("no property") << "茶叶"
                                 << "箱"
                                 << ""
                                 << "1"
                                 << "没有填写货品属性!";
    // A count of one space and a count of "0" both get the empty-count message.
    QTest::newRow("no count") << "茶叶"
                              << "箱"
                              << "普通货物"
                              << " "
                              << "没有填写货品数量!";
    QTest::newRow("count 0") << "茶叶"
                             << "箱"
                             << "普通货物"
                             << "0"
                             << "没有填写货品数量!";
}

void TestConsignmentEntry::lineChecks() {
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(QString, character);
    QFETCH(QString, amount);
    QFETCH(QString, message);
    Fixture f;
    f.click("New_ToolButton");
    f.c("edt_T_goods_name")->setText(name);
    f.c<QComboBox>("cbx_T_unit")->setEditText(unit);
    f.c<QComboBox>("cbx_T_character")->setEditText(character);
    f.c("edt_T_amount")->setText(amount);
    f.c<QPushButton>("btnSaveLine")->click();
    QCOMPARE(f.ui.prompts().texts(), QStringList({message}));
    QCOMPARE(f.t.count("O_Trans_detail"), 0);
    // A refused line takes no line number, so the counter stays at 1.
    QCOMPARE(f.counter("O_Trans_detail"), 1);
}

void TestConsignmentEntry::goodsLookupScalesLine() {
    Fixture f;
    f.click("New_ToolButton");
    // The driver takes the place of the lookup dialog's own loop. It selects the row whose column
    // 1 reads 方便面 and confirms, as a clerk would.
    TQVRFINDEDIT::setDialogDriver([](Tfrm_find& d) {
        QCOMPARE(d.windowTitle(), QString("货品信息查询"));
        auto* grid = d.findChild<QTableView*>("dbg_Main");
        QCOMPARE(grid->model()->headerData(7, Qt::Horizontal).toString(), QString("保质期"));
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 1).data().toString() == "方便面")
                grid->setCurrentIndex(grid->model()->index(r, 0));
        d.confirm();
    });
    auto* name = f.c("edt_T_goods_name");
    name->setFocus();
    // Enter in an empty goods-name field opens the lookup. The chosen goods record fills the unit,
    // the property, a shelf life of 180 days and a per-piece weight of 2.5.
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(f.w->chosenFromLookup());
    QCOMPARE(name->text(), QString("方便面"));
    QCOMPARE(f.c<QComboBox>("cbx_T_unit")->currentText(), QString("箱"));
    QCOMPARE(f.c<QComboBox>("cbx_T_character")->currentText(), QString("普通货物"));
    QCOMPARE(f.c<QSpinBox>("spnStorday")->value(), 180);
    QCOMPARE(f.c("edt_T_weight")->text(), QString("2.5"));
    // the focus is where the hands go next: the count
    auto* amount = f.c("edt_T_amount");
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(amount));
    // half a piece, pasted: told once, and nothing is worked out from it
    QApplication::clipboard()->setText("1.5");
    QTest::keyClick(amount, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(amount, Qt::Key_Return);
    // A pasted 1.5 is refused once. The weight keeps its per-piece 2.5 and the focus stays in the
    // count field.
    QCOMPARE(f.ui.prompts().texts(), QStringList{"输入的数字小数位超长!"});
    QCOMPARE(f.c("edt_T_weight")->text(), QString("2.5"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(amount));
    amount->clear();
    QTest::keyClicks(amount, "4");
    QCOMPARE(amount->text(), QString("4"));
    QTest::keyClick(amount, Qt::Key_Return);
    // A count of 4 scales the line from the goods record: weight 4 × 2.5 = 10, with volume 0.2 and
    // insured value 240.
    QCOMPARE(f.c("edt_T_weight")->text(), QString("10"));
    QCOMPARE(f.c("edt_Volume")->text(), QString("0.2"));
    QCOMPARE(f.c("edt_Bjje")->text(), QString("240"));
    // text in the field: Enter does not look up
    name->setText("茶");
    bool shown = false;
    TQVRFINDEDIT::setDialogDriver([&shown](Tfrm_find& d) {
        shown = true;
        d.cancel();
    });
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(!shown);
}

void TestConsignmentEntry::prepaidRule_data() {
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("prepaid");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("unpaid");
    // Unpaid freight is total minus prepaid, for example 200 − 150 = 50. A prepaid amount above
    // the total is refused, and the unpaid field then reads 0.
    QTest::newRow("more than the total") << "200"
                                         << "300"
                                         << "预付款大于计金额"
                                         << "0"; // empty became 0
    QTest::newRow("part prepaid") << "200"
                                  << "150"
                                  << ""
                                  << "50";
    QTest::newRow("all prepaid") << "200"
                                 << "200"
                                 << ""
                                 << "0";
    // An empty prepaid amount counts as 0, giving 200 unpaid. With no total at all, the unpaid
    // field reads 0 rather than going negative.
    QTest::newRow("empty prepaid counts as 0") << "200"
                                               << ""
                                               << ""
                                               << "200";
    QTest::newRow("no total") << ""
                              << "80"
                              << ""
                              << "0";
    QTest::newRow("not a number") << "200"
                                  << "1,5"
                                  << "输入的数字有非法字符!"
                                  << "0";
}

void TestConsignmentEntry::prepaidRule() {
    QFETCH(QString, total);
    QFETCH(QString, prepaid);
    QFETCH(QString, message);
    QFETCH(QString, unpaid);
    Fixture f;
    f.click("New_ToolButton");
    f.c("edt_Tatl_fund")->setText(total);
    auto* before = f.c("edt_Befor_fund");
    before->setText(prepaid);
    // Focus moves with the Tab reason into 预收运费 and then out of it, which triggers the leave check
    // that a plain setText does not.
    before->setFocus(Qt::TabFocusReason);
    f.c("edt_Result_fund")->setFocus(Qt::TabFocusReason); // leave 预收运费
    QCOMPARE(f.ui.prompts().texts(), message.isEmpty() ? QStringList() : QStringList({message}));
    QCOMPARE(f.c("edt_Result_fund")->text(), unpaid);
    if (!message.isEmpty()) {
        // After a refusal, the focus is handed back to the prepaid field, possibly later in the
        // event loop, hence QTRY.
        QTRY_COMPARE(QApplication::focusWidget(), before);
        // put right and left again: the unpaid freight follows
        before->selectAll();
        QTest::keyClicks(before, "40");
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_VERIFY(QApplication::focusWidget() != before);
        // Retyping 40 and tabbing out gives 200 − 40 = 160.
        QCOMPARE(f.c("edt_Result_fund")->text(), QString("160"));
    }
}

void TestConsignmentEntry::editAndDeleteOnlyUnderTheirStatus_data() {
    QTest::addColumn<QString>("st");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("remove");
    // Each row gives a status and whether 修改 and 删除 may start under it. 已处理 allows neither; 已到达
    // and 已完成 allow 修改 only.
    QTest::newRow("未处理") << "未处理" << true << true;
    QTest::newRow("已处理") << "已处理" << false << false;
    QTest::newRow("已到达") << "已到达" << true << false;
    QTest::newRow("已完成") << "已完成" << true << false;
}

void TestConsignmentEntry::editAndDeleteOnlyUnderTheirStatus() {
    QFETCH(QString, st);
    QFETCH(bool, edit);
    QFETCH(bool, remove);
    Fixture f;
    f.note(7, "上海", st);
    // The status filter is set to the note's status so that the note is listed and current.
    f.c<QComboBox>("cbxStaTus")->setCurrentText(st);
    QCOMPARE(f.listed(), QStringList({"NO.7/上海"}));
    QTest::mouseClick(f.w->toolButton("Edit_ToolButton"), Qt::LeftButton);
    QCOMPARE(f.w->isEditing(), edit);
    QCOMPARE(f.w->workPanel()->isEnabled(), edit);
    // Starting an edit opens no transaction either.
    QVERIFY(!f.t.db().inTransaction());
    QTest::mouseClick(f.w->toolButton("Cancel_ToolButton"), Qt::LeftButton);
    QVERIFY(!f.w->isEditState());
    QTest::mouseClick(f.w->toolButton("Delete_ToolButton"), Qt::LeftButton);
    QCOMPARE(f.w->isDeleting(), remove);
    QTest::mouseClick(f.w->toolButton("Cancel_ToolButton"), Qt::LeftButton);
    QVERIFY(!f.w->isEditState());
    // Each attempt is cancelled, so the note and its status must come through unchanged.
    QCOMPARE(f.t.count("O_Trans_order"), 1);
    QCOMPARE(f.t.db().scalar("SELECT status FROM O_Trans_order WHERE Otrans_id = 7").toString(),
             st);
}

void TestConsignmentEntry::deleteRemovesNoteAndLines() {
    Fixture f;
    f.note(7, "上海", status::Unprocessed);
    f.t.db().exec("INSERT INTO O_Trans_detail (Otrans_id, ID, T_goods_name) VALUES (7, 1, '茶叶')");
    f.note(8, "广州", status::Unprocessed);
    QCOMPARE(f.listed().size(), 2);
    auto* list = f.c<QTableView>("grdO_Trans_order");
    // The row for NO.7 is found by its number in column 1. clicked is emitted by hand because
    // setCurrentIndex alone does not emit it.
    for (int r = 0; r < 2; ++r)
        if (list->model()->index(r, 1).data().toString() == "NO.7") {
            list->setCurrentIndex(list->model()->index(r, 1));
            emit list->clicked(list->currentIndex());
        }
    QCOMPARE(f.w->currentNoteId(), 7);
    f.click("Delete_ToolButton");
    // During a delete, both panels are locked until 确定 or 取消.
    QVERIFY(!f.w->workPanel()->isEnabled());
    QVERIFY(!f.w->listPanel()->isEnabled());
    // 确定 carries out the delete, removing the note and its goods lines and leaving note 8 listed.
    f.click("Save_ToolButton");
    QCOMPARE(f.t.count("O_Trans_order", "Otrans_id = 7"), 0);
    QCOMPARE(f.t.count("O_Trans_detail", "Otrans_id = 7"), 0);
    QCOMPARE(f.listed(), QStringList({"NO.8/广州"}));
}

void TestConsignmentEntry::editingReturnsNoteToUnprocessed() {
    Fixture f;
    f.note(7, "上海", status::Arrived);
    f.t.db().exec("INSERT INTO O_Trans_detail (Otrans_id, ID, T_goods_name, T_amount) VALUES (7, "
                  "1, '茶叶', 1)");
    // The note is 已到达, so the filter must match for it to be listed.
    f.c<QComboBox>("cbxStaTus")->setCurrentText("已到达");
    // the stored note's two dates, each in its own picker
    QCOMPARE(f.shownDays(), qMakePair(QDate::currentDate(), QDate::currentDate().addDays(4)));
    f.click("Edit_ToolButton");
    f.fillHeader();
    f.c("edt_Total_amount")->setText("1");
    f.c("edt_Send_name")->setText("改过的发货人");
    f.click("Save_ToolButton");
    QVERIFY(f.ui.prompts().prompts.isEmpty());
    // A saved edit puts the note back to 未处理 and stores the dates typed in fillHeader.
    QCOMPARE(f.t.db().scalar("SELECT status FROM O_Trans_order WHERE Otrans_id = 7").toString(),
             QString("未处理"));
    QCOMPARE(f.t.db().scalar("SELECT Send_name FROM O_Trans_order WHERE Otrans_id = 7").toString(),
             QString("改过的发货人"));
    QCOMPARE(f.storedDay(7, "Is_date"), kIsDate);
    QCOMPARE(f.storedDay(7, "Rece_date"), kReceDate);
    QVERIFY(!f.t.db().inTransaction());
}

void TestConsignmentEntry::modifyLineProportionally() {
    Fixture f;
    f.click("New_ToolButton");
    f.fillHeader();
    // The line starts at 4 pieces, 112 weight and 0.16 volume, which is 28 and 0.04 per piece.
    f.addLine("瓷砖", "4", "112", "0.16", "320");
    auto* lines = f.c<QTableView>("grdO_Trans_detail");
    lines->setCurrentIndex(lines->model()->index(0, 0));
    emit lines->clicked(lines->currentIndex());
    // Selecting a line swaps the save button for the modify button.
    QVERIFY(!f.c<QPushButton>("btnSaveLine")->isEnabled());
    QVERIFY(f.c<QPushButton>("btnModifyLine")->isEnabled());
    QCOMPARE(f.c("edt_T_weight")->text(), QString("112"));
    // With the count changed to 2 and weight and volume cleared, 修改 recomputes them per piece: 28
    // × 2 = 56 and 0.04 × 2 = 0.08. The insured value, typed by hand, stays at 320.
    f.c("edt_T_amount")->setText("2");
    f.c("edt_T_weight")->clear();
    f.c("edt_Volume")->clear();
    f.c<QPushButton>("btnModifyLine")->click();
    QCOMPARE(f.w->goodsLineCount(), 1);
    f.click("Save_ToolButton");
    QVERIFY2(f.ui.prompts().prompts.isEmpty(), qPrintable(f.ui.prompts().lastText()));
    QSqlQuery q = f.t.db().select("SELECT T_amount, T_weight, Volume, Bjje FROM O_Trans_detail");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 2);
    QCOMPARE(q.value(1).toDouble(), 56.0); // halved with the count
    QCOMPARE(q.value(2).toDouble(), 0.08);
    QCOMPARE(q.value(3).toDouble(), 320.0); // typed, kept
    QVERIFY(!q.next());
    // Replacing a line keeps its number, so the line counter stays at 2 after one line.
    QCOMPARE(f.counter("O_Trans_detail"), 2); // not raised by a replacement
    QCOMPARE(f.c("edt_freight")->text(), QString("56"));
}

void TestConsignmentEntry::placeFilterIsEquality() {
    Fixture f;
    f.note(1, "北京", status::Unprocessed);
    f.note(2, "上海", status::Unprocessed);
    f.note(3, "广州", status::Unprocessed);
    f.note(4, "北京", status::Unprocessed);
    f.c<QComboBox>("cbxFRece_addr")->setCurrentText("北京");
    // Only exact place matches are listed, with NO.4 before NO.1.
    QCOMPARE(f.listed(), QStringList({"NO.4/北京", "NO.1/北京"}));
    f.c<QComboBox>("cbxFRece_addr")->setCurrentText("全部");
    QCOMPARE(f.listed().size(), 4);
}

void TestConsignmentEntry::dateFilterLaterThanEveryNote() {
    Fixture f;
    // The note is three days old: a filter from five days back lists it, and a filter from
    // tomorrow lists nothing.
    f.note(1, "上海", status::Unprocessed, 3);
    f.c<QDateEdit>("dtpFIs_date")->setDate(QDate::currentDate().addDays(-5));
    QCOMPARE(f.listed().size(), 1);
    // The listed note's details fill the form.
    QCOMPARE(f.c("edt_Send_name")->text(), QString("发货人"));
    f.c<QDateEdit>("dtpFIs_date")->setDate(QDate::currentDate().addDays(1));
    QVERIFY(f.listed().isEmpty());
    // An empty list clears the form, including the payment combo's selection, which drops to −1.
    QVERIFY(f.c("edt_Send_name")->text().isEmpty());
    QVERIFY(f.c("edtOtrans_NO")->text().isEmpty());
    QCOMPARE(f.c<QComboBox>("cbx_Paytype")->currentIndex(), -1);
}

void TestConsignmentEntry::quoteInSenderNameStoredAsTyped() {
    Fixture f;
    f.click("New_ToolButton");
    f.fillHeader();
    // Names with apostrophes are stored and shown exactly as typed, in the note and in its goods
    // line.
    f.c("edt_Send_name")->setText("O'Neil's 贸易");
    f.addLine("Mike's 茶", "1", "1", "0", "0");
    f.click("Save_ToolButton");
    QVERIFY(f.ui.prompts().prompts.isEmpty());
    QCOMPARE(f.t.db().scalar("SELECT Send_name FROM O_Trans_order").toString(),
             QString("O'Neil's 贸易"));
    QCOMPARE(f.t.db().scalar("SELECT T_goods_name FROM O_Trans_detail").toString(),
             QString("Mike's 茶"));
    QCOMPARE(f.c("edt_Send_name")->text(), QString("O'Neil's 贸易"));
}

void TestConsignmentEntry::closingWhileAddingRollsBack() {
    Fixture f;
    f.click("New_ToolButton");
    f.fillHeader();
    f.addLine("方便面", "4", "10", "0.2", "240");
    // The harness answers yes to 是否退出？, so close() goes ahead. The unsaved line never reaches the
    // table, and the line counter stays at 1.
    f.ui.prompts().answers = {true};
    QVERIFY(f.w->close());
    QCOMPARE(f.ui.prompts().texts(), QStringList({"是否退出？"}));
    QVERIFY(!f.t.db().inTransaction());
    QCOMPARE(f.t.count("O_Trans_detail"), 0);
    QCOMPARE(f.counter("O_Trans_detail"), 1);
}

void TestConsignmentEntry::printsTheListedNote() {
    Fixture f;
    // With nothing listed, 打印 produces no file.
    f.click("Print_ToolButton"); // empty list: nothing printed
    QVERIFY(f.ui.prompts().printedFiles.isEmpty());
    f.click("New_ToolButton");
    f.fillHeader();
    f.addLine("方便面", "4", "10", "0.2", "240");
    f.click("Save_ToolButton");
    f.click("Print_ToolButton");
    QCOMPARE(f.ui.prompts().printedFiles.size(), 1);
    QFile pdf(f.ui.prompts().printedFiles.first());
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // The recorded file is checked only by its "%PDF" header.
    QVERIFY(pdf.read(4) == "%PDF");
}

// No Fixture is used here, so no demo data is seeded and no station is current when the window is
// shown.
void TestConsignmentEntry::noCurrentStation() {
    UiHarness ui;
    TestDatabase t(false);
    TFBSM_SHXX w(t.db(), t.session(), t.settings());
    w.show();
    // the message says where to set the station, and 增加 says why it cannot start
    QCOMPARE(ui.prompts().prompts.size(), 1);
    QVERIFY(ui.prompts().lastText().startsWith("没有设置当前站点\n"));
    QVERIFY(ui.prompts().lastText().contains("服务站维护"));
    QCOMPARE(w.findChild<QTableView*>("grdO_Trans_order")->model()->rowCount(), 0);
    QTest::mouseClick(w.toolButton("New_ToolButton"), Qt::LeftButton);
    QVERIFY(!w.isEditState());
    QVERIFY(ui.prompts().lastText().startsWith("没有设置当前站点，不能增加托运单。"));
    // a station made current meanwhile is taken up at the next 增加, without reopening
    QVERIFY(t.db().exec("INSERT INTO stage (Stage_id, stage_name, Area_id, is_now) VALUES (1, "
                        "'北京站', '北京', '是')"));
    QTest::mouseClick(w.toolButton("New_ToolButton"), Qt::LeftButton);
    QVERIFY(w.isAdding());
}

// A receiving date one day before the handling date is refused as soon as it is set. A later valid
// date adds no second message.
void TestConsignmentEntry::receivingDateBeforeHandlingDate() {
    Fixture f;
    f.click("New_ToolButton");
    f.c<QDateTimeEdit>("dtp_date")->setDate(QDate(2026, 6, 10));
    f.c<QDateTimeEdit>("dtpRece_date")->setDate(QDate(2026, 6, 9));
    QCOMPARE(f.ui.prompts().texts(), QStringList({"预计收货时间小能大于办理时间!"}));
    f.c<QDateTimeEdit>("dtpRece_date")->setDate(QDate(2026, 6, 12));
    QCOMPARE(f.ui.prompts().prompts.size(), 1);
}

void TestConsignmentEntry::amountsCheckedAgainOnSave_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    const QString illegal = "输入的数字有非法字符!";
    // Each row puts bad text into one field after an otherwise valid note. Letters, an exponent, a
    // sign, NaN, a second point or letters in a telephone number give the illegal-character
    // message; seven integer digits or three decimals get their own messages.
    QTest::newRow("letters for zeros") << "edt_Tatl_fund"
                                       << "2OO" << illegal;
    QTest::newRow("exponent") << "edt_Tatl_fund"
                              << "1e30" << illegal;
    QTest::newRow("negative") << "edt_Befor_fund"
                              << "-50" << illegal;
    QTest::newRow("not a number") << "edt_Tatl_fund"
                                  << "NaN" << illegal;
    QTest::newRow("two points") << "edt_ZBj"
                                << "1.2." << illegal;
    QTest::newRow("too many digits") << "edt_Tatl_fund"
                                     << "1234567"
                                     << "输入的数字整数位超长!";
    QTest::newRow("too many decimals") << "edt_ZBjje"
                                       << "1.234"
                                       << "输入的数字小数位超长!";
    QTest::newRow("telephone") << "edt_Rece_tel"
                               << "021x" << illegal;
}

void TestConsignmentEntry::amountsCheckedAgainOnSave() {
    // toolbar buttons take no focus, so a field typed into and never left reaches 确定
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    Fixture f;
    f.click("New_ToolButton");
    f.fillHeader();
    f.addLine("方便面", "4", "10", "0.2", "240");
    QLineEdit* e = f.c(qPrintable(field));
    e->clear();
    e->setFocus();
    test::typeText(e, typed);
    f.ui.prompts().prompts.clear();
    // The field still has the focus when 确定 is pressed, so the save itself must check it. The note
    // stays unsaved, the window stays in adding mode, and the focus goes back to the field.
    QTest::mouseClick(f.w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QCOMPARE(f.ui.prompts().lastText(), message);
    QVERIFY(f.w->isAdding());
    QCOMPARE(f.t.count("O_Trans_order"), 0);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(e));

    // a count in a goods line is checked the same way when the line is saved
    f.ui.prompts().prompts.clear();
    f.c("edt_T_goods_name")->setText("茶叶");
    f.c<QComboBox>("cbx_T_unit")->setEditText("箱");
    f.c<QComboBox>("cbx_T_character")->setEditText("普通货物");
    f.c("edt_T_amount")->setFocus();
    // "1e20" as a line count is refused the same way, and the note keeps its single line.
    test::typeText(f.c("edt_T_amount"), "1e20");
    QTest::mouseClick(f.c<QPushButton>("btnSaveLine"), Qt::LeftButton);
    QCOMPARE(f.ui.prompts().lastText(), QString("输入的数字有非法字符!"));
    QCOMPARE(f.w->goodsLineCount(), 1);

    // 取消 with a bad amount still in a field cancels at the first click, without a word
    f.c("edt_T_amount")->clear();
    e->setFocus();
    QCoreApplication::processEvents();
    f.ui.prompts().prompts.clear();
    // 取消 with a bad value still in the focused field cancels on the first click and gives no
    // message.
    QTest::mouseClick(f.w->toolButton("Cancel_ToolButton"), Qt::LeftButton);
    QVERIFY(!f.w->isEditState());
    QVERIFY(f.ui.prompts().prompts.isEmpty());
}

void TestConsignmentEntry::modifyEndsWithTheNote() {
    // a line clicked in one note must not be 修改-able into the next one
    Fixture f;
    QTest::mouseClick(f.w->toolButton("New_ToolButton"), Qt::LeftButton);
    f.fillHeader();
    f.addLine("方便面", "4", "10", "0.2", "240");
    auto* lines = f.c<QTableView>("grdO_Trans_detail");
    // The line is selected by a real click in the grid, which enables 修改.
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {},
                      lines->visualRect(lines->model()->index(0, 0)).center());
    QVERIFY(f.c<QPushButton>("btnModifyLine")->isEnabled());
    QTest::mouseClick(f.w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QVERIFY(f.ui.prompts().prompts.isEmpty());
    // Saving the note disables 修改, and the next note opens with 保存 enabled and 修改 disabled.
    QVERIFY(!f.c<QPushButton>("btnModifyLine")->isEnabled());
    QTest::mouseClick(f.w->toolButton("New_ToolButton"), Qt::LeftButton);
    QVERIFY(!f.c<QPushButton>("btnModifyLine")->isEnabled());
    QVERIFY(f.c<QPushButton>("btnSaveLine")->isEnabled());
    f.fillHeader();
    f.addLine("茶叶", "2", "1.2", "0.01", "360");
    QTest::mouseClick(f.w->toolButton("Save_ToolButton"), Qt::LeftButton);
    // The first note's line stays under id 1 and the second note gets its own line under id 2.
    QCOMPARE(f.t.count("O_Trans_detail", "Otrans_id = 1 AND T_goods_name = '方便面'"), 1);
    QCOMPARE(f.t.count("O_Trans_detail", "Otrans_id = 2 AND T_goods_name = '茶叶'"), 1);
    QCOMPARE(f.t.count("O_Trans_detail"), 2);
}

void TestConsignmentEntry::focusWhereTheHandsAre() {
    Fixture f;
    QTest::mouseClick(f.w->toolButton("New_ToolButton"), Qt::LeftButton);
    f.fillHeader();
    // a click from 收货详址 into 总计运费 stays there; Tab from 收货详址 goes on to 保价金额,
    // the next field shown
    auto* unit = f.c("edt_Rece_unit");
    auto* total = f.c("edt_Tatl_fund");
    unit->setFocus();
    // A mouse click into 总计运费 keeps the focus there, with no redirect from the leave handling of
    // 收货详址.
    QTest::mouseClick(total, Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(total));
    unit->setFocus();
    // Tab from 收货详址 goes on to edt_ZBjje.
    QTest::keyClick(unit, Qt::Key_Tab);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.c("edt_ZBjje")));
    // after a goods line is saved: the goods name, for the next line
    f.addLine("方便面", "4", "10", "0.2", "240");
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.c("edt_T_goods_name")));
    // after 确定: the list
    QTest::mouseClick(f.w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QVERIFY(f.ui.prompts().prompts.isEmpty());
    QCOMPARE(QApplication::focusWidget(),
             static_cast<QWidget*>(f.c<QTableView>("grdO_Trans_order")));
}

// 代收货款 typed into the note: its fee offered by the rate when the field is left, a third
// decimal refused with the focus on it, and the amount stored to the fen with the note.
void TestConsignmentEntry::moneyToCollectWithTheNote() {
    Fixture f;
    // The fee rate is read from the settings as a fraction: 0.015 gives 1.5%.
    f.t.settings().setValue("COD/FeeRate", "0.015");
    f.click("New_ToolButton");
    f.fillHeader();
    f.addLine("方便面", "4", "10", "0.2", "240");
    auto* cod = f.c("edt_Cod");
    cod->setFocus();
    QTest::keyClicks(cod, "1200");
    QTest::keyClick(cod, Qt::Key_Tab);
    // The fee is offered when the field is left: 1200 × 0.015 = 18.00.
    QCOMPARE(f.c("edt_CodFee")->text(), QString("18.00")); // 1.5% of it, above the 2 yuan least
    cod->setFocus();
    // The typed text is appended, giving "1200.005" with three decimals, which the save refuses
    // with the focus put back in the field.
    QTest::keyClicks(cod, ".005");
    f.click("Save_ToolButton");
    QTRY_VERIFY2(f.ui.prompts().lastText().contains("两位小数"),
                 qPrintable(f.ui.prompts().lastText()));
    QTRY_VERIFY(cod->hasFocus());
    QVERIFY(f.w->isAdding());
    cod->selectAll();
    QTest::keyClicks(cod, "1200.50");
    f.click("Save_ToolButton");
    QTRY_VERIFY(!f.w->isEditState());
    // Amounts are stored in fen: 1200.50 becomes 120050 and 18.00 becomes 1800, with the state
    // due.
    const std::optional<money::Cod> stored = money::codOf(f.t.db(), 1);
    QVERIFY(stored);
    QCOMPARE(stored->amountFen, qint64(120050));
    QCOMPARE(stored->feeFen, qint64(1800));
    QCOMPARE(stored->state, money::codState::Due);
    // shown again with the note
    QCOMPARE(f.c("edt_Cod")->text(), QString("1200.50"));
    QCOMPARE(f.c("edt_CodFee")->text(), QString("18.00"));
}

// QTEST_MAIN creates the application and runs every private slot in turn. The moc include that
// follows is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestConsignmentEntry)
#include "tst_consignment_entry.moc"

void TestConsignmentEntry::pastedCountsAreWholeNumbers_data() {
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("message");
    // Zero in any spelling ("00", "0.0", " 0") reads as no count, while a fraction gets the
    // decimal message.
    QTest::newRow("half a piece") << "1.5"
                                  << "输入的数字小数位超长!";
    QTest::newRow("two zeros") << "00"
                               << "没有填写货品数量!";
    QTest::newRow("zero point zero") << "0.0"
                                     << "没有填写货品数量!";
    QTest::newRow("a spaced zero") << " 0"
                                   << "没有填写货品数量!";
}

void TestConsignmentEntry::pastedCountsAreWholeNumbers() {
    QFETCH(QString, count);
    QFETCH(QString, message);
    Fixture f;
    f.click("New_ToolButton");
    f.fillHeader();
    auto* amount = f.c("edt_T_amount");
    // Each paste clicks into the field, selects all with Ctrl+A and pastes with Ctrl+V, so the
    // pasted text replaces whatever was there and takes the same path as a clerk's paste.
    const auto paste = [&](const QString& text) {
        QApplication::clipboard()->setText(text);
        QTest::mouseClick(amount, Qt::LeftButton);
        QTest::keyClick(amount, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(amount, Qt::Key_V, Qt::ControlModifier);
    };
    // a new line with the count pasted in: refused with the field's message
    f.c("edt_T_goods_name")->setText("茶叶");
    f.c<QComboBox>("cbx_T_unit")->setEditText("箱");
    f.c<QComboBox>("cbx_T_character")->setEditText("普通货物");
    paste(count);
    QTest::mouseClick(f.c<QPushButton>("btnSaveLine"), Qt::LeftButton);
    QVERIFY2(f.ui.prompts().texts().contains(message),
             qPrintable(f.ui.prompts().texts().join(" | ")));
    // The refused new line is not added.
    QCOMPARE(f.w->goodsLineCount(), 0);

    // 修改 of a stored line the same way: the line keeps its count
    f.ui.prompts().prompts.clear();
    // A valid count of 4 is pasted into the same panel, and the line is saved.
    paste("4");
    QTest::mouseClick(f.c<QPushButton>("btnSaveLine"), Qt::LeftButton);
    QCOMPARE(f.w->goodsLineCount(), 1);
    auto* lines = f.c<QTableView>("grdO_Trans_detail");
    // Clicking the line's column 1 selects it for 修改.
    QTest::mouseClick(lines->viewport(), Qt::LeftButton, {},
                      lines->visualRect(lines->model()->index(0, 1)).center());
    QTRY_VERIFY(f.c<QPushButton>("btnModifyLine")->isEnabled());
    paste(count);
    QTest::mouseClick(f.c<QPushButton>("btnModifyLine"), Qt::LeftButton);
    QVERIFY2(f.ui.prompts().texts().contains(message),
             qPrintable(f.ui.prompts().texts().join(" | ")));
    // After the refused 修改, the line held in the window's draft still has its count of "4".
    QCOMPARE(f.w->draft().lines().first().line.amount, QString("4"));
}
