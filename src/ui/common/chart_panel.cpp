/*
 * Turns a ChartData into a Qt chart of bars, optionally with a line on a right-hand axis, and
 * shows, renders or exports it. buildChart makes a new chart each time; paintChart and chartImage
 * lay one out in an unseen view to draw it, and exportChartPng saves that image. ChartPanel keeps
 * the last data, swaps in a new chart on each setData, and watches its viewport to map the mouse
 * to a category for tooltips, clicks and the export menu, always reporting data indexes.
 */
#include "ui/common/chart_panel.h"
#include "ui/common/file_folders.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHorizontalBarSeries>
#include <QLineSeries>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardPaths>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "ui/common/prompts.h"

namespace freight {

namespace {

// Light bars with a dark outline and a dark line with marked points: apart in grey too.
const QColor kBarFill(0xA9, 0xC4, 0xE6);
const QColor kBarEdge(0x2E, 0x4A, 0x70);
const QColor kLine(0x1B, 0x2F, 0x4B);

// Bars across list their categories from the bottom up: the data's first goes last.
int shownIndex(const ChartData& d, int dataIndex) {
    // With 5 categories, data index 0 is shown at 4 and 4 at 0; the mapping is its own inverse, so
    // it converts both ways.
    return d.barsAcross ? int(d.categories.size()) - 1 - dataIndex : dataIndex;
}

QFont chartFont(qreal points, bool bold = false) {
    QFont f;
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Value axes start at 0 with headroom; a largest value of 0 or less gives a 0 to 1 range, so the
// axis is never empty.
QValueAxis* valueAxis(const QString& title, double largest, bool money) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setTitleFont(chartFont(9));
    axis->setLabelsFont(chartFont(8.5));
    // room above the largest bar for its value
    axis->setRange(0, largest > 0 ? largest * 1.15 : 1);
    axis->applyNiceNumbers();
    axis->setMin(0);
    axis->setLabelFormat(money ? QStringLiteral("%.2f") : QStringLiteral("%.0f"));
    axis->setGridLineColor(QColor(0xD8, 0xD8, 0xD8));
    return axis;
}

} // namespace

// The returned chart has no owner yet; the caller, or the view it is handed to, must delete it.
QChart* buildChart(const ChartData& data) {
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setTheme(QChart::ChartThemeLight);
    chart->setBackgroundRoundness(0);
    chart->setDropShadowEnabled(false);
    chart->setBackgroundBrush(Qt::white);
    chart->setMargins(QMargins(4, 4, 4, 4));
    // axis numbers as the lists write them: grouped digits, money with two decimals
    chart->setLocalizeNumbers(true);
    chart->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    chart->setTitle(data.title);
    chart->setTitleFont(chartFont(11, true));

    QStringList categories = data.categories;
    QList<double> bars = data.bars;
    if (data.barsAcross) {
        std::reverse(categories.begin(), categories.end());
        std::reverse(bars.begin(), bars.end());
    }
    auto* set = new QBarSet(data.barName);
    for (double v : bars)
        set->append(v);
    set->setColor(kBarFill);
    set->setBorderColor(kBarEdge);
    set->setLabelColor(Qt::black);
    set->setLabelFont(chartFont(8.5));
    QAbstractBarSeries* series = data.barsAcross
                                     ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries)
                                     : static_cast<QAbstractBarSeries*>(new QBarSeries);
    series->append(set);
    series->setBarWidth(0.7);
    // a value on each bar while they are few enough to hold one
    if (data.valuesOnBars && categories.size() <= 16) {
        series->setLabelsVisible(true);
        series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
        series->setLabelsFormat(QStringLiteral("@value"));
        // Fifteen significant digits keep large totals whole on the labels instead of shortening
        // them.
        series->setLabelsPrecision(15);
    }
    chart->addSeries(series);

