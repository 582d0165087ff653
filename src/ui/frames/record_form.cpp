#include "ui/frames/record_form.h"

#include <QSqlIndex>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QSqlField>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/app_settings.h"
#include "core/db/audit.h"
#include "core/db/captions.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/paged_list.h"
#include "core/db/schema.h"
#include "core/db/sql_text.h"
#include "core/db/statements.h"
#include "core/db/transaction.h"
#include "core/forms/field_code.h"
#include "core/forms/layout_store.h"
#include "core/masterdata/record_rules.h"
#include "core/text/decimal.h"
#include "core/text/key_filters.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/field_binding.h"
#include "ui/common/list_refresh.h"
#include "ui/common/prompts.h"
#include "ui/common/titled_grid.h"
#include "ui/common/tool_icons.h"
#include "ui/lookup/find_edit.h"

namespace freight {

namespace {

const QString kDetailTables = QStringLiteral("ALL|O_ORDER_FORM|O_ORDER_DETAIL|O_Trans_detail|O_"
                                             "Trans_order|stage|client|ADMIN_AUTO_NUM_TABLE|"
                                             "fee_attr|p_pigu_dtl|SYSTEM_PARAMS|");

bool isEdit(QWidget* w) {
    return qobject_cast<QLineEdit*>(w) != nullptr;
}
bool isMemo(QWidget* w) {
    return qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
}
QString memoText(QWidget* w) {
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->toPlainText();
    if (auto* t = qobject_cast<QTextEdit*>(w))
        return t->toPlainText();
    return {};
}

} // namespace

// --- Tfrm_base --------------------------------------------------------------------------

Tfrm_base::Tfrm_base(QWidget* parent) : QWidget(parent) {
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("pnl_title"));
    m_title->hide();
}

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

void Tfrm_base::closeByEscape() {
    m_closingByEscape = true;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
    m_closingByEscape = false;
}

// --- Tfrm_o ------------------------------------------------------------------------------

Tfrm_o::Tfrm_o(Database& db, AppSettings& settings, QWidget* parent)
    : Tfrm_o(db, settings, Variant::Single, parent) {}

Tfrm_o::Tfrm_o(Database& db, AppSettings& settings, Variant variant, QWidget* parent)
    : Tfrm_base(parent), m_db(db), m_settings(settings), m_variant(variant) {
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
        QAction* a = m_toolBar->addWidget(b);
        m_buttonActions.insert(b->objectName(), a);
        // the state-driven buttons show only in the master/detail form (审核) or never (红冲)
        if (QLatin1String(d.name) == QLatin1String("btn_reverse") ||
            (QLatin1String(d.name) == QLatin1String("btn_check") && variant == Variant::Single))
            a->setVisible(false);
    }
    m_toolBar->setStyleSheet(focusedToolButtonStyle());
    top->addWidget(m_toolBar);

    // the design bar: right-click for the layout menu
    m_designBar = new QWidget(this);
    m_designBar->setObjectName(QStringLiteral("Panel2"));
    m_designBar->setFixedHeight(8);
    m_designBar->setAutoFillBackground(true);
    m_designBar->setToolTip(QStringLiteral("右键：保存设计、打开设计、删除设计"));
    auto* designMenu = new QMenu(m_designBar);
    designMenu->setObjectName(QStringLiteral("PopupMenu_DESIGN"));
    auto* n1 = designMenu->addAction(QStringLiteral("保存设计"));
    n1->setObjectName(QStringLiteral("N1"));
    auto* n2 = designMenu->addAction(QStringLiteral("打开设计"));
    n2->setObjectName(QStringLiteral("N2"));
    auto* n3 = designMenu->addAction(QStringLiteral("删除设计"));
    n3->setObjectName(QStringLiteral("N3"));
    m_designBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(
        m_designBar, &QWidget::customContextMenuRequested, this,
        [this, designMenu](const QPoint& p) { designMenu->popup(m_designBar->mapToGlobal(p)); });
    connect(n1, &QAction::triggered, this, asThisWindow([this] { N1Click(); }));
    connect(n2, &QAction::triggered, this, &Tfrm_o::N2Click);
    connect(n3, &QAction::triggered, this, asThisWindow([this] { N3Click(); }));
    m_design = new QCheckBox(QStringLiteral("设计"), m_designBar);
    m_design->setObjectName(QStringLiteral("chk_design"));
    m_design->hide();
    connect(m_design, &QCheckBox::toggled, this, &Tfrm_o::chk_designClick);
    top->addWidget(m_designBar);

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
    m_find = new TQVRFINDEDIT(m_panel);
    m_find->setObjectName(QStringLiteral("QVRFINDEDIT_find"));
    m_find->Connection = &m_db;
    m_find->SQL = {QStringLiteral("select * from o_order_form")};
    m_find->hide();
    m_clear = new QCheckBox(QStringLiteral("清除"), this);
    m_clear->setObjectName(QStringLiteral("chk_clear"));
    m_clear->setChecked(true);
    m_clear->hide();
    m_panel->installEventFilter(this);
    new ListRefresher(
        this, m_db, [this] { return m_browsing; }, [this] { refreshList(); });

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("Splitter1"));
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

    m_main = new PagedListModel(this);

    reportPageFailures(m_main, this);
    m_detail = new QSqlQueryModel(this);

    // the list grid has no menu of its own: rows are deleted only through 删除, which asks,
    // checks the right and writes the trail

    connect(button(QStringLiteral("btn_add")), &QToolButton::clicked, this,
            asThisWindow([this] { btn_addClick(); }));
    connect(button(QStringLiteral("btn_edit")), &QToolButton::clicked, this,
            asThisWindow([this] { btn_editClick(); }));
    connect(button(QStringLiteral("btn_save")), &QToolButton::clicked, this,
            asThisWindow([this] { btn_saveClick(); }));
    connect(button(QStringLiteral("btn_cancel")), &QToolButton::clicked, this,
            asThisWindow([this] { btn_cancelClick(); }));
    connect(button(QStringLiteral("btn_del")), &QToolButton::clicked, this,
            asThisWindow([this] { btn_delClick(); }));
    connect(button(QStringLiteral("btn_find")), &QToolButton::clicked, this,
            asThisWindow([this] { btn_findClick(); }));
    connect(button(QStringLiteral("btn_print")), &QToolButton::clicked, this,
            asThisWindow([this] { btn_printClick(); }));
    connect(button(QStringLiteral("btn_quit")), &QToolButton::clicked, this,
            &Tfrm_o::btn_quitClick);
}

