/*
 * Draws a frameless dialog's whole window frame out of child labels, and moves and resizes the
 * window itself. The constructor builds the caption, border and corner pictures, the caption
 * buttons and the background panel, and event-filters them. layoutFrame places all of these from
 * the current size and runs on each resize and show. Mouse events on the frame pictures are mapped
 * into the dialog's coordinates and go to mousePressEvent, mouseMoveEvent and mouseReleaseEvent.
 * These ask the platform for a system move or resize first and fall back to moving the geometry by
 * hand. TMenuBar mirrors a QMenuBar as tool buttons placed in the caption area.
 */
#include "ui/lookup/skinned_frame.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

namespace freight {

namespace {

// Height of the caption strip. The panel starts below it, and a press above it starts a move.
const int kCaptionHeight = 50;
const int kBorder = 10;
const int kBottom = 12;
// Width of the caption corner pictures. The menu strip starts at a third of it.
const int kCorner = 97;

QPixmap gradient(QSize size, QColor from, QColor to, Qt::Orientation o) {
    QPixmap pm(size);
    QPainter p(&pm);
    // The gradient runs along one axis only: from (0,0) to (width,0) for horizontal, or to
    // (0,height) for vertical.
    QLinearGradient g(0, 0, o == Qt::Horizontal ? size.width() : 0,
                      o == Qt::Vertical ? size.height() : 0);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(pm.rect(), g);
    return pm;
}

// The caption is blue when the window is active and grey when it is not; applyActivePictures swaps
// it.
QPixmap captionPicture(bool active) {
    return active ? gradient({64, kCaptionHeight}, QColor(40, 95, 170), QColor(20, 55, 110),
                             Qt::Vertical)
                  : gradient({64, kCaptionHeight}, QColor(150, 155, 165), QColor(110, 115, 125),
                             Qt::Vertical);
}

// Draws a 15x15 rounded caption button. Any kind other than "min", "max" or "normal" gets a cross,
// and only "close" gets the red fill and white pen.
QPixmap glyph(const QString& kind) {
    QPixmap pm(15, 15);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(kind == QLatin1String("close") ? QColor(200, 60, 50) : QColor(235, 240, 250));
    p.setPen(QColor(20, 40, 80));
    p.drawRoundedRect(QRectF(0.5, 0.5, 14, 14), 3, 3);
    p.setPen(QPen(kind == QLatin1String("close") ? Qt::white : QColor(20, 40, 80), 1.6));
    if (kind == QLatin1String("min"))
        p.drawLine(QPointF(4, 10.5), QPointF(11, 10.5));
    else if (kind == QLatin1String("max"))
        p.drawRect(QRectF(4, 4, 7, 7));
    else if (kind == QLatin1String("normal")) {
        // The restore glyph is a front box plus the visible outline of a box behind it.
        p.drawRect(QRectF(3.5, 6, 6, 5));
        p.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(6, 3.5), QPointF(11.5, 3.5),
                                  QPointF(11.5, 8.5), QPointF(9.5, 8.5)}));
    } else {
        p.drawLine(QPointF(4.5, 4.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 4.5), QPointF(4.5, 10.5));
    }
    return pm;
}

} // namespace

TMenuBar::TMenuBar(QWidget* parent) : QToolBar(parent) {
    setObjectName(QStringLiteral("MenuBar"));
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setMovable(false);
    setStyleSheet(QStringLiteral("QToolBar{border:none;background:transparent}"
                                 "QToolButton{color:white;padding:2px 6px}"));
}

void TMenuBar::setMenu(QMenuBar* menu) {
    // The same menu again returns here, so its buttons are not rebuilt. Null only clears them.
    if (menu == m_menu)
        return;
    clear(); // the buttons of the previous menu go
    m_menu = menu;
    if (!menu)
        return;
    for (QAction* item : menu->actions()) {
        auto* b = new QToolButton(this);
        b->setText(item->text());
        b->setAutoRaise(true);
        // An item with a submenu pops it up on press; a plain item triggers its action on click.
        if (item->menu()) {
            b->setMenu(item->menu());
            b->setPopupMode(QToolButton::InstantPopup);
        } else {
            connect(b, &QToolButton::clicked, item, &QAction::trigger);
        }
        addWidget(b);
    }
}