    auto* axis = new QBarCategoryAxis;
    axis->append(categories.isEmpty() ? QStringList{QString()} : categories);
    axis->setLabelsFont(chartFont(8.5));
    // many days stand upright, so that every label is whole
    if (!data.barsAcross && categories.size() > 12)
        axis->setLabelsAngle(-90);
    axis->setGridLineVisible(false);
    const double largest = bars.isEmpty() ? 0 : *std::max_element(bars.begin(), bars.end());
    QValueAxis* values = valueAxis(data.barAxis, largest, false);
    // With bars across, categories run up the left and values along the bottom; otherwise the
    // other way round.
    chart->addAxis(axis, data.barsAcross ? Qt::AlignLeft : Qt::AlignBottom);
    chart->addAxis(values, data.barsAcross ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(axis);
    series->attachAxis(values);

    // A line is drawn only over upright bars; with bars across it is dropped even when named.
    if (!data.lineName.isEmpty() && !data.barsAcross) {
        auto* line = new QLineSeries;
        line->setName(data.lineName);
        // Point i sits at x = i, the position of category i on the category axis, because upright
        // bars keep the data's order.
        for (int i = 0; i < data.line.size(); ++i)
            line->append(i, data.line[i]);
        QPen pen(kLine);
        pen.setWidthF(2.5);
        line->setPen(pen);
        line->setPointsVisible(true);
        line->setMarkerSize(7);
        chart->addSeries(line);
        const double top =
            data.line.isEmpty() ? 0 : *std::max_element(data.line.begin(), data.line.end());
        QValueAxis* money = valueAxis(data.lineAxis, top, data.moneyLine);
        money->setGridLineVisible(false); // one set of lines across the chart, the left axis's
        chart->addAxis(money, Qt::AlignRight);
        line->attachAxis(axis);
        line->attachAxis(money);
        // The legend appears only when a line is there to tell apart from the bars.
        chart->legend()->setVisible(true);
        chart->legend()->setAlignment(Qt::AlignBottom);
        chart->legend()->setFont(chartFont(9));
    } else {
        chart->legend()->setVisible(false);
    }
    return chart;
}

void paintChart(const ChartData& data, QPainter* painter, const QRectF& target,
                const QSizeF& logical) {
    // laid out in a view of its own, off the screen, as a person would see it at that size
    QChartView view(buildChart(data));
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.setRenderHint(QPainter::Antialiasing);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(logical.toSize());
    view.show();
    // Posted events are processed so the hidden view has shown and sized itself before the chart's
    // geometry is set.
    QCoreApplication::sendPostedEvents();
    QChart* chart = view.chart();
    chart->setGeometry(QRectF(QPointF(0, 0), logical));
    // The pending layout runs for the logical size, so axes and labels are placed as at that size
    // before the scene is drawn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // KeepAspectRatio fits the logical rectangle into target without stretching; the view, and the
    // chart it owns, are destroyed on return.
    chart->scene()->render(painter, target, QRectF(QPointF(0, 0), logical), Qt::KeepAspectRatio);
}

QImage chartImage(const ChartData& data, const QSizeF& logical) {
    // The image is twice the logical size each way: a 600 by 400 chart gives 1200 by 800 pixels,
    // laid out as at 600 by 400.
    QImage image((logical * 2).toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(2 * 3780); // 192 dpi
    image.setDotsPerMeterY(2 * 3780);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintChart(data, &p, QRectF(QPointF(0, 0), logical * 2), logical);
    p.end();
    return image;
}

bool exportChartPng(QWidget* owner, const ChartData& data, const QString& suggestedName) {
    // The suggested name gets the current date and time as yyyyMMdd-HHmmss and a .png ending.
    QString path = chooseSaveFile(owner, QStringLiteral("导出图片"),
                                  QStringLiteral("%1-%2.png")
                                      .arg(suggestedName, QDateTime::currentDateTime().toString(
                                                              QStringLiteral("yyyyMMdd-HHmmss"))),
                                  QStringLiteral("PNG 图片 (*.png)"));
    if (path.isEmpty())
        return false;
    // A name typed without the ending gets .png added; a .PNG ending is kept as it is.
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    if (!chartImage(data).save(path, "PNG")) {
        PromptSeam::current().show(Prompt{
            PromptKind::Error, QStringLiteral("导出图片"),
            QStringLiteral("图片没有保存：不能写入 %1。").arg(QDir::toNativeSeparators(path)),
            owner});
        return false;
    }
    // When the saved file cannot be opened, its path is shown instead, so the user still learns
    // where it went.
    if (!PromptSeam::current().openFile(path))
        PromptSeam::current().show(
            Prompt{PromptKind::Information, QStringLiteral("导出图片"),
                   QStringLiteral("图片已保存到 %1").arg(QDir::toNativeSeparators(path)), owner});
    return true;
}

// --- the panel ---------------------------------------------------------------------------------

ChartPanel::ChartPanel(const QString& objectName, QWidget* parent) : QWidget(parent) {
    // The viewport's event filter feeds hover, click and menu handling; setData({}) gives the view
    // an empty chart at once, so chart() is never null afterwards.
    setObjectName(objectName);
    m_view = new QChartView(this);
    m_view->setObjectName(objectName + QStringLiteral("_view"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setMinimumSize(320, 220);
    m_view->viewport()->setMouseTracking(true);
    m_view->viewport()->installEventFilter(this);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_view);
    setData({});
}

QChart* ChartPanel::chart() const {
    return m_view->chart();
}

void ChartPanel::setData(const ChartData& data) {
    m_data = data;
    QChart* old = m_view->chart();
    // setChart does not delete the chart it replaces, so the old one is deleted here once the new
    // one is in place.
    m_view->setChart(buildChart(data));
    delete old;
    m_hovered = -1;
    setAccessibleName(data.title);
}

int ChartPanel::categoryAt(const QPoint& viewPos) const {
    QChart* c = chart();
    const QList<QAbstractSeries*> all = c->series();
    if (all.isEmpty() || m_data.categories.isEmpty())
        return -1;
    // The mouse position goes from view to scene to chart coordinates, and only points inside the
    // plot area count.
    const QPointF inChart = c->mapFromScene(m_view->mapToScene(viewPos));
    if (!c->plotArea().contains(inChart))
        return -1;
    // Values are read against the first series, the bars; category k sits at value k, so a point
    // at 2.4 rounds to category 2 and one at 2.6 to 3.
    const QPointF value = c->mapToValue(inChart, all.first());
    const int shown = qRound(m_data.barsAcross ? value.y() : value.x());
    if (shown < 0 || shown >= m_data.categories.size())
        return -1;
    return shownIndex(m_data, shown);
}

QPoint ChartPanel::categoryCenter(int index) const {
    QChart* c = chart();
    if (index < 0 || index >= m_data.categories.size() || c->series().isEmpty())
        return {};
    const int shown = shownIndex(m_data, index);
    const QPointF onAxis = c->mapToPosition(
        m_data.barsAcross ? QPointF(0, shown) : QPointF(shown, 0), c->series().first());
    const QRectF plot = c->plotArea();
    // The point lies 4 pixels inside the plot next to the category axis and comes back in view
    // coordinates; an empty point means no such category.
    const QPointF inChart = m_data.barsAcross ? QPointF(plot.left() + 4, onAxis.y())
                                              : QPointF(onAxis.x(), plot.bottom() - 4);
    return m_view->mapFromScene(c->mapToScene(inChart));
}

bool ChartPanel::exportPng(const QString& suggestedName) {
    return exportChartPng(window(), m_data, suggestedName);
}

bool ChartPanel::eventFilter(QObject* watched, QEvent* e) {
    if (watched != m_view->viewport())
        return QWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::MouseMove: {
        const QPoint pos = static_cast<QMouseEvent*>(e)->position().toPoint();
        const int i = categoryAt(pos);
        if (i < 0) {
            if (m_hovered >= 0)
                QToolTip::hideText();
        } else if (i != m_hovered || !QToolTip::isVisible()) {
            // A tip is shown on entering a new category or when the last tip has vanished; a
            // category without a tip shows its name.
            const QString tip = m_data.tips.value(i, m_data.categories.value(i));
            QToolTip::showText(m_view->viewport()->mapToGlobal(pos), tip, m_view->viewport());
        }
        m_hovered = i;
        break;
    }
    case QEvent::Leave:
        m_hovered = -1;
        QToolTip::hideText();
        break;
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        // A left-button release over a category emits its data index.
        if (me->button() == Qt::LeftButton)
            if (const int i = categoryAt(me->position().toPoint()); i >= 0)
                emit categoryClicked(i);
        break;
    }
    case QEvent::ContextMenu: {
        QMenu menu(this);
        QAction* save = menu.addAction(QStringLiteral("导出图片…"));
        save->setObjectName(QStringLiteral("act_ExportChart"));
        // exec blocks until the menu closes; only choosing the export action saves, under the
        // chart's title.
        if (menu.exec(static_cast<QContextMenuEvent*>(e)->globalPos()) == save)
            exportPng(m_data.title);
        // Returning true keeps the view from handling the context menu as well.
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace freight
