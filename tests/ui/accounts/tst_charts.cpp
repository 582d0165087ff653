#include <QAbstractBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QLineSeries>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include "core/db/database.h"
#include "support/dashboard_fixture.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/accounts/account_windows.h"
#include "ui/accounts/statistics_windows.h"
#include "ui/common/chart_panel.h"

using namespace freight;
using freight::test::DashboardFixture;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

const QDate kToday = QDate::currentDate();

struct Fixture {
    Fixture() {
        DashboardFixture::fill(t.db(), kToday);
        test::copyProgramAssets(t.programDir());
        ui.prompts().printDir = ui.filesDir();
    }
    UiHarness ui;
    TestDatabase t;
};

// The bars and the line of a chart as it is drawn, in the order of its data.
QList<double> bars(ChartPanel* panel) {
    QList<double> values;
    for (QAbstractSeries* s : panel->chart()->series())
        if (auto* b = qobject_cast<QAbstractBarSeries*>(s))
            for (int i = 0; i < b->barSets().first()->count(); ++i)
                values << b->barSets().first()->at(i);
    if (panel->data().barsAcross)
        std::reverse(values.begin(), values.end());
    return values;
}

QList<double> line(ChartPanel* panel) {
    QList<double> values;
    for (QAbstractSeries* s : panel->chart()->series())
        if (auto* l = qobject_cast<QLineSeries*>(s))
            for (const QPointF& p : l->points())
                values << p.y();
    return values;
}

// A list of counts with some days filled in, the rest zero.
QList<double> days(int count, const QMap<int, double>& filled) {
    QList<double> v(count, 0);
    for (auto it = filled.cbegin(); it != filled.cend(); ++it)
        v[it.key()] = it.value();
    return v;
}

void choose(QComboBox* box, const QString& text) {
    box->showPopup();
    QAbstractItemView* view = box->view();
    QTRY_VERIFY(view->isVisible());
    const int row = box->findText(text);
    QVERIFY2(row >= 0, qPrintable(text));
    const QModelIndex i = view->model()->index(row, box->modelColumn());
    view->scrollTo(i);
    const QRect item = view->visualRect(i);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint(item.left() + 8, item.center().y()));
    QTRY_VERIFY(!view->isVisible());
}

// Types a date into a date field, part after part, as a clerk would.
void typeDate(QDateEdit* edit, const QDate& day) {
    edit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClicks(edit, day.toString("yyyy-MM-dd"));
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(edit->date(), day);
}

// The tooltip shown over a category of a chart.
QString hover(ChartPanel* panel, int category) {
    QToolTip::hideText();
    QTest::mouseMove(panel->view()->viewport(), panel->categoryCenter(category));
    if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }))
        return {};
    return QToolTip::text();
}

QString pdfText(const QString& path) {
    QProcess p;
    p.start("pdftotext", {"-layout", path, "-"});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

// The first page of a PDF as a picture (kept for a person to look at when asked).
QImage pdfPage(const QString& path, const QString& keepAs) {
    const QString stem = path + "-page";
    QProcess p;
    p.start("pdftoppm", {"-r", "80", "-png", "-f", "1", "-l", "1", "-singlefile", path, stem});
    p.waitForFinished(30000);
    const QImage page(stem + ".png");
    if (const QString keep = qEnvironmentVariable("FREIGHT_KEEP_OUTPUT"); !keep.isEmpty()) {
        QDir().mkpath(keep);
        page.save(QDir(keep).filePath(keepAs + ".png"));
    }
    return page;
}

// How much of a band of a picture is drawn on: the share of its pixels that are not white.
double inked(const QImage& image, double fromY, double toY) {
    int drawn = 0, all = 0;
    for (int y = int(image.height() * fromY); y < int(image.height() * toY); y += 2)
        for (int x = 0; x < image.width(); x += 2, ++all)
            if (qGray(image.pixel(x, y)) < 235)
                ++drawn;
    return all ? double(drawn) / all : 0;
}

} // namespace

