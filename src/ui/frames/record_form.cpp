/*
 * Builds the record forms. Tfrm_base provides a hidden title label, key filters chosen from a
 * field's code, and closing by Esc without the unsaved-changes question. Tfrm_o lays out a
 * ten-button toolbar, the design bar, a field panel and one or two grids depending on the variant,
 * over a paged main model and a detail query model. btn_state switches the toolbar, the grids and
 * the field controls between browsing and entering, and pbtn_check then turns off the commands
 * that need a row. An event filter on the grids loads the clicked or keyed-to row into the
 * controls. Tfrm_o2 is the master/detail variant; in a window named frm_get it also gates 审核 by
 * the row's status.
 */
#include "ui/frames/record_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QSplitter>
#include <QSqlQueryModel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/app_settings.h"
#include "core/db/audit.h"
#include "core/db/database.h"
#include "core/db/paged_list.h"
#include "core/db/sql_text.h"
#include "core/forms/field_code.h"
#include "core/text/key_filters.h"
#include "ui/common/field_binding.h"
#include "ui/common/list_refresh.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/common/tool_icons.h"
#include "ui/lookup/find_edit.h"

namespace freight {

namespace {

// Table names separated by '|', picked by m_detailIndex in detailTable(). A nonzero index also
// makes btn_state run pbtn_check and stops eventFilter from loading rows.
const QString kDetailTables = QStringLiteral("ALL|O_ORDER_FORM|O_ORDER_DETAIL|O_Trans_detail|O_"
                                             "Trans_order|stage|client|ADMIN_AUTO_NUM_TABLE|"
                                             "fee_attr|p_pigu_dtl|SYSTEM_PARAMS|");

} // namespace

// --- Tfrm_base --------------------------------------------------------------------------

Tfrm_base::Tfrm_base(QWidget* parent) : QWidget(parent) {
    // Every form has the title label, but it starts hidden; windows reach it through titlePanel().
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("pnl_title"));
    m_title->hide();
}

// Only line edits get a filter; any other widget returns at once. FieldCode::parse decodes the
// code. Its filter kind installs one of three: a number filter with the code's decimals and total,
// a set filter given "YN", or a set filter given "RON". None installs nothing.
void Tfrm_base::attachKeyFilter(QWidget* w, int code) {
    auto* edit = qobject_cast<QLineEdit*>(w);
    if (!edit)
        return;
    const FieldCode c = FieldCode::parse(code);
    switch (c.filter) {
    case FieldCode::Filter::Number:
        installNumberKeyFilter(edit, c.decimals, c.numberTotal());
        break;
    case FieldCode::Filter::YesNo:
        installSetKeyFilter(edit, QStringLiteral("YN"));
        break;
    case FieldCode::Filter::RON:
        installSetKeyFilter(edit, QStringLiteral("RON"));
        break;
    case FieldCode::Filter::None:
        break;
    }
}

// The flag is up only while the close runs, so closeEvent can tell Esc from the title bar's close.
// It is lowered afterwards, even when the close was refused, so a later close asks again.
void Tfrm_base::closeByEscape() {
    m_closingByEscape = true;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
    m_closingByEscape = false;
}

// --- Tfrm_o ------------------------------------------------------------------------------

Tfrm_o::Tfrm_o(Database& db, UiSession& session, AppSettings& settings, QWidget* parent)
    : Tfrm_o(db, session, settings, Variant::Single, parent) {}