// The window is frameless, so every piece of its frame is a child widget made here.
Tfrm_moxNeoForm::Tfrm_moxNeoForm(QWidget* parent, BorderStyle style, int icons)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frm_moxNeoForm"));
    m_top = picture("ImageTop");
    m_leftTop = picture("ImageLeftTop");
    m_rightTop = picture("ImageRightTop");
    m_left = picture("ImageLeft");
    m_right = picture("ImageRight");
    m_bottom = picture("ImageBottom");
    m_leftBottom = picture("ImageLeftBottom");
    m_rightBottom = picture("ImageRightBottom");
    const QPixmap side =
        gradient({kBorder, 32}, QColor(30, 70, 130), QColor(60, 110, 180), Qt::Horizontal);
    // Side and bottom pictures never change. The caption pictures are set by applyActivePictures,
    // because they depend on activation.
    for (QLabel* l : {m_left, m_right})
        l->setPixmap(side);
    const QPixmap bottom =
        gradient({32, kBottom}, QColor(50, 100, 170), QColor(20, 55, 110), Qt::Vertical);
    for (QLabel* l : {m_bottom, m_leftBottom, m_rightBottom})
        l->setPixmap(bottom);

    m_coolBar = new QWidget(this);
    m_coolBar->setObjectName(QStringLiteral("CoolBar"));
    m_menuBar = new TMenuBar(m_coolBar);
    m_coolBar->hide();

    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("LabelCaption"));
    m_caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_caption->setStyleSheet(QStringLiteral("color:white;font-weight:bold;background:transparent"));
    // The caption label is filtered so a double-click on it can maximise or restore.
    m_caption->installEventFilter(this);

    // the application icon, two pixels larger than the icon itself
    QPixmap icon(18, 18);
    // Fills the pixmap so it is transparent when there is no application icon. The icon is drawn
    // at (1,1) in 16x16, leaving a one-pixel margin.
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        const QIcon app = QApplication::windowIcon();
        if (!app.isNull())
            app.paint(&p, QRect(1, 1, 16, 16));
    }
    m_icon = button("ImageIcon", QStringLiteral("双击关闭"), icon);
    m_minButton = button("ImageMin", QStringLiteral("最小化"), glyph(QStringLiteral("min")));
    m_maxButton = button("ImageMax", QStringLiteral("最大化"), glyph(QStringLiteral("max")));
    m_normalButton = button("ImageNormal", QStringLiteral("还原"), glyph(QStringLiteral("normal")));
    m_closeButton = button("ImageClose", QStringLiteral("关闭"), glyph(QStringLiteral("close")));
    m_normalButton->hide();

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("PanelBkGnd"));
    m_panel->setAutoFillBackground(true);
    QPalette pal = m_panel->palette();
    pal.setColor(QPalette::Window, QColor(0xCF, 0xCF, 0xCF));
    m_panel->setPalette(pal);

    // what the border style and icons offer
    bool showIcon = true;
    // Dialog and tool-window styles keep only close, and None keeps nothing. Without SystemMenu no
    // caption button or icon shows, whatever the style.
    switch (style) {
    case BorderStyle::None:
        m_close = m_max = m_min = false;
        showIcon = false;
        break;
    case BorderStyle::Dialog:
    case BorderStyle::ToolWindow:
    case BorderStyle::SizeableToolWindow:
        m_max = m_min = false;
        showIcon = false;
        break;
    case BorderStyle::Single:
    case BorderStyle::Sizeable:
        break;
    }
    if (!(icons & SystemMenu)) {
        m_close = m_max = m_min = false;
        showIcon = false;
    }
    if (!(icons & Minimize))
        m_min = false;
    if (!(icons & Maximize))
        m_max = false;
    m_icon->setVisible(showIcon);
    m_closeButton->setVisible(m_close);
    m_maxButton->setVisible(m_max);
    m_minButton->setVisible(m_min);
    // Only these two styles let mousePressEvent start a resize.
    m_resizable = style == BorderStyle::Sizeable || style == BorderStyle::SizeableToolWindow;

    setMinimumSize(300, 200);
    setMouseTracking(true);
    // Mouse tracking lets frame pictures report hover moves with no button down, so mouseMoveEvent
    // can set the resize cursor.
    for (QLabel* l :
         {m_top, m_leftTop, m_rightTop, m_left, m_right, m_bottom, m_leftBottom, m_rightBottom}) {
        l->setMouseTracking(true);
        l->installEventFilter(this);
    }
    applyActivePictures(false);
    // Adds 20 for the two side borders and 60 for the caption and bottom. A panel hint of 200x100
    // is raised to 280x140 and gives a window of 300x200.
    resize(m_panel->sizeHint().expandedTo(QSize(280, 140)) + QSize(20, 60));
}