QToolButton* Tfrm_o::button(const QString& name) const {
    return m_toolBar->findChild<QToolButton*>(name);
}

std::function<void()> Tfrm_o::asThisWindow(std::function<void()> work) {
    return [this, work = std::move(work)] {
        audit::WindowScope trail(m_db, windowTitle());
        work();
    };
}

void Tfrm_o::setDetailSql(const QString& sql, int detailIndex, const QVariantList& binds) {
    m_detailSql = sql;
    m_detailIndex = detailIndex;
    m_detailBinds = binds;
}

void Tfrm_o::setButtonShown(const QString& name, bool shown) {
    if (QAction* a = m_buttonActions.value(name))
        a->setVisible(shown);
    if (!shown)
        button(name)->setEnabled(false);
}

QString Tfrm_o::detailTable() const {
    return GetListItem(QStringLiteral("|"), kDetailTables, m_detailIndex);
}

QString Tfrm_o::tableName() const {
    return GetTableFromSQL(m_mainSql + QLatin1Char('\n')).toUpper();
}

int Tfrm_o::rowCount() const {
    // counted by the database, not by reading the rows
    if (m_mainSql.trimmed().isEmpty())
        return m_main->rowCount();
    return m_db
        .scalar(QStringLiteral("SELECT COUNT(*) FROM (%1) counted").arg(m_mainSql), m_mainBinds)
        .toInt();
}

bool Tfrm_o::hasRows() const {
    return m_main->rowCount() > 0;
}

QSqlRecord Tfrm_o::currentRecord() const {
    if (m_row < 0 || m_row >= m_main->rowCount())
        return m_main->record();
    return m_main->record(m_row);
}

QWidget* Tfrm_o::bound(const char* prefix, const QString& field) const {
    return findFieldControl(m_panel, QLatin1String(prefix), field);
}

int Tfrm_o::fieldCode(QWidget* control) const {
    return control ? control->property("tag").toInt() : 0;
}

QString Tfrm_o::labelCaption(const QString& field) const {
    if (auto* l = qobject_cast<QLabel*>(bound("lbl_", field)))
        return l->text();
    return field;
}

void Tfrm_o::message(const QString& text) {
    PromptSeam::current().show(Prompt{PromptKind::Warning, windowTitle(), text, this});
}

void Tfrm_o::inform(const QString& text) {
    PromptSeam::current().show(Prompt{PromptKind::Information, windowTitle(), text, this});
}

QList<OrderKey> Tfrm_o::mainOrder() const {
    if (!m_mainOrder.isEmpty())
        return m_mainOrder;
    // a list without an order of its own is read in the order of its table's key; one
    // that orders itself is read whole, as it asks
    if (m_mainSql.contains(QLatin1String("order by"), Qt::CaseInsensitive))
        return {};
    const QString key = tableKey();
    if (key.isEmpty())
        return {};
    return {OrderKey{key, false}};
}

