#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QToolBar>

class QLabel;
#include <QMenuBar>

namespace freight {

// Shows a main menu's top-level items as flat buttons, each opening its submenu.
class TMenuBar : public QToolBar {
    Q_OBJECT
public:
    explicit TMenuBar(QWidget* parent = nullptr);
    void setMenu(QMenuBar* menu);
    QMenuBar* menu() const { return m_menu; }

private:
    QPointer<QMenuBar> m_menu;
};

// A window drawn in its own frame: a caption bar with the caption, the icon (double-click
// closes) and minimise / maximise / restore / close buttons, picture borders, resize zones
// and dragging by the caption bar. Descendants fill PanelBkGnd.
class Tfrm_moxNeoForm : public QDialog {
    Q_OBJECT
public:
    enum class BorderStyle { None, Single, Sizeable, Dialog, ToolWindow, SizeableToolWindow };
    enum BorderIcon { SystemMenu = 1, Minimize = 2, Maximize = 4 };

    explicit Tfrm_moxNeoForm(QWidget* parent = nullptr, BorderStyle style = BorderStyle::Sizeable,
                             int borderIcons = SystemMenu | Minimize | Maximize);

    QWidget* background() const { return m_panel; }
    bool isResizable() const { return m_resizable; }
    bool offersClose() const { return m_close; }
    bool offersMaximize() const { return m_max; }
    bool offersMinimize() const { return m_min; }
    // Puts a main menu's items into the caption area as flat buttons.
    void setMainMenu(QMenuBar* menu);

    // The resize zone under a point of a window of the given size (5-pixel bands).
    static Qt::Edges resizeZone(const QPoint& pos, const QSize& windowSize);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QLabel* picture(const char* name);
    QLabel* button(const char* name, const QString& hint, const QPixmap& pm);
    void applyActivePictures(bool active);
    void layoutFrame();
    void updateMaxRestore();

    QLabel *m_top, *m_leftTop, *m_rightTop, *m_left, *m_right, *m_bottom, *m_leftBottom,
        *m_rightBottom;
    QLabel *m_caption, *m_icon, *m_minButton, *m_maxButton, *m_normalButton, *m_closeButton;
    QWidget* m_coolBar;
    TMenuBar* m_menuBar;
    QWidget* m_panel;
    bool m_resizable = true, m_close = true, m_max = true, m_min = true;
    // a drag or resize done by hand where the platform cannot do it
    enum class Drag { None, Move, Resize } m_drag = Drag::None;
    Qt::Edges m_edges;
    QRect m_startGeometry;
    QPoint m_startCursor;
};

} // namespace freight