QLabel* Tfrm_moxNeoForm::picture(const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(QLatin1String(name));
    l->setScaledContents(true);
    return l;
}

// Labels stand in for buttons: the event filter turns their clicks into actions, and the fixed
// size matches the glyph.
QLabel* Tfrm_moxNeoForm::button(const char* name, const QString& hint, const QPixmap& pm) {
    auto* l = new QLabel(this);
    l->setObjectName(QLatin1String(name));
    l->setToolTip(hint);
    l->setAccessibleName(hint);
    l->setPixmap(pm);
    l->setFixedSize(pm.size());
    l->setCursor(Qt::PointingHandCursor);
    l->installEventFilter(this);
    return l;
}

void Tfrm_moxNeoForm::applyActivePictures(bool active) {
    const QPixmap caption = captionPicture(active);
    for (QLabel* l : {m_top, m_leftTop, m_rightTop})
        l->setPixmap(caption);
    m_coolBar->setStyleSheet(active ? QStringLiteral("#CoolBar{background:#1e4a8a}")
                                    : QStringLiteral("#CoolBar{background:#8a8f99}"));
}

void Tfrm_moxNeoForm::setMainMenu(QMenuBar* menu) {
    m_menuBar->setMenu(menu);
    m_coolBar->setVisible(menu != nullptr);
    // The menu bar is hidden and its items show as TMenuBar buttons. The menu strip shows only
    // while a menu is set.
    if (menu)
        menu->hide(); // its items now live in the caption area
    layoutFrame();
}

void Tfrm_moxNeoForm::layoutFrame() {
    const int W = width(), H = height(), WW = width();
    m_caption->setGeometry(0, 8, W, 20);
    m_top->setGeometry(0, 0, W, kCaptionHeight);
    m_rightTop->setGeometry(W - kCorner, 0, kCorner, kCaptionHeight);
    m_leftTop->setGeometry(0, 0, kCorner, kCaptionHeight);
    const int leftBottomWidth = kBorder;
    m_bottom->setGeometry(leftBottomWidth - 2, H - kBottom, W, kBottom);
    m_left->setGeometry(0, 0, kBorder, H);
    m_right->setGeometry(W - kBorder, 0, kBorder, H);
    m_leftBottom->setGeometry(0, H - kBottom, kBorder, kBottom);
    m_rightBottom->setGeometry(W - kBorder, H - kBottom, kBorder, kBottom);
    // The panel fills everything inside the side borders and below the caption, with its height
    // short by 60.
    m_panel->setGeometry(kBorder, kCaptionHeight, W - 2 * kBorder, H - 60);
    m_icon->move(8, 6);

    // caption buttons from the right: close, maximise (restore in its place), minimise
    int slot = 0;
    // Buttons are stacked from the right in 17-pixel slots. For a width of 300: close at x 278,
    // maximise at 300-34-5=261, minimise at 244. With close hidden, maximise takes the first slot
    // at 278.
    if (m_close)
        m_closeButton->move(WW - 22, 6), ++slot;
    if (m_max) {
        ++slot;
        m_maxButton->move(WW - slot * 17 - 5, 6);
        m_normalButton->move(WW - slot * 17 - 5, 6);
    }
    if (m_min) {
        ++slot;
        m_minButton->move(WW - slot * 17 - 5, 6);
    }
    // For a width of 300 the strip starts at x 32 and is 300-97-32=171 wide. Its width never goes
    // below 0.
    m_coolBar->setGeometry(kCorner / 3, 28, qMax(0, W - kCorner - kCorner / 3), 22);
    m_menuBar->setGeometry(m_coolBar->rect());
    // The background panel is created after the caption pieces and would cover them, so they are
    // raised on every layout.
    for (QWidget* w : std::initializer_list<QWidget*>{m_caption, m_icon, m_minButton, m_maxButton,
                                                      m_normalButton, m_closeButton, m_coolBar})
        w->raise();
    updateMaxRestore();
}