void Tfrm_o::reopenMain() {
    QString err;
    // a page of the list; the grid reads the next ones as it scrolls
    if (!m_main->open(m_db, m_mainSql, m_mainBinds, mainOrder(), &err)) {
        message(err);
        return;
    }
    // the grid fetches the rest as it scrolls; only what is needed to keep the row is read
    while (m_row >= m_main->rowCount() && m_main->canFetchMore())
        m_main->fetchMore();
    if (m_row >= m_main->rowCount())
        m_row = m_main->rowCount() - 1;
    if (m_row < 0 && m_main->rowCount() > 0)
        m_row = 0;
}

void Tfrm_o::reopenDetail() {
    if (m_detailSql.trimmed().isEmpty())
        return;
    QSqlQuery q = m_db.select(m_detailSql, m_detailBinds, nullptr, false);
    if (q.isActive()) {
        m_detail->setQuery(std::move(q));
        m_db.watchList(m_detail);
    }
}

void Tfrm_o::refreshList() {
    if (m_mainSql.trimmed().isEmpty() || !m_shown)
        return;
    const QString keyField = rowKeyField();
    const QVariant keep = m_row >= 0 && m_row < m_main->rowCount()
                              ? m_main->record(m_row).value(keyField)
                              : QVariant();
    const int readBefore = qMax(m_main->rowCount(), 1);
    const int row = m_row;
    const int columns = m_main->columnCount();
    reopenMain();
    // a list that could not be read (the server out of reach) comes back with its columns
    // anew: their titles and which are shown are set again
    if (m_main->columnCount() != columns)
        lbl_to_grid();
    int found = -1;
    for (int r = 0; keep.isValid() && found < 0; ++r) {
        if (r >= m_main->rowCount()) {
            if (m_main->rowCount() >= readBefore || !m_main->canFetchMore())
                break;
            m_main->fetchMore();
            continue;
        }
        if (m_main->record(r).value(keyField) == keep)
            found = r;
    }
    m_row = found >= 0               ? found
            : m_main->rowCount() > 0 ? qBound(0, row, m_main->rowCount() - 1)
                                     : -1;
    QTableView* list = m_masterGrid ? m_masterGrid : (m_listMode ? m_grid : nullptr);
    if (list && m_row >= 0)
        list->setCurrentIndex(m_main->index(m_row, 0));
    data_load();
    pbtn_check(true);
}

bool Tfrm_o::locate(const QString& field, const QVariant& value) {
    // rows are read on as far as the one looked for
    const QString wanted = value.toString();
    for (int r = 0;; ++r) {
        if (r >= m_main->rowCount()) {
            if (!m_main->canFetchMore())
                return false;
            m_main->fetchMore();
            if (r >= m_main->rowCount())
                return false;
        }
        if (m_main->record(r).value(field).toString() == wanted) {
            m_row = r;
            QTableView* list = m_masterGrid ? m_masterGrid : (m_listMode ? m_grid : nullptr);
            if (list)
                list->setCurrentIndex(m_main->index(r, 0));
            return true;
        }
    }
}

void Tfrm_o::showEvent(QShowEvent* e) {
    Tfrm_base::showEvent(e);
    if (m_shown)
        return;
    m_shown = true;
    if (!m_title->text().isEmpty())
        setWindowTitle(m_title->text());
    if (!m_mainSql.trimmed().isEmpty()) {
        m_row = 0;
        reopenMain();
        data_load();
    }
    // the field codes' key filters on the bound edits
    const QSqlRecord rec = m_main->record();
    for (int i = 0; i < rec.count(); ++i)
        if (QWidget* e2 = bound("edt_", rec.fieldName(i)))
            attachKeyFilter(e2, fieldCode(e2));
    if (!m_detailSql.trimmed().isEmpty())
        reopenDetail();
    m_grid->setModel(m_detail);
    if (m_masterGrid) {
        m_masterGrid->setModel(m_main);
        if (m_main->rowCount() > 0)
            m_masterGrid->setCurrentIndex(m_main->index(0, 0));
    }
    if (!detailTitles.isEmpty())
        SetGridTitles(m_grid, detailTitles);
    btn_state(true);
    const bool detailOpen = !m_detailSql.trimmed().isEmpty();
    if (m_variant == Variant::MasterDetail && detailOpen) {
        if (m_masterGrid->property("tag").toInt() == 0)
            lbl_to_grid();
    } else if (!detailOpen && m_grid->property("tag").toInt() != -1) {
        // list mode: the list grid shows the main query
        m_listMode = true;
        m_grid->setModel(m_main);
        m_grid->setContextMenuPolicy(Qt::NoContextMenu);
        lbl_to_grid();
        if (m_main->rowCount() > 0)
            m_grid->setCurrentIndex(m_main->index(qMax(0, m_row), 0));
    }
    pbtn_check(true);
}

