/*
 * Builds the maintenance window frame: a toolbar made from a table of eight button definitions, a
 * splitter holding the list panel and the work panel, and a status bar with two label panels. Each
 * button is wired to a virtual click handler, and by default the handler falls through to a Do*
 * method that flips the adding, editing, deleting and browsing flags and calls SetButtons.
 * SetButtons enables the commands and the list panel for the state, then calls StateChanged.
 * closeEvent, showEvent and event guard or reapply that state. An application-wide event filter
 * sends key presses in this window's focused control to handleKey, which makes Enter move through
 * the form.
 */
#include "ui/frames/maintenance_frame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

#include "core/db/app_settings.h"
#include "core/db/audit.h"
#include "core/db/database.h"
#include "ui/common/prompts.h"
#include "ui/common/scan_field.h"
#include "ui/common/session.h"
#include "ui/common/tool_icons.h"

namespace freight {

namespace {
// One toolbar button: the object name the code finds it by, the caption with its & mnemonic, the
// text used for both tooltip and status tip, the icon, and whether a separator goes in front of
// it.
struct ButtonDef {
    const char* name;
    const char* caption;
    const char* hint;
    ToolIcon icon;
    bool separatorBefore;
};
// Array order is toolbar order, and separators fall before 确定, 删除 and 关闭. The names must match the
// strings given to toolButton() in the constructor and in SetButtons, because the buttons are
// looked up by these names.
const ButtonDef kButtons[] = {
    {"New_ToolButton", "  增加[&N]  ", "增加记录", ToolIcon::New, false},
    {"Edit_ToolButton", "编辑[&E]", "编辑当前的记录", ToolIcon::Edit, false},
    {"Save_ToolButton", "确定[&S]", "保存当前的数据", ToolIcon::Save, true},
    {"Cancel_ToolButton", "取消[&I]", "取消当前的操作", ToolIcon::Cancel, false},
    {"Delete_ToolButton", "删除[&D]", "删除当前记录", ToolIcon::Delete, true},
    {"Find_ToolButton", "查询[&F]", "查询记录", ToolIcon::Find, false},
    {"Print_ToolButton", "打印[&P]", "打印报表", ToolIcon::Print, false},
    {"TBtnClose", "关闭[&C]", "关闭当前窗口", ToolIcon::Close, true},
};
} // namespace

TFBSM::TFBSM(Database* db, UiSession& session, const AppSettings* settings, QWidget* parent)
    : QWidget(parent), m_db(db), m_session(session) {
    setObjectName(QStringLiteral("FBSM"));
    // fields the clerk cannot change look it
    setStyleSheet(
        QStringLiteral("QLineEdit[readOnly=\"true\"], QAbstractSpinBox[readOnly=\"true\"] "
                       "{ background-color: #eef0f3; color: #404040; }"));
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar4"));
    // 79 x 35 leaves room for the caption under a small picture
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(16, 16));
    // addWidget wraps each button in a QAction, which is kept by object name. A widget inside a
    // QToolBar is shown or hidden through its action, so setToolButtonShown works on the action
    // and not on the button.
    for (const ButtonDef& b : kButtons) {
        if (b.separatorBefore)
            m_toolBar->addSeparator();
        auto* button = new QToolButton(m_toolBar);
        button->setObjectName(QLatin1String(b.name));
        button->setText(QString::fromUtf8(b.caption));
        button->setToolTip(QString::fromUtf8(b.hint));
        button->setStatusTip(QString::fromUtf8(b.hint));
        // The accessible name is the caption with the & and the padding removed: "  增加[&N]  "
        // becomes "  增加[N]  " and then, trimmed, "增加[N]".
        button->setAccessibleName(QString::fromUtf8(b.caption).remove(QLatin1Char('&')).trimmed());
        button->setIcon(toolIcon(b.icon));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(true);
        button->setFixedSize(79, 35);
        m_toolActions.insert(button->objectName(), m_toolBar->addWidget(button));
    }
    m_toolBar->setStyleSheet(focusedToolButtonStyle());
    top->addWidget(m_toolBar);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_panel2 = new QWidget(m_splitter);
    m_panel2->setObjectName(QStringLiteral("Panel2"));
    m_panel3 = new QWidget(m_splitter);
    m_panel3->setObjectName(QStringLiteral("Panel3"));
    m_splitter->addWidget(m_panel2);
    m_splitter->addWidget(m_panel3);
    // Only the work panel grows when the window is resized. The list panel starts at 172 pixels
    // and can't be dragged below 120.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({172, 800});
    m_panel2->setMinimumWidth(120);
    top->addWidget(m_splitter, 1);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    // Two fixed 50-pixel labels, named StatusBar1_panel0 and StatusBar1_panel1.
    for (int i = 0; i < 2; ++i) {
        auto* panel = new QLabel(m_statusBar);
        panel->setObjectName(QStringLiteral("StatusBar1_panel%1").arg(i));
        panel->setFixedWidth(50);
        m_statusBar->addWidget(panel);
    }
    top->addWidget(m_statusBar);