void Tfrm_moxNeoForm::updateMaxRestore() {
    // When maximising is not offered, both buttons keep the hidden state that the constructor gave
    // them.
    if (!m_max)
        return;
    m_normalButton->setVisible(isMaximized());
    m_maxButton->setVisible(!isMaximized());
}

Qt::Edges Tfrm_moxNeoForm::resizeZone(const QPoint& p, const QSize& s) {
    // A 5-pixel band along each edge. Corners are tested first so that they resize both edges: in
    // a 300x200 window, (298,199) gives bottom and right.
    const int x = p.x(), y = p.y(), WW = s.width(), WH = s.height();
    if (x < 5 && y < 5)
        return Qt::TopEdge | Qt::LeftEdge;
    if (x > WW - 5 && y < 5)
        return Qt::TopEdge | Qt::RightEdge;
    if (x > WW - 5 && y > WH - 5)
        return Qt::BottomEdge | Qt::RightEdge;
    if (x < 5 && y > WH - 5)
        return Qt::BottomEdge | Qt::LeftEdge;
    if (x < 5)
        return Qt::LeftEdge;
    if (y < 5)
        return Qt::TopEdge;
    if (x > WW - 5)
        return Qt::RightEdge;
    if (y > WH - 5)
        return Qt::BottomEdge;
    return {};
}

namespace {
Qt::CursorShape cursorFor(Qt::Edges e) {
    if (e == (Qt::TopEdge | Qt::LeftEdge) || e == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (e == (Qt::TopEdge | Qt::RightEdge) || e == (Qt::BottomEdge | Qt::LeftEdge))
        return Qt::SizeBDiagCursor;
    if (e == Qt::LeftEdge || e == Qt::RightEdge)
        return Qt::SizeHorCursor;
    if (e == Qt::TopEdge || e == Qt::BottomEdge)
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}
} // namespace

bool Tfrm_moxNeoForm::eventFilter(QObject* watched, QEvent* e) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w)
        return QDialog::eventFilter(watched, e);
    // Double-clicking the icon closes the window, and double-clicking the caption toggles between
    // maximised and normal.
    if (e->type() == QEvent::MouseButtonDblClick) {
        if (w == m_icon) {
            close();
            return true;
        }
        if (w == m_caption) {
            if (m_maxButton->isVisible() && m_max)
                showMaximized();
            else if (m_normalButton->isVisible())
                showNormal();
            return true;
        }
        if (w == m_top)
            return true; // a double-click on the caption bar does nothing
    }
    // The caption buttons act on the left-button release.
    if (e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        if (w == m_closeButton)
            return close(), true;
        if (w == m_maxButton)
            return showMaximized(), true;
        if (w == m_normalButton)
            return showNormal(), true;
        if (w == m_minButton)
            return showMinimized(), true;
    }
    // the frame pictures pass their mouse to the window's own handling
    if ((e->type() == QEvent::MouseMove || e->type() == QEvent::MouseButtonPress ||
         e->type() == QEvent::MouseButtonRelease) &&
        w != m_closeButton && w != m_maxButton && w != m_normalButton && w != m_minButton &&
        w != m_icon && w != m_caption) {
        auto* me = static_cast<QMouseEvent*>(e);
        // The position is mapped from the label into the dialog, so resizeZone and the
        // caption-height test see window coordinates.
        QMouseEvent mapped(me->type(), w->mapTo(this, me->position().toPoint()),
                           me->globalPosition(), me->button(), me->buttons(), me->modifiers());
        if (e->type() == QEvent::MouseMove)
            mouseMoveEvent(&mapped);
        else if (e->type() == QEvent::MouseButtonPress)
            mousePressEvent(&mapped);
        else
            mouseReleaseEvent(&mapped);
        return mapped.isAccepted();
    }
    return QDialog::eventFilter(watched, e);
}