void Tfrm_o::lbl_to_grid() {
    QTableView* grid = m_listMode ? m_grid : m_masterGrid;
    if (!grid)
        return;
    const QSqlRecord rec = m_main->record();
    for (int c = 0; c < rec.count(); ++c) {
        const QString f = rec.fieldName(c);
        const bool shown =
            listColumns.isEmpty() ||
            std::any_of(listColumns.begin(), listColumns.end(),
                        [&f](const QString& l) { return l.compare(f, Qt::CaseInsensitive) == 0; });
        grid->setColumnHidden(c, !shown);
        if (listTitles.contains(f.toLower()))
            m_main->setHeaderData(c, Qt::Horizontal, listTitles.value(f.toLower()));
        else if (auto* l = qobject_cast<QLabel*>(bound("lbl_", f)))
            m_main->setHeaderData(c, Qt::Horizontal, l->text());
    }
}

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
    if (m_detailIndex != 0)
        pbtn_check(browsing);
    if (m_variant == Variant::Single)
        m_grid->setEnabled(browsing || !m_listMode);
    else
        m_masterGrid->setEnabled(browsing);
    EnableFieldControls(m_panel, m_main->record(), !browsing);
}

void Tfrm_o::pbtn_check(bool) {
    if (!hasRows())
        for (const char* n : {"btn_edit", "btn_del", "btn_check", "btn_reverse", "btn_find"})
            button(QLatin1String(n))->setEnabled(false);
}

void Tfrm_o::data_load() {
    if (m_row >= 0 && m_row < m_main->rowCount())
        ShowFieldsInControls(m_panel, m_main->record(m_row));
}

void Tfrm_o::clear_inputs() {
    if (m_clear->isChecked()) {
        const QString table = tableName();
        for (QWidget* w : m_panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w == m_find)
                continue;
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                const int code = fieldCode(e);
                if (code != -1)
                    e->clear();
                if (code == 10008888 &&
                    e->objectName().startsWith(QLatin1String("Edt_"), Qt::CaseInsensitive)) {
                    // the number as the counter stands; the save takes the number for real
                    const QString field = e->objectName().mid(4).toUpper();
                    EnsureAutoNumRow(m_db, table, field);
                    if (const std::optional<int> n = GetAutoNum(m_db, table, field)) {
                        e->setText(QString::number(*n));
                        m_previewNumbers.insert(e, e->text());
                    }
                }
            } else if (auto* d = qobject_cast<QDateTimeEdit*>(w)) {
                d->setDateTime(QDateTime::currentDateTime());
            } else if (isMemo(w)) {
                if (auto* p = qobject_cast<QPlainTextEdit*>(w))
                    p->clear();
                else if (auto* t = qobject_cast<QTextEdit*>(w))
                    t->clear();
            } else if (auto* c = qobject_cast<QComboBox*>(w)) {
                if (c->currentIndex() < 0 && c->count() > 0)
                    c->setCurrentIndex(0);
            }
        }
    }
    if (m_detailIndex != 0) {
        ExecTempSQL(m_db, QStringLiteral("DELETE FROM O_ORDER_DETAIL_tmp"));
        reopenDetail();
        if (!detailTitles.isEmpty())
            SetGridTitles(m_grid, detailTitles);
    }
}

void Tfrm_o::btn_addClick() {
    btn_state(false);
    m_addFlag = 1;
    m_previewNumbers.clear();
    button(QStringLiteral("btn_add"))->setProperty("tag", 1);
    clear_inputs();
    // the first field that takes typing gets the focus
    for (QWidget* w : m_panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != m_find && w->isEnabled() && w->focusPolicy() != Qt::NoFocus &&
            !qobject_cast<QLabel*>(w)) {
            w->setFocus();
            break;
        }
}

QString Tfrm_o::tableKey() const {
    const QString table = GetTableFromSQL(m_mainSql + QLatin1Char('\n')).trimmed();
    const QSqlIndex key = m_db.connection().primaryIndex(table);
    return key.count() == 1 ? key.fieldName(0) : QString();
}

QString Tfrm_o::rowKeyField() const {
    // the table's own key where it has one: the first column need not tell rows apart
    if (const QString key = tableKey(); !key.isEmpty())
        return key;
    const QSqlRecord rec = m_main->record();
    return rec.count() > 0 ? rec.fieldName(0) : QString();
}

void Tfrm_o::btn_editClick() {
    btn_state(false);
    m_addFlag = 0;
    button(QStringLiteral("btn_add"))->setProperty("tag", 0);
    const QSqlRecord r = currentRecord();
    m_editedKey = r.count() > 0 ? r.value(rowKeyField()) : QVariant();
}

