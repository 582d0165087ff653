/*
 * Paints a one-line footer beneath a table view. For each visible column it draws a separator at
 * the right edge and right-aligns any text given for that column's model field. Texts are stored
 * by lower-cased field name. The constructor repaints on header resize and move and on horizontal
 * scroll, so the footer cells track the columns.
 */
#include "ui/common/grid_footer.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>

namespace freight {

GridFooter::GridFooter(QTableView* grid, QWidget* parent) : QWidget(parent), m_grid(grid) {
    // The name follows the grid's: a grid named orders gives orders_footer.
    setObjectName(grid->objectName() + QStringLiteral("_footer"));
    auto repaint = [this] { update(); };
    connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this, repaint);
    connect(grid->horizontalHeader(), &QHeaderView::sectionMoved, this, repaint);
    connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);
}

void GridFooter::setTexts(const QHash<QString, QString>& byField) {
    m_texts.clear();
    for (auto it = byField.begin(); it != byField.end(); ++it)
        m_texts.insert(it.key().toLower(), it.value());
    update();
}

QString GridFooter::textUnder(const QString& field) const {
    return m_texts.value(field.toLower());
}

QSize GridFooter::sizeHint() const {
    return {100, fontMetrics().height() + 8};
}

void GridFooter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    // Only a QSqlQueryModel supplies field names to match; with any other model, or none, the
    // footer stays an empty filled strip.
    const auto* model = qobject_cast<const QSqlQueryModel*>(m_grid->model());
    if (!model)
        return;
    const QSqlRecord rec = model->record();
    const QHeaderView* h = m_grid->horizontalHeader();
    // Section positions are relative to the grid's viewport, so the frame width and a visible row
    // header are added to line the footer's cells up under the columns.
    const int left =
        m_grid->frameWidth() +
        (m_grid->verticalHeader()->isVisible() ? m_grid->verticalHeader()->width() : 0);
    p.setPen(palette().color(QPalette::Mid));
    for (int c = 0; c < rec.count(); ++c) {
        // Hidden columns get neither a separator nor text.
        if (m_grid->isColumnHidden(c))
            continue;
        const QRect cell(left + h->sectionViewportPosition(c), 0, h->sectionSize(c), height());
        p.drawLine(cell.topRight(), cell.bottomRight());
        const QString text = m_texts.value(rec.fieldName(c).toLower());
        if (text.isEmpty())
            continue;
        p.save();
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(cell.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignRight, text);
        p.restore();
    }
}

} // namespace freight