// The public constructor delegates here with Variant::Single. Tfrm_o2 passes MasterDetail, and the
// variant decides the layout and which grid btn_state locks.
Tfrm_o::Tfrm_o(Database& db, UiSession& session, AppSettings& settings, Variant variant,
               QWidget* parent)
    : Tfrm_base(parent), m_db(db), m_session(session), m_settings(settings), m_variant(variant) {
    setObjectName(QStringLiteral("frm_o"));
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar4"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(16, 16));
    struct Def {
        const char* name;
        const char* caption;
        const char* hint;
        ToolIcon icon;
    };
    const Def defs[] = {
        {"btn_add", " 增加[&N]", "增加记录", ToolIcon::New},
        {"btn_edit", "编辑[&E]", "编辑当前的记录", ToolIcon::Edit},
        {"btn_save", "确定[&S]", "保存当前的数据", ToolIcon::Save},
        {"btn_cancel", "取消[&I]", "取消当前的操作", ToolIcon::Cancel},
        {"btn_del", "删除[&D]", "删除当前记录", ToolIcon::Delete},
        {"btn_find", "查询[&F]", "查询记录", ToolIcon::Find},
        {"btn_print", "打印[&P]", "打印报表", ToolIcon::Print},
        {"btn_check", "审核[&C]", "审核", ToolIcon::Save},
        {"btn_reverse", "红冲[&C]", "红冲", ToolIcon::Cancel},
        {"btn_quit", "关闭[&C]", "关闭当前窗口", ToolIcon::Close},
    };
    for (const Def& d : defs) {
        auto* b = new QToolButton(m_toolBar);
        b->setObjectName(QLatin1String(d.name));
        b->setText(QString::fromUtf8(d.caption));
        b->setToolTip(QString::fromUtf8(d.hint));
        b->setAccessibleName(QString::fromUtf8(d.caption).remove(QLatin1Char('&')).trimmed());
        b->setIcon(toolIcon(d.icon));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFixedSize(79, 35);
        // QToolBar shows and hides an added widget through its action. setButtonShown and
        // btn_state therefore read this hash by object name.
        QAction* a = m_toolBar->addWidget(b);
        m_buttonActions.insert(b->objectName(), a);
        // the state-driven buttons show only in the master/detail form (审核) or never (红冲)
        if (QLatin1String(d.name) == QLatin1String("btn_reverse") ||
            (QLatin1String(d.name) == QLatin1String("btn_check") && variant == Variant::Single))
            a->setVisible(false);
    }
    m_toolBar->setStyleSheet(focusedToolButtonStyle());
    top->addWidget(m_toolBar);

    // The design bar is built elsewhere and must exist before it is added under the toolbar.
    buildDesignBar();
    top->addWidget(m_designBar);

    // Every grid is read-only and selects one whole row at a time. Events from both the view and
    // its viewport go to this form's eventFilter, which is where row changes are noticed.
    auto makeGrid = [this](const char* name, QWidget* parent) {
        auto* g = new QTableView(parent);
        g->setObjectName(QLatin1String(name));
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->setSelectionMode(QAbstractItemView::SingleSelection);
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->verticalHeader()->setDefaultSectionSize(22);
        showNumbersReadably(g); // before the filters: they look at the grids, not all made yet
        followContentWidths(g);
        readToEndOnCtrlEnd(g);
        g->installEventFilter(this);
        g->viewport()->installEventFilter(this); // mouse releases reach the viewport, not the view
        return g;
    };
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("pnl_main"));
    // The find edit lives inside the field panel and starts hidden. It keeps pointers to the
    // form's database and session, which the form holds by reference.
    m_find = new TQVRFINDEDIT(m_panel);
    m_find->setObjectName(QStringLiteral("QVRFINDEDIT_find"));
    m_find->Connection = &m_db;
    m_find->Session = &m_session;
    m_find->hide();
    // The 清除 box is created checked and hidden.
    m_clear = new QCheckBox(QStringLiteral("清除"), this);
    m_clear->setObjectName(QStringLiteral("chk_clear"));
    m_clear->setChecked(true);
    m_clear->hide();
    // Key presses that reach the field panel, Esc among them, also pass through eventFilter.
    m_panel->installEventFilter(this);
    // The refresher is given two callbacks: the browsing test and refreshList. Any re-read it
    // starts goes through the overridable refreshList.
    m_refresher = new ListRefresher(
        this, m_db, [this] { return m_browsing; }, [this] { refreshList(); });

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("Splitter1"));
    // Single form: the list grid is on the left, and the field panel sits at the top of the right
    // side with a stretch under it. Master/detail: the filter area is over the master grid on the
    // left, and on the right a vertical splitter puts the field panel above the detail grid.
    if (variant == Variant::Single) {
        m_grid = makeGrid("grd_detail", split);
        split->addWidget(m_grid);
        auto* scroll = new QWidget(split);
        auto* sl = new QVBoxLayout(scroll);
        sl->addWidget(m_panel);
        sl->addStretch();
        split->addWidget(scroll);
        split->setSizes({260, 700});
    } else {
        auto* panel1 = new QWidget(split);
        panel1->setObjectName(QStringLiteral("Panel1"));
        m_filterArea = new QWidget(panel1);
        m_filterArea->setObjectName(QStringLiteral("Panel3"));
        m_masterGrid = makeGrid("grd_main", panel1);
        m_masterGrid->setProperty("tag", -1);
        auto* pl = new QVBoxLayout(panel1);
        pl->setContentsMargins(2, 2, 2, 2);
        pl->addWidget(m_filterArea);
        pl->addWidget(m_masterGrid, 1);
        auto* main0 = new QSplitter(Qt::Vertical, split);
        main0->setObjectName(QStringLiteral("pnl_main0"));
        main0->addWidget(m_panel);
        m_grid = makeGrid("grd_detail", main0);
        main0->addWidget(m_grid);
        split->addWidget(panel1);
        split->addWidget(main0);
        split->setSizes({260, 800});
    }
    top->addWidget(split, 1);
    m_panel->show();

    // Both models are only created here. setMainSql and setDetailSql store SQL and don't run it.
    m_main = new PagedListModel(this);

    reportPageFailures(m_main, this);
    m_detail = new QSqlQueryModel(this);

    // the list grid has no menu of its own: rows are deleted only through 删除, which asks,
    // checks the right and writes the trail

    connect(button(QStringLiteral("btn_add")), &QToolButton::clicked, this,
            [this] { btn_addClick(); });
    connect(button(QStringLiteral("btn_edit")), &QToolButton::clicked, this,
            [this] { btn_editClick(); });
    connect(button(QStringLiteral("btn_save")), &QToolButton::clicked, this,
            [this] { btn_saveClick(); });
    connect(button(QStringLiteral("btn_cancel")), &QToolButton::clicked, this,
            [this] { btn_cancelClick(); });
    connect(button(QStringLiteral("btn_del")), &QToolButton::clicked, this,
            [this] { btn_delClick(); });
    connect(button(QStringLiteral("btn_find")), &QToolButton::clicked, this,
            [this] { btn_findClick(); });
    connect(button(QStringLiteral("btn_print")), &QToolButton::clicked, this,
            [this] { btn_printClick(); });
    connect(button(QStringLiteral("btn_quit")), &QToolButton::clicked, this,
            &Tfrm_o::btn_quitClick);
}