bool Tfrm_o::checkFields() {
    const QSqlRecord rec = m_main->record();
    const bool master = m_variant == Variant::MasterDetail;
    const QString empty = master ? QStringLiteral("字段值不能为空") : QStringLiteral("不能为空");
    auto failAt = [this](QWidget* w, const QString& text) {
        message(text);
        if (w && w->isEnabled() && w->focusPolicy() != Qt::NoFocus)
            w->setFocus();
        return false;
    };
    for (int i = 0; i < rec.count(); ++i) {
        const QString f = rec.fieldName(i).trimmed();
        QWidget* combo = bound("cbo_", f);
        if (auto* db = qobject_cast<TQVRDBComboBox*>(combo);
            db && db->currentText().trimmed().isEmpty())
            return failAt(db, labelCaption(f) + empty);
        QWidget* edit = bound("edt_", f);
        if (auto* fe = qobject_cast<TQVRFINDEDIT*>(edit); fe && fe->text().trimmed().isEmpty())
            return failAt(fe, labelCaption(f) + empty);
        if (auto* e = qobject_cast<QLineEdit*>(edit)) {
            const FieldCode code = FieldCode::parse(fieldCode(e));
            if (e->text().trimmed().isEmpty() && (master || code.required))
                return failAt(e, labelCaption(f) + empty);
            // a number column takes a number: "7abc" is not stored as 7 or as nothing
            const ColumnKind kind = columnKind(f, rec.field(i).metaType());
            if ((kind == ColumnKind::Integer || kind == ColumnKind::Float) &&
                !e->text().trimmed().isEmpty() && numberValue(e->text().trimmed()).isNull())
                return failAt(e, labelCaption(f) + QStringLiteral("只能填写数字"));
            // a number shown at 增加 and left as it is: when another clerk's save has moved the
            // counter on since, this save takes the next number and the shown one is no clash
            const bool numberedAtSave =
                m_addFlag == 1 && m_previewNumbers.value(e) == e->text() &&
                GetAutoNum(m_db, tableName(), e->objectName().mid(4).toUpper()).value_or(0) !=
                    e->text().toInt();
            if (!master && code.isKey && m_addFlag == 1 && !numberedAtSave) {
                // the key must not be used yet
                const QVariant used =
                    m_db.scalar(QStringLiteral("SELECT 1 FROM (%1) q WHERE %2 = ?")
                                    .arg(m_mainSql, Dialect::quoteIdentifier(f)),
                                {e->text()});
                if (used.isValid())
                    return failAt(e, labelCaption(f) + QStringLiteral("不能重复"));
            }
        }
        if (QWidget* memo = bound("mmo_", f);
            memo && isMemo(memo) && memoText(memo).trimmed().isEmpty())
            return failAt(memo, labelCaption(f) + empty);
    }
    // the table's own rules (a name that must tell its row apart), before anything is written;
    // the save checks them again in its unit of work
    if (const records::Refusal r = recordRefusal(); !r.ok()) {
        QWidget* at = bound("edt_", r.field);
        return failAt(at ? at : bound("cbo_", r.field), r.message);
    }
    return true;
}

records::Refusal Tfrm_o::recordRefusal() const {
    const QSqlRecord rec = m_main->record();
    QVariantHash values;
    for (int i = 0; i < rec.count(); ++i)
        if (const QVariant v = controlValue(rec.fieldName(i).trimmed(), i); v.isValid())
            values.insert(rec.fieldName(i).trimmed(), v);
    return records::checkRecord(m_db, GetTableFromSQL(m_mainSql + QLatin1Char('\n')).trimmed(),
                                values, rowKeyField(), m_addFlag == 1 ? QVariant() : m_editedKey);
}

QVariant Tfrm_o::controlValue(const QString& f, int column) const {
    const QSqlRecord rec = m_main->record();
    const ColumnKind kind = columnKind(f, rec.field(column).metaType());
    auto typed = [kind, this](const QString& text) -> QVariant {
        switch (kind) {
        case ColumnKind::Integer:
        case ColumnKind::Float:
            return text.trimmed().isEmpty() ? QVariant(QMetaType(QMetaType::Double))
                                            : numberValue(text);
        case ColumnKind::DateTime:
            return m_db.dateValue(Dialect::dateFrom(text));
        default:
            return text;
        }
    };
    QVariant value; // invalid: no control writes this field
    if (auto* e = qobject_cast<QLineEdit*>(bound("edt_", f)))
        value = typed(e->text().trimmed());
    if (QWidget* m = bound("mmo_", f); m && isMemo(m))
        value = typed(memoText(m).trimmed());
    if (auto* d = qobject_cast<QDateTimeEdit*>(bound("cal_", f)))
        value = m_db.dateValue(d->dateTime());
    QWidget* combo = bound("cbo_", f);
    if (auto* db = qobject_cast<TQVRDBComboBox*>(combo)) {
        const QVariant v = db->Value();
        value = kind == ColumnKind::Integer && v.isValid() ? QVariant(v.toLongLong()) : v;
    } else if (auto* c = qobject_cast<QComboBox*>(combo)) {
        value = typed(c->currentText());
    }
    return value;
}

