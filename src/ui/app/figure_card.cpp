/*
 * A clickable card that paints its caption, a large bold value with its unit, and any detail lines
 * itself instead of using the button's own look. setFigure stores what is shown, mirrors it into
 * the button text and accessible name, and asks for a new layout. sizeHint and paintEvent measure
 * with the same two fonts, so the size asked for fits what is drawn. The hover flag set by enter
 * and leave events tints the card only while it is linked.
 */
#include "ui/app/dashboard_window.h"

// A figure of 今日概况: its caption, value and details, and the link it opens when clicked.

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/database.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "ui/accounts/statistics_windows.h"
#include "ui/common/chart_panel.h"
#include "ui/common/field_layout.h"
#include "ui/common/list_refresh.h"
#include "ui/common/tool_icons.h"
#include "ui/workflow/bill_windows.h"
#include "ui/workflow/ticket_browser.h"
namespace freight {

namespace {
// Grey, bold and plain weights that print as well as they show.
const QColor kEdge(0x8A, 0xA4, 0xC8);
const QColor kHover(0xEE, 0xF3, 0xFA);
const QColor kInk(0x1A, 0x1A, 0x1A);
const QColor kSoftInk(0x44, 0x44, 0x44);
} // namespace

FigureCard::FigureCard(const QString& objectName, const QString& caption, QWidget* parent)
    : QAbstractButton(parent), m_caption(caption) {
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(caption);
    // The height stays fixed at sizeHint, which grows with the number of detail lines, while the
    // width follows the layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FigureCard::setFigure(const QString& value, const QString& unit, const QStringList& details) {
    m_value = value;
    m_unit = unit;
    m_details = details;
    // what a screen reader says and a test reads: the caption with its figure
    setText(QStringLiteral("%1 %2%3").arg(m_caption, value, unit));
    setAccessibleName(text());
    setAccessibleDescription(details.join(QStringLiteral("；")));
    // The size hint depends on the value and the details, so without updateGeometry the layout
    // would keep the old size and clip new lines.
    updateGeometry();
    update();
}

void FigureCard::setLinked(bool linked, const QString& why) {
    m_linked = linked;
    setCursor(linked ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // An unlinked card shows only the reason it was given, which may be empty, so no tooltip then.
    setToolTip(linked ? QStringLiteral("点击查看明细") : why);
    update();
}

QSize FigureCard::sizeHint() const {
    // every line whole, whatever the figure
    QFont big = font();
    // The 1.9 scale and bold weight must match paintEvent, or the measured value width would
    // differ from the drawn one.
    big.setPointSizeF(font().pointSizeF() * 1.9);
    big.setBold(true);
    const QFontMetrics fm(font()), fb(big);
    int w = fm.horizontalAdvance(m_caption);
    w = qMax(w, fb.horizontalAdvance(m_value) + fm.horizontalAdvance(m_unit) + 6);
    for (const QString& d : m_details)
        w = qMax(w, fm.horizontalAdvance(d));
    const int h =
        fm.height() + fb.height() + int(qMax<qsizetype>(1, m_details.size())) * fm.height() + 24;
    // The 28 covers the 12-pixel margin on each side that paintEvent uses, plus a little slack.
    return {w + 28, h};
}

void FigureCard::enterEvent(QEnterEvent* e) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(e);
}

void FigureCard::leaveEvent(QEvent* e) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void FigureCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    // Only a linked card lightens under the mouse or while pressed; an unlinked one stays white.
    p.fillPath(path, (m_linked && (m_hover || isDown())) ? kHover : QColor(Qt::white));
    p.setPen(QPen(hasFocus() ? kInk : kEdge, hasFocus() ? 2 : 1));
    p.drawPath(path);

    QFont big = font();
    big.setPointSizeF(font().pointSizeF() * 1.9);
    big.setBold(true);
    const QFontMetrics fm(font()), fb(big);
    int y = 8;
    const int x = 12;
    p.setFont(font());
    p.setPen(kSoftInk);
    p.drawText(QRect(x, y, width() - 2 * x, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               m_caption);
    y += fm.height() + 2;
    p.setFont(big);
    p.setPen(kInk);
    p.drawText(QRect(x, y, width() - 2 * x, fb.height()), Qt::AlignLeft | Qt::AlignVCenter,
               m_value);
    // The unit starts 4 pixels after the value and sits at the bottom of the value's line, in the
    // small font.
    const int after = x + fb.horizontalAdvance(m_value) + 4;
    p.setFont(font());
    p.setPen(kSoftInk);
    p.drawText(QRect(after, y, width() - after - x, fb.height()), Qt::AlignLeft | Qt::AlignBottom,
               m_unit);
    y += fb.height() + 4;
    // Each detail gets exactly one line with no wrapping; a longer text is cut at the card's edge.
    for (const QString& d : m_details) {
        p.drawText(QRect(x, y, width() - 2 * x, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, d);
        y += fm.height();
    }
}

// --- the window --------------------------------------------------------------------------------

} // namespace freight
