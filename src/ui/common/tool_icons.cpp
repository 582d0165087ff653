/*
 * Draws each toolbar picture with QPainter onto a transparent 24 by 24 pixmap and puts a normal
 * and a grey disabled version into one QIcon, so no image files are needed. Both states come from
 * the same drawing code; only the colour lambda differs between them. The focus style sheet frames
 * the focused tool button in blue.
 */
#include "ui/common/tool_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace freight {

namespace {

QPixmap draw(ToolIcon kind, bool disabled) {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Every colour passes through this, so the disabled picture is the same drawing in one grey.
    auto colour = [disabled](QColor c) { return disabled ? QColor(170, 170, 170) : c; };
    // The dark outline, 1.4 pixels wide, shared by the sheet, pencil, printer and door.
    const QPen outline(colour(QColor(50, 50, 60)), 1.4);
    switch (kind) {
    case ToolIcon::New: // a sheet with a plus
        p.setPen(outline);
        p.setBrush(colour(QColor(250, 250, 255)));
        p.drawRect(QRectF(4, 2.5, 13, 18));
        // The plus is centred at 17,17, over the sheet's lower right corner.
        p.setPen(QPen(colour(QColor(30, 150, 60)), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(17, 13), QPointF(17, 21));
        p.drawLine(QPointF(13, 17), QPointF(21, 17));
        break;
    case ToolIcon::Edit: { // a pencil
        p.setPen(outline);
        p.setBrush(colour(QColor(240, 180, 40)));
        QPainterPath pencil;
        // The path runs from the pencil's point at the lower left along its body to the end at the
        // upper right.
        pencil.moveTo(5, 19);
        pencil.lineTo(7, 14);
        pencil.lineTo(17, 4);
        pencil.lineTo(20, 7);
        pencil.lineTo(10, 17);
        pencil.closeSubpath();
        p.drawPath(pencil);
        break;
    }
    case ToolIcon::Save: // a tick
        p.setPen(
            QPen(colour(QColor(30, 150, 60)), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(4, 13), QPointF(10, 19), QPointF(20, 5)}));
        break;
    case ToolIcon::Cancel: // a return arrow
        p.setPen(QPen(colour(QColor(200, 120, 30)), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Qt angles are in sixteenths of a degree: the arc starts at the top, 90 degrees, and its
        // negative span of 200 degrees runs clockwise.
        p.drawArc(QRectF(6, 6, 14, 13), 90 * 16, -200 * 16);
        // The arrowhead at the arc's upper end.
        p.drawPolyline(QPolygonF({QPointF(9, 3), QPointF(12, 6.5), QPointF(9, 10)}));
        break;
    case ToolIcon::Delete: // a cross
        p.setPen(QPen(colour(QColor(200, 40, 40)), 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 5), QPointF(19, 19));
        p.drawLine(QPointF(19, 5), QPointF(5, 19));
        break;
    case ToolIcon::Find: // a magnifier
        p.setPen(QPen(colour(QColor(40, 90, 170)), 2.5));
        p.setBrush(colour(QColor(220, 235, 255)));
        p.drawEllipse(QRectF(3, 3, 12, 12));
        p.setPen(QPen(colour(QColor(40, 90, 170)), 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14, 14), QPointF(20, 20));
        break;
    case ToolIcon::Print: // a printer
        p.setPen(outline);
        p.setBrush(colour(QColor(255, 255, 255)));
        // Paper at the top, the grey body, then paper below; painted in that order so each part
        // overlaps the one before.
        p.drawRect(QRectF(7, 2.5, 10, 7));
        p.setBrush(colour(QColor(120, 130, 150)));
        p.drawRoundedRect(QRectF(3, 9, 18, 9), 2, 2);
        p.setBrush(colour(QColor(255, 255, 255)));
        p.drawRect(QRectF(7, 15, 10, 6));
        break;
    case ToolIcon::Close: // a door
        p.setPen(outline);
        p.setBrush(colour(QColor(160, 110, 70)));
        p.drawRect(QRectF(6, 3, 12, 18));
        p.setBrush(colour(QColor(250, 220, 80)));
        // The handle, a small yellow circle near the door's right edge.
        p.drawEllipse(QRectF(14, 11, 2.5, 2.5));
        break;
    }
    return pm;
}

} // namespace

QIcon toolIcon(ToolIcon kind) {
    QIcon icon;
    // With a Disabled pixmap given, QIcon uses it for a disabled button instead of greying the
    // normal one itself.
    icon.addPixmap(draw(kind, false), QIcon::Normal);
    icon.addPixmap(draw(kind, true), QIcon::Disabled);
    return icon;
}

QString focusedToolButtonStyle() {
    // The selector matches only a QToolButton with focus, so setting it on a toolbar reaches each
    // of its buttons.
    return QStringLiteral("QToolButton:focus { border: 2px solid #1f5fbf; border-radius: 3px; "
                          "background-color: #dce8fa; }");
}

} // namespace freight