QString Tfrm_o::savedText(QLineEdit* edit) const {
    return m_takenNumbers.value(edit, edit->text());
}

bool Tfrm_o::writeRecord(QString* error) {
    const QString table = tableName();
    const QSqlRecord rec = m_main->record();
    QStringList cols;
    QVariantList values;
    for (int i = 0; i < rec.count(); ++i) {
        const QString f = rec.fieldName(i).trimmed();
        QVariant v = controlValue(f, i);
        // a key edit raises its counter on every save, in the save's own unit of work; a new
        // record whose number was left as shown takes the number the counter gives now, which
        // differs from the shown one when another clerk saved first
        if (auto* e = qobject_cast<QLineEdit*>(bound("edt_", f)); e && fieldCode(e) == 10008888) {
            const QString field = e->objectName().mid(4).toUpper();
            const std::optional<int> n = TakeAutoNum(m_db, table, field, error);
            if (!n)
                return false;
            if (m_addFlag == 1 && m_previewNumbers.value(e) == e->text()) {
                v = v.typeId() == QMetaType::QString ? QVariant(QString::number(*n))
                                                     : QVariant(qlonglong(*n));
                m_takenNumbers.insert(e, QString::number(*n));
            }
        }
        if (!v.isValid())
            continue;
        cols << Dialect::quoteIdentifier(f);
        values << v;
    }
    if (cols.isEmpty())
        return true;
    // checked again inside the unit: another clerk may have saved the same name meanwhile
    if (const records::Refusal r = recordRefusal(); !r.ok()) {
        if (error)
            *error = r.message;
        return false;
    }
    const int keyAt = int(cols.indexOf(Dialect::quoteIdentifier(rowKeyField())));
    m_writtenKey = m_addFlag == 1 ? (keyAt >= 0 ? values.value(keyAt) : QVariant()) : m_editedKey;
    const QString tableSql = GetTableFromSQL(m_mainSql + QLatin1Char('\n'));
    if (m_addFlag == 1) {
        QStringList marks(cols.size(), QStringLiteral("?"));
        return m_db.exec(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(tableSql, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
            values, error);
    }
    QStringList sets;
    for (const QString& c : cols)
        sets << c + QStringLiteral(" = ?");
    values << m_editedKey;
    int rows = 0;
    if (!m_db.exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                       .arg(tableSql, sets.join(QStringLiteral(", ")),
                            Dialect::quoteIdentifier(rowKeyField())),
                   values, error, &rows))
        return false;
    if (rows == 0) {
        if (error)
            *error = QStringLiteral("这条记录已被其他用户删除，修改没有保存。");
        return false;
    }
    return true;
}

void Tfrm_o::btn_saveClick() {
    if (!checkFields())
        return;
    const QString orderId = [this] {
        auto* e = qobject_cast<QLineEdit*>(bound("edt_", QStringLiteral("ORDER_ID")));
        return e ? e->text().trimmed() : QString();
    }();
    QString err;
    if (m_detailIndex != 0) {
        if (m_detail->rowCount() == 0) {
            message(QStringLiteral("明细表不能为空"));
            m_grid->setFocus();
            return;
        }
    }
    const QSqlRecord rec = m_main->record();
    m_takenNumbers.clear();
    if (!m_db.allowed(Right::MasterData, &err)) {
        message(QStringLiteral("保存失败\n") + err);
        return;
    }
    {
        Transaction tx(m_db);
        bool ok = tx.isActive();
        const QString table = GetTableFromSQL(m_mainSql + QLatin1Char('\n')).trimmed();
        audit::RowWatch watch(m_db, table, rowKeyField(),
                              m_addFlag == 1 ? QVariant() : m_editedKey);
        m_writtenKey = QVariant();
        if (ok && m_detailIndex != 0 && m_addFlag != 1)
            ok = m_db.exec(QStringLiteral("DELETE FROM %1 WHERE order_id = ?").arg(detailTable()),
                           {orderId}, &err);
        if (ok && m_detailIndex != 5)
            ok = writeRecord(&err) && afterWrite(&err);
        if (ok && m_detailIndex != 0) {
            const QString table = detailTable();
            while (m_detail->canFetchMore())
                m_detail->fetchMore(); // every row is saved, not just those the grid has shown
            for (int r = 0; ok && r < m_detail->rowCount(); ++r) {
                const QSqlRecord d = m_detail->record(r);
                TempQuery target =
                    OpenTempQuery(m_db, QStringLiteral("SELECT * FROM %1 WHERE 1=2").arg(table));
                const QSqlRecord t = target.query.record();
                QStringList cols;
                QVariantList values;
                for (int c = 0; c < t.count(); ++c) {
                    cols << Dialect::quoteIdentifier(t.fieldName(c));
                    values << (c == 0 ? QVariant(orderId) : d.value(t.fieldName(c)));
                }
                QStringList marks(cols.size(), QStringLiteral("?"));
                ok = m_db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(table, cols.join(QStringLiteral(", ")),
                                        marks.join(QStringLiteral(", "))),
                               values, &err);
            }
        }
        if (ok && m_detailIndex != 5 && m_writtenKey.isValid()) {
            watch.setKey(m_writtenKey);
            ok = watch.finish(m_addFlag == 1 ? audit::action::Create : audit::action::Change, &err);
        }
        if (ok && !tx.commit()) {
            ok = false;
            err = m_db.lastError();
        }
        if (!ok) {
            tx.rollback();
            // the form stays as typed, ready for another 确定 or 取消
            message(err.isEmpty() ? QStringLiteral("保存失败")
                                  : QStringLiteral("保存失败\n") + err);
            return;
        }
    }
    // the numbers taken now, in place of the ones shown at 增加
    for (auto it = m_takenNumbers.cbegin(); it != m_takenNumbers.cend(); ++it)
        it.key()->setText(it.value());
    m_takenNumbers.clear();
    const QVariant key = [&] {
        const QString keyField = rowKeyField();
        const QVariant v =
            rec.count() > 0 ? controlValue(keyField, rec.indexOf(keyField)) : QVariant();
        return v.isValid() ? v : m_editedKey;
    }();
    btn_state(true);
    const bool added = m_addFlag == 1;
    reopenMain();
    if (rec.count() > 0)
        locate(rowKeyField(), key);
    data_load();
    inform(added || m_variant == Variant::MasterDetail ? QStringLiteral("数据已经存盘")
                                                       : QStringLiteral("数据已经更新"));
    pbtn_check(true);
}