class TestCharts : public QObject {
    Q_OBJECT
private slots:
    void noteStatisticsChartFollowsTheFilter();
    void billStatisticsChartByArrival();
    void statisticsChartPrintedAndExported();
    void accountChartsPerPlaceAndVehicle_data();
    void accountChartsPerPlaceAndVehicle();
    void chartsPrintInGrey();
};

// The chart of 托运单统计 counts the notes and their freight per day of the range, under the
// window's own filters, as the list beside it shows them.
void TestCharts::noteStatisticsChartFollowsTheFilter() {
    Fixture f;
    TF_TYDLB w(f.t.db(), f.t.session());
    w.resize(1400, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ChartPanel* chart = w.chartPanel();
    // the fortnight and today: 16 days; D-10 note 9, D-7 notes 6, 7 and 8, D-1 note 4, D notes 1, 2
    // and 5
    QCOMPARE(chart->data().categories.size(), 16);
    QCOMPARE(chart->data().categories.last(), kToday.toString("MM-dd"));
    QCOMPARE(bars(chart), days(16, {{5, 1}, {8, 3}, {14, 1}, {15, 3}}));
    QCOMPARE(line(chart), days(16, {{5, 90}, {8, 180.55}, {14, 30}, {15, 700.35}}));
    // one station's notes
    choose(w.findChild<QComboBox*>("cbxFSend_addr"), "北京");
    QCOMPARE(bars(chart), days(16, {{5, 1}, {8, 2}, {14, 1}, {15, 2}}));
    QCOMPARE(line(chart), days(16, {{5, 90}, {8, 120.55}, {14, 30}, {15, 300.35}}));
    // and of a status
    choose(w.findChild<QComboBox*>("cbxStaTus"), "未处理");
    QCOMPARE(bars(chart), days(16, {{5, 1}, {15, 1}}));
    QCOMPARE(w.findChild<QTableView*>("DBGridEhMAIN")->model()->rowCount(), 2);
    // a shorter range: the days left
    typeDate(w.findChild<QDateEdit*>("dtpAdd_date"), kToday.addDays(-9));
    QTRY_COMPARE(chart->data().categories.size(), 10);
    QCOMPARE(bars(chart), days(10, {{9, 1}}));
    // what the mouse finds over the last day
    const QString tip = hover(chart, 9);
    QVERIFY2(tip.contains(kToday.toString("yyyy-MM-dd")) && tip.contains("托运单 1 票") &&
                 tip.contains("运费 100.10 元"),
             qPrintable(tip));
}

// 运输单统计 lists and charts bills by their departure, or by their arrival when asked.
void TestCharts::billStatisticsChartByArrival() {
    Fixture f;
    TF_YSDTJ w(f.t.db(), f.t.session());
    w.resize(1400, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ChartPanel* chart = w.chartPanel();
    // departed in the fortnight: 9 (D-6), 7 (D-5), 6 and 8 (D-4), 5 (D-3), 3 (D-2), 4 (D)
    QCOMPARE(bars(chart), days(16, {{9, 1}, {10, 1}, {11, 2}, {12, 1}, {13, 1}, {15, 1}}));
    choose(w.findChild<QComboBox*>("cbxDateField"), "到达日期");
    choose(w.findChild<QComboBox*>("cbxStaTus"), "已完成");
    // completed, by arrival: 6 on D-1; 5, 7 and 9 today
    QCOMPARE(bars(chart), days(16, {{14, 1}, {15, 3}}));
    QCOMPARE(line(chart), days(16, {{14, 380}, {15, 1380}}));
    QVERIFY(chart->data().title.contains("按到达日期"));
    QCOMPARE(w.findChild<QTableView*>("grdMove_order")->model()->rowCount(), 4);
    const QString tip = hover(chart, 15);
    QVERIFY2(tip.contains("运输单 3 张") && tip.contains("运费 1,380.00 元"), qPrintable(tip));
}

// The chart goes into the PDF of the list, under its title, and out as a PNG picture.
void TestCharts::statisticsChartPrintedAndExported() {
    Fixture f;
    TF_TYDLB w(f.t.db(), f.t.session());
    w.resize(1400, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.toolButton("Print_ToolButton"), Qt::LeftButton);
    QTRY_COMPARE(f.ui.prompts().printedFiles.size(), 1);
    const QString pdf = f.ui.prompts().printedFiles.first();
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains("托运单列表") && text.contains("每日托运单与运费") &&
                 text.contains("按办理日期") &&
                 text.contains(kToday.toString("yyyy-MM-dd") + " 10:00") && text.contains("400.00"),
             qPrintable(text));
    // the chart is drawn between the title and the list
    const QImage page = pdfPage(pdf, "note-statistics-printed");
    QVERIFY(!page.isNull());
    QVERIFY2(inked(page, 0.08, 0.40) > 0.02, qPrintable(QString::number(inked(page, 0.08, 0.40))));

    f.ui.prompts().savePath = QDir(f.ui.filesDir()).filePath("chart.png");
    QTest::mouseClick(w.toolButton("ExportChart_ToolButton"), Qt::LeftButton);
    QTRY_COMPARE(f.ui.prompts().openedFiles, QStringList{f.ui.prompts().savePath});
    QVERIFY(f.ui.prompts().suggestedSavePath.endsWith(".png"));
    const QImage png(f.ui.prompts().savePath);
    QCOMPARE(png.size(), QSize(1920, 840));
    QVERIFY(inked(png, 0, 1) > 0.03);
    if (const QString keep = qEnvironmentVariable("FREIGHT_KEEP_OUTPUT"); !keep.isEmpty())
        png.save(QDir(keep).filePath("note-statistics-chart.png"));
    // cancelled: nothing written, nothing said
    f.ui.prompts().savePath.clear();
    QTest::mouseClick(w.toolButton("ExportChart_ToolButton"), Qt::LeftButton);
    QCOMPARE(f.ui.prompts().openedFiles.size(), 1);
    QVERIFY(f.ui.prompts().prompts.isEmpty());
}

void TestCharts::accountChartsPerPlaceAndVehicle_data() {
    QTest::addColumn<bool>("vehicles");
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QString>("tip");
    // notes handled in the week up to today, by receiving place
    QTest::newRow("客户帐务") << false
                              << QStringList{"北京  400.00元", "广州  290.25元", "上海  150.15元",
                                             "成都  70.50元"}
                              << QList<double>{400, 290.25, 150.15, 70.5}
                              << "广州\n托运单 3 票\n运费 290.25 元";
    // bills made in that week, by vehicle
    QTest::newRow("司机帐务") << true
                              << QStringList{"京A12345  1,680.00元", "沪D11111  1,600.00元",
                                             "京C24680  910.00元", "京B67890  720.00元",
                                             "沪D22222  100.00元"}
                              << QList<double>{1680, 1600, 910, 720, 100}
                              << "沪D11111\n运输单 2 张\n运费 1,600.00 元";
}

// The accounts chart the freight of their list's rows per receiving place (per vehicle),
// the largest on top, each bar carrying its amount to the fen.
void TestCharts::accountChartsPerPlaceAndVehicle() {
    QFETCH(bool, vehicles);
    QFETCH(QStringList, categories);
    QFETCH(QList<double>, values);
    QFETCH(QString, tip);
    Fixture f;
    std::unique_ptr<AccountWindow> w;
    if (vehicles)
        w = std::make_unique<TF_drv>(f.t.db(), f.t.session(), f.t.settings());
    else
        w = std::make_unique<TF_fan>(f.t.db(), f.t.session(), f.t.settings());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto* from = w->findChild<QDateEdit*>(vehicles ? "Start_Date" : "start_date");
    auto* to = w->findChild<QDateEdit*>(vehicles ? "End_Date" : "end_date");
    typeDate(from, kToday.addDays(-7));
    typeDate(to, kToday);
    QCOMPARE(from->date(), kToday.addDays(-7));
    QCOMPARE(to->date(), kToday);
    QTest::mouseClick(w->toolButton("Find_ToolButton"), Qt::LeftButton);
    auto* tabs = w->findChild<QTabWidget*>("tabAccount");
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    QTRY_COMPARE(tabs->currentIndex(), 1);
    ChartPanel* chart = w->chartPanel();
    QTRY_VERIFY(chart->isVisible());
    QCOMPARE(chart->data().categories, categories);
    QCOMPARE(bars(chart), values);
    const QString shown = hover(chart, 1);
    QCOMPARE(shown, tip);
    test::saveShot(w.get(), vehicles ? "vehicle-account-chart" : "client-account-chart");

    // printed alone, and saved as a picture
    QTest::mouseClick(w->findChild<QPushButton*>("btnPrintChart"), Qt::LeftButton);
    QTRY_COMPARE(f.ui.prompts().printedFiles.size(), 1);
    const QString text = pdfText(f.ui.prompts().printedFiles.first());
    QVERIFY2(text.contains("运费统计") && text.contains(vehicles ? "辆运费" : "各目的地运费") &&
                 text.contains(categories.first().section("  ", 0, 0)),
             qPrintable(text));
    QVERIFY(inked(pdfPage(f.ui.prompts().printedFiles.first(),
                          vehicles ? "vehicle-chart-printed" : "client-chart-printed"),
                  0.05, 0.5) > 0.02);
    f.ui.prompts().savePath = QDir(f.ui.filesDir()).filePath("account");
    QTest::mouseClick(w->findChild<QPushButton*>("btnExportChart"), Qt::LeftButton);
    QTRY_VERIFY(QFileInfo::exists(f.ui.prompts().savePath + ".png")); // the suffix added
    // a narrower filter narrows the chart
    auto* text2 = w->findChild<QComboBox*>(vehicles ? "cbxTruck_no" : "cbxRece_addr");
    text2->lineEdit()->setFocus();
    test::typeText(text2->lineEdit(), vehicles ? "沪" : "上");
    QTest::mouseClick(w->toolButton("Find_ToolButton"), Qt::LeftButton);
    QCOMPARE(bars(chart), vehicles ? (QList<double>{1600, 100}) : (QList<double>{150.15}));
}

// Bars and line stay apart printed in grey: the bars light, the line and the bars' outline
// dark, so that neither needs its colour to be told.
void TestCharts::chartsPrintInGrey() {
    ChartData d;
    d.title = QStringLiteral("灰度");
    d.categories = {"A", "B", "C"};
    d.tips = d.categories;
    d.barName = "数";
    d.bars = {10, 20, 30};
    d.lineName = "运费";
    d.lineAxis = "元";
    d.line = {5, 5, 5};
    QChart* chart = buildChart(d);
    QColor fill, edge, lineColour;
    for (QAbstractSeries* s : chart->series()) {
        if (auto* b = qobject_cast<QAbstractBarSeries*>(s)) {
            fill = b->barSets().first()->color();
            edge = b->barSets().first()->borderColor();
        } else if (auto* l = qobject_cast<QLineSeries*>(s)) {
            lineColour = l->pen().color();
        }
    }
    delete chart;
    QVERIFY(fill.isValid() && edge.isValid() && lineColour.isValid());
    QVERIFY2(
        qGray(fill.rgb()) - qGray(lineColour.rgb()) > 120,
        qPrintable(QStringLiteral("%1 %2").arg(qGray(fill.rgb())).arg(qGray(lineColour.rgb()))));
    QVERIFY(qGray(fill.rgb()) - qGray(edge.rgb()) > 100);
    QVERIFY(qGray(fill.rgb()) < 230); // the bars still show on white paper
}

QTEST_MAIN(TestCharts)
#include "tst_charts.moc"
