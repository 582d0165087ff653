/*
 * Shows a picture-based navigation page. Clicking a category icon loads that category's picture
 * into the left column. Five flat, transparent buttons laid over the column map through
 * areaCommand to the commands listed for the current category, and each chosen command goes to the
 * Runner callback. A dashboard button runs Command::Dashboard directly. The close button closes
 * the MDI sub-window that hosts the page, or the page itself when it stands alone. resizeEvent
 * stretches the background and flows the icons into rows to the right of the column.
 */
#include "ui/app/navigation_map.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

#include "ui/common/prompts.h"

namespace freight {

namespace {
// White captions on the dark picture: hovered, pressed or focused, the button darkens
// instead of drawing the style's light panel under the white text.
const QString kCaptionButtonStyle =
    QStringLiteral("QToolButton{color:white;font-weight:bold;background:transparent;border:1px "
                   "solid transparent;border-radius:6px}"
                   "QToolButton:hover{background:rgba(0,0,0,110);border-color:rgba(255,200,0,180)}"
                   "QToolButton:pressed,QToolButton:focus{background:rgba(0,0,0,150)}");

// The first area starts at y = 24 + 60 = 84 on the page. Area i spans 84 + 72·i for 64 pixels, so
// area 4 ends at 436.
const int kAreaTop = 60;    // where the first area starts on the category picture
const int kAreaHeight = 72; // each area's height
// The column picture is 220 wide and 60 + 5·72 + 20 = 440 tall. The area buttons sit inset by 10
// on each side, which makes them 200 wide.
const int kColumnWidth = 220;
const QPoint kColumnPos(24, 24);
} // namespace

QStringList TF_guide::categories() {
    return {QStringLiteral("客户管理"), QStringLiteral("作业管理"), QStringLiteral("财务管理"),
            QStringLiteral("货品管理"), QStringLiteral("车辆管理"), QStringLiteral("托运单")};
}

std::optional<Command> TF_guide::areaCommand(const QString& category, int area) {
    static const QHash<QString, QList<Command>> table = {
        {QStringLiteral("客户管理"), {Command::Clients, Command::Areas, Command::Stations}},
        {QStringLiteral("作业管理"),
         {Command::ConsignmentEntry, Command::ConsignmentProcessing, Command::Dispatch,
          Command::TicketBrowser, Command::Completion}},
        {QStringLiteral("财务管理"), {Command::DriverAccounts, Command::ClientAccounts}},
        {QStringLiteral("货品管理"), {Command::Goods, Command::GoodsKinds}},
        {QStringLiteral("车辆管理"), {Command::Vehicles}},
        {QStringLiteral("托运单"), {Command::NoteStatistics, Command::BillStatistics}},
    };
    // An unknown category gives an empty list, and so no command for any area.
    const QList<Command> commands = table.value(category);
    // For example, ("财务管理", 2) finds a list of two commands and gives nullopt, while ("作业管理", 2)
    // gives Dispatch.
    if (area < 0 || area >= commands.size())
        return std::nullopt;
    return commands.at(area);
}

TF_guide::TF_guide(const QString& programDir, Runner run, QWidget* parent)
    : QWidget(parent), m_programDir(programDir), m_run(std::move(run)) {
    setObjectName(QStringLiteral("F_guide"));
    setWindowTitle(QStringLiteral("导航图"));
    setMinimumSize(640, 480);
    const QDir pictures(QDir(programDir).filePath(QStringLiteral("程序图片")));

    m_background = new QLabel(this);
    m_background->setObjectName(QStringLiteral("img_Back"));
    m_background->setScaledContents(true);
    const QString back = pictures.filePath(QStringLiteral("零但.jpg"));
    if (QFileInfo::exists(back))
        m_background->setPixmap(QPixmap(back));

    m_categoryPicture = new QLabel(this);
    m_categoryPicture->setObjectName(QStringLiteral("img_Category"));
    m_categoryPicture->setGeometry(
        QRect(kColumnPos, QSize(kColumnWidth, kAreaTop + 5 * kAreaHeight + 20)));
    m_categoryPicture->setScaledContents(true);

    const QStringList hints = {QStringLiteral("NO.1"), QStringLiteral("NO2"),
                               QStringLiteral("NO.3"), QStringLiteral("NO.4"),
                               QStringLiteral("NO.5")};
    // There are always five area buttons, the largest category's count. Areas past a category's
    // list do nothing when clicked.
    for (int i = 0; i < 5; ++i) {
        auto* area = new QPushButton(this);
        area->setObjectName(QStringLiteral("area_%1").arg(i + 1));
        area->setToolTip(hints[i]);
        area->setAccessibleName(hints[i]);
        area->setFlat(true);
        area->setCursor(Qt::PointingHandCursor);
        area->setStyleSheet(
            QStringLiteral("QPushButton{background:transparent;border:none}"
                           "QPushButton:hover{border:2px solid rgba(255,200,0,180)}"));
        area->setGeometry(kColumnPos.x() + 10, kColumnPos.y() + kAreaTop + i * kAreaHeight,
                          kColumnWidth - 20, kAreaHeight - 8);
        connect(area, &QPushButton::clicked, this, [this, i] { clickArea(i); });
        m_areas << area;
    }

    const QStringList cats = categories();
    for (int i = 0; i < cats.size(); ++i) {
        auto* icon = new QToolButton(this);
        icon->setObjectName(QStringLiteral("img_Cat%1").arg(i + 1));
        icon->setText(cats[i]);
        icon->setToolTip(cats[i]);
        icon->setAccessibleName(cats[i]);
        icon->setIcon(QIcon(pictures.filePath(QStringLiteral("图标/%1.png").arg(cats[i]))));
        icon->setIconSize(QSize(56, 56));
        icon->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        icon->setAutoRaise(true);
        icon->setFixedSize(96, 88);
        icon->setStyleSheet(kCaptionButtonStyle);
        icon->setCursor(Qt::PointingHandCursor);
        connect(icon, &QToolButton::clicked, this, [this, c = cats[i]] { selectCategory(c); });
        m_icons << icon;
    }

    // the day at a glance, beside the categories rather than in one of them
    m_dashboard = new QToolButton(this);
    m_dashboard->setObjectName(QStringLiteral("img_Dashboard"));
    m_dashboard->setText(QStringLiteral("今日概况"));
    m_dashboard->setToolTip(QStringLiteral("今天的收货、待办、待配载和在途车辆一览"));
    m_dashboard->setAccessibleName(QStringLiteral("今日概况"));
    m_dashboard->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // 200 pixels wide, which is two icon slots of 104 less the 8-pixel gap.
    m_dashboard->setFixedSize(2 * 104 - 8, 48);
    m_dashboard->setCursor(Qt::PointingHandCursor);
    m_dashboard->setStyleSheet(kCaptionButtonStyle +
                               QStringLiteral("QToolButton{font-size:16px;background:rgba(0,0,0,70)"
                                              ";border-color:rgba(255,255,255,150)}"));
    connect(m_dashboard, &QToolButton::clicked, this, [this] {
        if (m_run)
            m_run(Command::Dashboard);
    });

    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("img_Close"));
    m_close->setText(QStringLiteral("关闭"));
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setIcon(QIcon(pictures.filePath(QStringLiteral("图标/关闭.png"))));
    m_close->setIconSize(QSize(40, 40));
    m_close->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_close->setAutoRaise(true);
    m_close->setFixedSize(64, 72);
    m_close->setStyleSheet(kCaptionButtonStyle);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
            sub->close();
        else
            close();
    });

    // Comes last because selectCategory sets the cursor of all five area buttons, which must exist
    // by then.
    selectCategory(QStringLiteral("作业管理"));
}