void Tfrm_o::btn_cancelClick() {
    btn_state(true);
    data_load();
    pbtn_check(true);
}

void Tfrm_o::btn_delClick() {
    if (!PromptSeam::current().show(Prompt{PromptKind::Question, QStringLiteral("删除信息"),
                                           QStringLiteral("真的删除吗"), this}))
        return;
    const QSqlRecord r = currentRecord();
    QString refusal;
    if (!m_db.allowed(Right::MasterData, &refusal)) {
        message(QStringLiteral("删除失败\n") + refusal);
        return;
    }
    bool ok = r.count() > 0 && m_row >= 0;
    if (ok) {
        Transaction tx(m_db);
        int rows = 0;
        const QString key = rowKeyField();
        audit::RowWatch watch(m_db, GetTableFromSQL(m_mainSql + QLatin1Char('\n')).trimmed(), key,
                              r.value(key));
        ok = m_db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                           .arg(GetTableFromSQL(m_mainSql + QLatin1Char('\n')),
                                Dialect::quoteIdentifier(key)),
                       {r.value(key)}, nullptr, &rows) &&
             rows > 0 && // gone already: another clerk deleted it
             watch.finish(audit::action::Delete, nullptr, true);
        if (ok && m_detailIndex != 0) {
            auto* e = qobject_cast<QLineEdit*>(bound("edt_", QStringLiteral("ORDER_ID")));
            ExecTempSQL(m_db,
                        QStringLiteral("DELETE FROM %1 WHERE order_id = ?").arg(detailTable()),
                        {e ? e->text() : QString()});
        }
        ok = ok && tx.commit();
    }
    if (ok) {
        reopenMain();
        QTableView* list = m_masterGrid ? m_masterGrid : (m_listMode ? m_grid : nullptr);
        if (list && m_row >= 0)
            list->setCurrentIndex(m_main->index(m_row, 0));
        data_load();
        inform(QStringLiteral("删除成功"));
    } else {
        message(QStringLiteral("删除失败"));
    }
    if (m_variant == Variant::Single)
        pbtn_check(true);
}

void Tfrm_o::btn_findClick() {
    data_load();
    pbtn_check(true);
}

void Tfrm_o::qrymain_to_qryfind() {
    m_find->SQL = {m_mainSql};
    m_find->PRIMARY_KEY = keyField;
    m_find->RowKey = tableKey(); // a table without a single-column key is read whole
    m_find->SubSQL = m_detailSql.isEmpty() ? QStringList() : QStringList{m_detailSql};
    m_find->clear();
    m_find->ShowLookup();
    if (m_find->Recordcount() >= 1) {
        const QSqlRecord rec = m_main->record();
        if (rec.count() > 0)
            locate(rec.fieldName(0), m_find->value(0, 0).toString().trimmed());
    }
    m_find->SQL.clear();
}

void Tfrm_o::btn_quitClick() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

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