// findChild searches every level under the toolbar and returns null for a name it doesn't know.
QToolButton* Tfrm_o::button(const QString& name) const {
    return m_toolBar->findChild<QToolButton*>(name);
}

// Only stores the values; nothing is queried here. The index also steers btn_state, eventFilter
// and detailTable.
void Tfrm_o::setDetailSql(const QString& sql, int detailIndex, const QVariantList& binds) {
    m_detailSql = sql;
    m_detailIndex = detailIndex;
    m_detailBinds = binds;
}

// Hiding also disables the button. btn_state's set() enables a button only while its action is
// visible, so a button shown again stays off until the next btn_state.
void Tfrm_o::setButtonShown(const QString& name, bool shown) {
    if (QAction* a = m_buttonActions.value(name))
        a->setVisible(shown);
    if (!shown)
        button(name)->setEnabled(false);
}

// Takes the piece at m_detailIndex from kDetailTables, splitting on '|'.
QString Tfrm_o::detailTable() const {
    return GetListItem(QStringLiteral("|"), kDetailTables, m_detailIndex);
}

QString Tfrm_o::tableName() const {
    return table().table().toUpper();
}

// Searches only inside the field panel, so controls elsewhere in the window don't match.
QWidget* Tfrm_o::bound(const char* prefix, const QString& field) const {
    return findFieldControl(m_panel, QLatin1String(prefix), field);
}

// The code is the control's "tag" property. A null control, or a missing or non-numeric tag, gives
// 0.
int Tfrm_o::fieldCode(QWidget* control) const {
    return control ? control->property("tag").toInt() : 0;
}

QString Tfrm_o::labelCaption(const QString& field) const {
    if (auto* l = qobject_cast<QLabel*>(bound("lbl_", field)))
        return l->text();
    return field;
}

// Both prompts go through PromptSeam::current(), so whatever prompt handler is current receives
// them, titled with the window's caption.
void Tfrm_o::message(const QString& text) {
    PromptSeam::current().show(Prompt{PromptKind::Warning, windowTitle(), text, this});
}

void Tfrm_o::inform(const QString& text) {
    PromptSeam::current().show(Prompt{PromptKind::Information, windowTitle(), text, this});
}

// A button is enabled only when the state calls for it and its action is visible, or it has no
// action, so hidden buttons stay disabled. In the single form the list grid stays usable while
// entering unless m_listMode is set; the master grid is locked while entering. Field controls are
// enabled only while not browsing, and m_main->record() is passed along to EnableFieldControls.
void Tfrm_o::btn_state(bool browsing) {
    m_browsing = browsing;
    auto set = [this](const char* n, bool on) {
        QAction* a = m_buttonActions.value(QLatin1String(n));
        button(QLatin1String(n))->setEnabled(on && (!a || a->isVisible()));
    };
    for (const char* n : {"btn_add", "btn_edit", "btn_del", "btn_find", "btn_quit"})
        set(n, browsing);
    set("btn_save", !browsing);
    set("btn_cancel", !browsing);
    // pbtn_check runs only for a nonzero detail index, and it can only turn buttons off.
    if (m_detailIndex != 0)
        pbtn_check(browsing);
    if (m_variant == Variant::Single)
        m_grid->setEnabled(browsing || !m_listMode);
    else
        m_masterGrid->setEnabled(browsing);
    EnableFieldControls(m_panel, m_main->record(), !browsing);
}