    // Wraps a member-function pointer in a lambda that calls it through this. The handlers are
    // virtual, so a click runs the derived window's override. The lambda takes no arguments, so
    // clicked's bool is dropped.
    const auto command = [this](void (TFBSM::*handler)()) {
        return [this, handler] { (this->*handler)(); };
    };
    connect(toolButton("New_ToolButton"), &QToolButton::clicked, this,
            command(&TFBSM::New_ToolButtonClick));
    connect(toolButton("Edit_ToolButton"), &QToolButton::clicked, this,
            command(&TFBSM::Edit_ToolButtonClick));
    connect(toolButton("Save_ToolButton"), &QToolButton::clicked, this,
            command(&TFBSM::Save_ToolButtonClick));
    connect(toolButton("Cancel_ToolButton"), &QToolButton::clicked, this,
            command(&TFBSM::Cancel_ToolButtonClick));
    connect(toolButton("Delete_ToolButton"), &QToolButton::clicked, this,
            command(&TFBSM::Delete_ToolButtonClick));
    connect(toolButton("Find_ToolButton"), &QToolButton::clicked, this,
            command(&TFBSM::Find_ToolButtonClick));
    connect(toolButton("Print_ToolButton"), &QToolButton::clicked, this,
            command(&TFBSM::Print_ToolButtonClick));
    connect(toolButton("TBtnClose"), &QToolButton::clicked, this, command(&TFBSM::TBtnCloseClick));

    // Starts in the browse state. StateChanged runs inside SetButtons while the object is still
    // being constructed, so by the C++ rules it reaches TFBSM's empty version and not a derived
    // override.
    m_browsing = true;
    SetButtons(false);
    // This is the fallback for userId(): the settings' user id, or "1" when no settings object was
    // passed.
    m_userId = settings ? settings->userId() : QStringLiteral("1");

    // The window sees every key before its controls do.
    qApp->installEventFilter(this);
}

TFBSM::~TFBSM() {
    qApp->removeEventFilter(this);
}

// findChild searches every level under the toolbar and returns null for a name it doesn't know.
QToolButton* TFBSM::toolButton(const QString& objectName) const {
    return m_toolBar->findChild<QToolButton*>(objectName);
}

// An unknown name finds no action in the hash and is ignored.
void TFBSM::setToolButtonShown(const QString& objectName, bool shown) {
    if (QAction* a = m_toolActions.value(objectName))
        a->setVisible(shown);
}

// true means the edit state: the six browse commands are disabled, 确定 and 取消 are enabled, and the
// list panel is locked. Only m_editState and m_browsing are set here; m_adding, m_editing and
// m_deleting belong to the Do* callers. StateChanged runs last, so an override sees the final
// enabled states.
void TFBSM::SetButtons(bool e) {
    m_editState = e;
    for (const char* name : {"New_ToolButton", "Edit_ToolButton", "Delete_ToolButton",
                             "Find_ToolButton", "Print_ToolButton", "TBtnClose"})
        toolButton(QLatin1String(name))->setEnabled(!e);
    toolButton(QStringLiteral("Save_ToolButton"))->setEnabled(e);
    toolButton(QStringLiteral("Cancel_ToolButton"))->setEnabled(e);
    m_panel2->setEnabled(!e);
    m_browsing = !e;
    StateChanged();
}