void Tfrm_o::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        closeByEscape();
        return;
    }
    // Enter moves on to the next field; in a find edit while a record is being entered it
    // first runs the edit's lookup
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        e->modifiers() == Qt::NoModifier) {
        if (auto* find = qobject_cast<TQVRFINDEDIT*>(focusWidget());
            find && isAncestorOf(find) && !button(QStringLiteral("btn_add"))->isEnabled())
            find->ShowLookup();
        focusNextChild();
        return;
    }
    QWidget::keyPressEvent(e);
}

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
    // dragging the field controls while designing
    if (m_design->isChecked() && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->parentWidget() == m_panel && w != m_find) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (e->type() == QEvent::MouseButtonPress) {
                m_dragged = w;
                m_grab = me->position().toPoint();
                return true;
            }
            if (e->type() == QEvent::MouseMove && m_dragged == w) {
                w->move(m_panel->mapFromGlobal(me->globalPosition().toPoint()) - m_grab);
                return true;
            }
            if (e->type() == QEvent::MouseButtonRelease && m_dragged == w) {
                w->move(m_panel->mapFromGlobal(me->globalPosition().toPoint()) - m_grab);
                m_dragged = nullptr;
                return true;
            }
        }
    }
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (ke->key() == Qt::Key_Escape) {
            closeByEscape();
            return true;
        }
    }
    return Tfrm_base::eventFilter(watched, e);
}

void Tfrm_o::chk_designClick() {
    // with the switch on, the field controls can be dragged to new places
    for (QWidget* w : m_panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w == m_find)
            continue;
        if (m_design->isChecked())
            w->installEventFilter(this);
        else
            w->removeEventFilter(this);
    }
}

void Tfrm_o::N2Click() {}

void Tfrm_o::N3Click() {
    const QString t = tableName();
    if (QString err; !layouts::remove(m_db, t, &err)) {
        message(QStringLiteral("表设计没有删除\n") + err);
        return;
    }
    inform(QStringLiteral("成功删除表设计") + t);
}

void Tfrm_o::N1Click() {
    const QString t = tableName();
    const QSqlRecord rec = m_main->record();
    QList<layouts::StoredControl> controls;
    // what the previous field left, for a field without a control of its own
    QString kind;
    QRect geo;
    int tag = 0;
    for (int i = 0; i < rec.count(); ++i) {
        const QString field = rec.fieldName(i).trimmed();
        const QString F = field.toUpper();
        auto* label = qobject_cast<QLabel*>(bound("lbl_", field));
        if (label) {
            layouts::StoredControl l;
            l.name = l.caption = QStringLiteral("LBL_") + F;
            l.kind = QStringLiteral("TLABEL");
            l.geometry = label->geometry();
            l.isLabel = true;
            controls << l;
        }
        layouts::StoredControl c;
        QWidget* control = nullptr;
        if (QWidget* e = bound("Edt_", field); e && isEdit(e))
            control = e, kind = QStringLiteral("TEDIT");
        if (auto* d = qobject_cast<QDateTimeEdit*>(bound("cal_", field)))
            control = d, kind = QStringLiteral("TDATETIMEPICKER");
        if (auto* combo = qobject_cast<QComboBox*>(bound("cbo_", field))) {
            control = combo;
            if (auto* db = qobject_cast<TQVRDBComboBox*>(combo)) {
                kind = QStringLiteral("TQVRDBCOMBOBOX");
                c.sql = db->SQL().join(QLatin1Char('\n'));
                c.displayField = db->DisplayDataField;
                c.resultField = db->ResultDataField;
            } else {
                kind = QStringLiteral("TCOMBOBOX");
                for (int k = 0; k < combo->count(); ++k)
                    c.defaults += combo->itemText(k) + QLatin1Char('|');
            }
        }
        if (control) {
            geo = control->geometry();
            tag = fieldCode(control);
        }
        c.name = F;
        c.caption = label ? label->text() : F;
        c.kind = kind;
        c.geometry = geo;
        c.tag = tag;
        controls << c;
    }
    // the whole layout is stored, or nothing of it
    if (QString err; !layouts::save(m_db, t, controls, &err)) {
        message(QStringLiteral("界面设计没有保存\n") + err);
        return;
    }
    // the designer's own title, but the icon of work done
    PromptSeam::current().show(Prompt{PromptKind::Information,
                                      QStringLiteral("Kelvo Administration"),
                                      QStringLiteral("成功保存界面设计"), this});
}

// --- Tfrm_o2 -----------------------------------------------------------------------------

Tfrm_o2::Tfrm_o2(Database& db, AppSettings& settings, QWidget* parent)
    : Tfrm_o(db, settings, Variant::MasterDetail, parent) {
    setObjectName(QStringLiteral("frm_o2"));
}

void Tfrm_o2::btn_cancelClick() {
    btn_state(true);
}

void Tfrm_o2::btn_delClick() {
    Tfrm_o::btn_delClick();
}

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