// With no rows the row commands are turned off whatever the flag says; with rows, the states
// btn_state set are left alone. The method is virtual, and Tfrm_o2 adds to it.
void Tfrm_o::pbtn_check(bool) {
    if (!hasRows())
        for (const char* n : {"btn_edit", "btn_del", "btn_check", "btn_reverse", "btn_find"})
            button(QLatin1String(n))->setEnabled(false);
}

// An m_row out of range, including the initial -1, leaves the controls as they are.
void Tfrm_o::data_load() {
    if (m_row >= 0 && m_row < m_main->rowCount())
        ShowFieldsInControls(m_panel, m_main->record(m_row));
}

void Tfrm_o::btn_quitClick() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

// The question comes up only while 确定 is enabled, which is while a record is being entered. A No
// ignores the event, and the window stays open.
void Tfrm_o::closeEvent(QCloseEvent* e) {
    // the title bar's close asks about unsaved changes; Esc does not
    if (!m_closingByEscape && button(QStringLiteral("btn_save"))->isEnabled() &&
        !PromptSeam::current().show(Prompt{PromptKind::Question, windowTitle(),
                                           QStringLiteral("数据已经更改，没有保存，真的退出吗"),
                                           this})) {
        e->ignore();
        return;
    }
    e->accept();
}

// Esc is handled before anything else and closes without asking.
void Tfrm_o::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        closeByEscape();
        return;
    }
    // Enter moves on to the next field; in a find edit while a record is being entered it
    // first runs the edit's lookup
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        e->modifiers() == Qt::NoModifier) {
        // The lookup runs only when the focused find edit belongs to this form and 增加 is disabled.
        // The focus moves on either way. Enter with a modifier falls through to QWidget.
        if (auto* find = qobject_cast<TQVRFINDEDIT*>(focusWidget());
            find && isAncestorOf(find) && !button(QStringLiteral("btn_add"))->isEnabled())
            find->ShowLookup();
        focusNextChild();
        return;
    }
    QWidget::keyPressEvent(e);
}

// A row is loaded only on a key or mouse release in the list, and only when there is no detail SQL
// and the detail index is 0. The list is the master grid, or the single form's grid in list mode.
// For example, clicking row 3 sets m_row to 3, shows that row and runs pbtn_check(true). The event
// isn't consumed here, so the grid still handles it.
bool Tfrm_o::eventFilter(QObject* watched, QEvent* e) {
    // moving through the list shows each row
    QTableView* list = m_masterGrid ? m_masterGrid : m_grid;
    if ((watched == list || watched == list->viewport()) &&
        (e->type() == QEvent::KeyRelease || e->type() == QEvent::MouseButtonRelease) &&
        m_detailSql.trimmed().isEmpty() && m_detailIndex == 0 &&
        (m_listMode || list == m_masterGrid)) {
        if (list->currentIndex().isValid()) {
            m_row = list->currentIndex().row();
            data_load();
            pbtn_check(true);
        }
    }
    // Design dragging sees the event before the Esc handling, and a drag consumes it.
    if (designDrag(watched, e))
        return true;
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Esc in any filtered object (grids, viewports, the field panel) closes the form without
        // the unsaved-changes question, like keyPressEvent.
        if (ke->key() == Qt::Key_Escape) {
            closeByEscape();
            return true;
        }
    }
    return Tfrm_base::eventFilter(watched, e);
}

// --- Tfrm_o2 -----------------------------------------------------------------------------

Tfrm_o2::Tfrm_o2(Database& db, UiSession& session, AppSettings& settings, QWidget* parent)
    : Tfrm_o(db, session, settings, Variant::MasterDetail, parent) {
    setObjectName(QStringLiteral("frm_o2"));
}

// Cancel only returns the toolbar and the controls to browsing; Tfrm_o::btn_cancelClick isn't
// called.
void Tfrm_o2::btn_cancelClick() {
    btn_state(true);
}

// Passes the delete on to the base form's handler unchanged.
void Tfrm_o2::btn_delClick() {
    Tfrm_o::btn_delClick();
}

// The base check runs first. With rows, and only in a window named frm_get, 审核 is enabled when the
// current record's status doesn't contain 已处理 and 确定 is disabled. A status of "已处理" therefore
// keeps it off, and so does a record being entered.
void Tfrm_o2::pbtn_check(bool flag) {
    Tfrm_o::pbtn_check(flag);
    if (!hasRows())
        return;
    if (objectName() == QLatin1String("frm_get")) {
        const QString st = currentRecord().value(QStringLiteral("status")).toString();
        button(QStringLiteral("btn_check"))
            ->setEnabled(!st.contains(QStringLiteral("已处理")) &&
                         !button(QStringLiteral("btn_save"))->isEnabled());
    }
}

} // namespace freight
