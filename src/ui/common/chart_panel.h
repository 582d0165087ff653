#pragma once

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;
class QRectF;

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
QT_END_NAMESPACE

namespace freight {

// What a chart shows: one bar per category, and optionally a line over the same categories
// on an axis of its own (counts as bars, money as the line). The texts are the caller's, so
// that numbers read exactly as the lists write them.
struct ChartData {
    QString title;
    QStringList categories; // axis labels, short
    QStringList tips;       // per category, what hovering it tells (the full name and values)
    QString barName, barAxis;
    QList<double> bars;
    QString lineName, lineAxis; // no line when lineName is empty
    QList<double> line;
    bool barsAcross = false;  // bars from the left, categories down the side, the first on top
    bool moneyLine = true;    // the line's axis in yuan with two decimals
    bool valuesOnBars = true; // off where the categories' labels carry the amounts exactly
};

// Builds the chart of the data, in colours that stay apart when printed in grey: light bars
// with a dark outline, a dark line with its points marked, values written on the bars.
QChart* buildChart(const ChartData& data);

// Draws the chart into a rectangle of a painter (a printer's page, a picture), laid out as
// on a screen of the logical size and scaled to fit: vector lines and text in a PDF.
void paintChart(const ChartData& data, QPainter* painter, const QRectF& target,
                const QSizeF& logical = {960, 420});
// The chart as a picture on white, at twice the logical size for a sharp print.
QImage chartImage(const ChartData& data, const QSizeF& logical = {960, 420});
// Asks where to save the chart as PNG (through the prompt seam) and saves it; false when
// cancelled or refused, the reason shown.
bool exportChartPng(QWidget* owner, const ChartData& data, const QString& suggestedName);

// A chart in a window: values of the category under the mouse as a tooltip, a click on a
// category reported, and "导出图片…" on its context menu.
class ChartPanel : public QWidget {
    Q_OBJECT
public:
    explicit ChartPanel(const QString& objectName, QWidget* parent = nullptr);

    void setData(const ChartData& data);
    const ChartData& data() const { return m_data; }
    QChart* chart() const;
    QChartView* view() const { return m_view; }
    // The category under a point of the view, or -1.
    int categoryAt(const QPoint& viewPos) const;
    // The centre of a category's bar in view coordinates (for a person's, or a test's, mouse).
    QPoint categoryCenter(int index) const;
    bool exportPng(const QString& suggestedName);

signals:
    void categoryClicked(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    ChartData m_data;
    QChartView* m_view;
    int m_hovered = -1;
};

} // namespace freight