// m_adding is set after SetButtons returns, so StateChanged runs while m_adding is still false.
void TFBSM::DoNew() {
    SetButtons(true);
    m_adding = true;
    m_browsing = false;
}

// All three action flags are cleared after SetButtons, so they still hold the pending action when
// StateChanged runs.
void TFBSM::DoCancel() {
    SetButtons(false);
    m_browsing = true;
    m_adding = m_editing = m_deleting = false;
}

// DoSave writes nothing itself; it only returns to browse and clears the action flags.
void TFBSM::DoSave() {
    SetButtons(false);
    m_adding = m_editing = m_deleting = false;
}

// Deleting also passes through the edit state, so the deletion is confirmed with 确定 or abandoned
// with 取消.
void TFBSM::DoDelete() {
    SetButtons(true);
    m_deleting = true;
    // the 删除 button is disabled now: the focus waits on 确定 (Space confirms, Alt+I cancels)
    // instead of leaving the window
    toolButton("Save_ToolButton")->setFocus();
}

// Find and print only put the window back in browse; the action flags stay as they are.
void TFBSM::DoFind() {
    SetButtons(false);
}

void TFBSM::DoPrint() {
    SetButtons(false);
}

void TFBSM::DoEdit() {
    SetButtons(true);
    m_editing = true;
}

// Inside an MDI area the parent is the QMdiSubWindow, and closing it closes the whole sub-window.
// Either path reaches closeEvent, which may refuse the close.
void TFBSM::DoClose() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

// Only the edit state asks 是否退出？; a No ignores the event and the window stays open. On Yes,
// abandonPendingWork runs before DoCancel, so it still sees the pending action flags.
void TFBSM::closeEvent(QCloseEvent* e) {
    if (m_editState) {
        if (!ShowPrompt(this, QStringLiteral("是否退出？"), QStringLiteral("Q"))) {
            e->ignore();
            return;
        }
        abandonPendingWork();
        DoCancel();
    }
    e->accept();
}

// Re-runs SetButtons with the current state, which also calls StateChanged again. The same happens
// on every WindowActivate below.
void TFBSM::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    SetButtons(m_editState);
}

bool TFBSM::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        SetButtons(m_editState);
    return QWidget::event(e);
}

// Returns true to consume the key. Alt+F4 pressed in a control of this window is swallowed and
// does nothing.
bool TFBSM::handleKey(QKeyEvent* ke) {
    if (ke->key() == Qt::Key_F4 && ke->modifiers() == Qt::AltModifier)
        return true;
    // Enter acts only while the work panel is enabled, in this order: a scan field gets the key,
    // then the enterPressed hook may keep the focus, then a focused button is clicked, and
    // otherwise the focus moves to the next control.
    if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && m_panel3->isEnabled()) {
        QWidget* f = focusWidget();
        // a scanner ends each code with Enter: the field reads it, the form does not move on
        if (isScanField(f))
            return false;
        if (enterPressed(f))
            return true;
        if (auto* b = qobject_cast<QAbstractButton*>(f)) {
            b->click();
            return true;
        }
        focusNextChild();
        return true;
    }
    return false;
}

// The filter runs before the control's own handling, so a true from handleKey keeps the key away
// from the field. That is how Enter can move the focus instead of being typed.
bool TFBSM::eventFilter(QObject* watched, QEvent* e) {
    // Only the key as it reaches the focused control of this window, not its propagation.
    if (e->type() == QEvent::KeyPress && watched->isWidgetType() && watched == focusWidget() &&
        isAncestorOf(static_cast<QWidget*>(watched)))
        return handleKey(static_cast<QKeyEvent*>(e));
    return QWidget::eventFilter(watched, e);
}

// A positive session id wins; zero or a negative id falls back to m_userId. For example, userId 0
// gives the settings' id, or "1" when there were no settings.
QString TFBSM::userId() const {
    if (m_session.person().userId > 0)
        return QString::number(m_session.person().userId);
    return m_userId;
}

} // namespace freight