bool TF_guide::selectCategory(const QString& category) {
    const QString file =
        QDir(m_programDir).filePath(QStringLiteral("程序图片/%1.jpg").arg(category));
    // When the picture is missing, the person is told, and the earlier category and picture stay
    // as they were.
    if (!QFileInfo::exists(file)) {
        ShowPrompt(this, QStringLiteral("文件不存在!"), QStringLiteral("I"));
        return false;
    }
    m_categoryPicture->setPixmap(QPixmap(file));
    m_category = category;
    for (QToolButton* icon : std::as_const(m_icons))
        icon->setDown(false);
    // Only areas that have a command show the hand cursor. For 车辆管理 that is area 0 alone.
    for (int i = 0; i < 5; ++i)
        m_areas[i]->setCursor(areaCommand(category, i) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return true;
}

void TF_guide::clickArea(int area) {
    // Nothing runs for an empty area or when no runner was given.
    if (const auto c = areaCommand(m_category, area); c && m_run)
        m_run(*c);
}

void TF_guide::keyPressEvent(QKeyEvent* e) {
    // Enter opens what the focused area or icon names, as Space does (the buttons leave Enter
    // to a dialog's default button, and this is no dialog)
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        !(e->modifiers() & ~Qt::KeypadModifier)) {
        // The focused button must lie inside this page and be enabled. Otherwise the key goes to
        // QWidget's own handling.
        if (auto* b = qobject_cast<QAbstractButton*>(focusWidget());
            b && isAncestorOf(b) && b->isEnabled()) {
            b->animateClick();
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

void TF_guide::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_background->setGeometry(rect());
    // category icons in rows right of the column, below the title; the close icon in the corner
    const int left = kColumnPos.x() + kColumnWidth + 30;
    // The icon pitch is 104 pixels. At a width of 640, left is 274 and perRow is (640 − 294) / 104
    // = 3, so the six icons fill two rows at y 190 and 286.
    const int perRow = qMax(1, (width() - left - 20) / 104);
    for (int i = 0; i < m_icons.size(); ++i)
        m_icons[i]->move(left + (i % perRow) * 104, 190 + (i / perRow) * 96);
    // Rows are rounded up. With three per row, (6 + 2) / 3 = 2, which puts the dashboard at 190 +
    // 192 + 8 = 390.
    const int rows = int((m_icons.size() + perRow - 1) / perRow);
    m_dashboard->move(left, 190 + rows * 96 + 8);
    m_close->move(width() - 80, 12);
}

} // namespace freight