void Tfrm_moxNeoForm::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    const QPoint p = e->position().toPoint();
    // A resize zone counts only when the window is resizable and not maximised, minimised or full
    // screen.
    const Qt::Edges zone =
        (m_resizable && windowState() == Qt::WindowNoState) ? resizeZone(p, size()) : Qt::Edges();
    // The start geometry and cursor are kept for the manual fallback in mouseMoveEvent.
    m_startGeometry = geometry();
    m_startCursor = e->globalPosition().toPoint();
    if (zone) {
        m_edges = zone;
        // The platform resize or move is tried first. Only if it is refused does m_drag make
        // mouseMoveEvent follow the cursor by hand.
        if (!(windowHandle() && windowHandle()->startSystemResize(zone)))
            m_drag = Drag::Resize;
    } else if (p.y() < kCaptionHeight) {
        if (!(windowHandle() && windowHandle()->startSystemMove()))
            m_drag = Drag::Move;
    }
    e->accept();
}

void Tfrm_moxNeoForm::mouseMoveEvent(QMouseEvent* e) {
    // The delta is measured from the press, not from the last move, so each step places the window
    // against the start geometry.
    const QPoint delta = e->globalPosition().toPoint() - m_startCursor;
    if (m_drag == Drag::Move) {
        move(m_startGeometry.topLeft() + delta);
    } else if (m_drag == Drag::Resize) {
        QRect g = m_startGeometry;
        // The moving edge is clamped so the window keeps its minimum size. With left 100, right
        // 499 and minimum width 300, a delta of +150 would give 250 but stops at 199.
        if (m_edges & Qt::LeftEdge)
            g.setLeft(qMin(g.left() + delta.x(), g.right() - minimumWidth()));
        if (m_edges & Qt::RightEdge)
            g.setRight(qMax(g.right() + delta.x(), g.left() + minimumWidth()));
        if (m_edges & Qt::TopEdge)
            g.setTop(qMin(g.top() + delta.y(), g.bottom() - minimumHeight()));
        if (m_edges & Qt::BottomEdge)
            g.setBottom(qMax(g.bottom() + delta.y(), g.top() + minimumHeight()));
        setGeometry(g);
    } else if (m_resizable && windowState() == Qt::WindowNoState) {
        // With no drag, hovering only sets the cursor for the zone under it.
        setCursor(cursorFor(resizeZone(e->position().toPoint(), size())));
    }
    e->accept();
}

void Tfrm_moxNeoForm::mouseReleaseEvent(QMouseEvent* e) {
    m_drag = Drag::None;
    e->accept();
}

void Tfrm_moxNeoForm::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    layoutFrame();
}

void Tfrm_moxNeoForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The caption is a plain label, so it copies the window title on show and, through
    // changeEvent, on each title change.
    m_caption->setText(windowTitle());
    layoutFrame();
}

void Tfrm_moxNeoForm::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // Activation swaps the caption pictures, and a window-state change swaps the maximise and
    // restore buttons.
    if (e->type() == QEvent::ActivationChange)
        applyActivePictures(isActiveWindow());
    else if (e->type() == QEvent::WindowStateChange)
        updateMaxRestore();
    else if (e->type() == QEvent::WindowTitleChange)
        m_caption->setText(windowTitle());
}

} // namespace freight
