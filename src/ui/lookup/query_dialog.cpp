#include "ui/lookup/query_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/paged_list.h"
#include "core/db/sql_text.h"
#include "core/reports/xlsx_export.h"
#include "print/document_printer.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/field_layout.h"
#include "ui/common/grid_export.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/lookup/result_model.h"

namespace freight {

namespace {

struct Entry {
    const char* sql;
    const char* caption;
};
const Entry kConnectives[] = {{"AND", "并且"}, {"OR", "或"}};
const Entry kOperators[] = {{"LIKE", "包含"}, {">", ">"},   {">=", ">="}, {"<", "<"},
                            {"<=", "<="},     {"<>", "<>"}, {"=", "="}};

const int kMostValuesOffered = 1000;

const char* kRejected = "语法错误，请检查字段类型/运算符/条件，是否匹配或日期格式是否正确";

// A typed date: "2026-05-04", "2026/5/4", with or without a time.
QDateTime parseDate(const QString& text) {
    const QString t = text.trimmed();
    QDateTime dt = Dialect::dateFrom(t);
    if (dt.isValid())
        return dt;
    for (const char* f : {"yyyy/M/d", "yyyy-M-d", "yyyy.M.d", "yyyyMMdd"}) {
        const QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    return {};
}

} // namespace

QStringList FindSql::lines() const {
    return {select + QLatin1Char(' '), from + QLatin1Char(' '), where + QLatin1Char(' '),
            orderBy + QLatin1Char(' '), groupBy};
}

GridSortPara& Tfrm_find::sortState() {
    static GridSortPara state;
    return state;
}

Tfrm_find::Tfrm_find(Database& db, QWidget* parent) : Tfrm_moxNeoForm(parent), m_db(db) {
    setObjectName(QStringLiteral("frm_find"));
    setModal(true);
    buildUi();
}

Tfrm_find::~Tfrm_find() = default;

void Tfrm_find::buildUi() {
    QWidget* panel = background();
    auto label = [panel](const QString& text, QWidget* buddy) {
        return captionFor(text, buddy, panel);
    };
    m_connective = new QComboBox(panel);
    m_connective->setObjectName(QStringLiteral("x_ljf_ComboBox"));
    for (const Entry& e : kConnectives)
        m_connective->addItem(QString::fromUtf8(e.caption), QString::fromUtf8(e.sql));
    m_field = new QComboBox(panel);
    m_field->setObjectName(QStringLiteral("x_xm_ComboBox"));
    m_field->setMinimumWidth(120);
    m_operator = new QComboBox(panel);
    m_operator->setObjectName(QStringLiteral("x_ysf_ComboBox"));
    for (const Entry& e : kOperators)
        m_operator->addItem(QString::fromUtf8(e.caption), QString::fromUtf8(e.sql));
    m_value = new QLineEdit(panel);
    m_value->setObjectName(QStringLiteral("x_tj_EDIT"));
    m_value->setMinimumWidth(140);
    m_values = new TQVRDBComboBox(panel);
    m_values->setObjectName(QStringLiteral("cbo_tj"));
    m_values->Connection = &m_db;
    m_values->FollowSaves =
        false; // the values of one column for one look: not read again on every save
    m_values->setMinimumWidth(140);
    m_values->setAccessibleName(QStringLiteral("条件值"));
    m_date = new QDateEdit(QDate::currentDate(), panel);
    m_date->setObjectName(QStringLiteral("cal_tj"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_date->setAccessibleName(QStringLiteral("日期"));
    m_date->hide();
    m_pick = new QCheckBox(QStringLiteral("选取"), panel);
    m_pick->setObjectName(QStringLiteral("chk_sele"));
    m_pick->setChecked(true);
    m_sum = new QCheckBox(QStringLiteral("合计"), panel);
    m_sum->setObjectName(QStringLiteral("CheckBox_Sum"));
    m_single = new QRadioButton(QStringLiteral("单项"), panel);
    m_single->setObjectName(QStringLiteral("x_dx"));
    m_single->setChecked(true);
    m_combined = new QRadioButton(QStringLiteral("组合"), panel);
    m_combined->setObjectName(QStringLiteral("x_zh"));
    m_add = new QPushButton(QStringLiteral("&E确认并继续"), panel);
    m_add->setObjectName(QStringLiteral("x_ok_Button"));
    m_add->setEnabled(false);
    m_remove = new QPushButton(QStringLiteral("&D删除本条件"), panel);
    m_remove->setObjectName(QStringLiteral("x_del_Button"));
    m_remove->setEnabled(false);
    for (QPushButton* b : {m_add, m_remove})
        b->setAutoDefault(false);

    m_list = new QListWidget(panel);
    m_list->setObjectName(QStringLiteral("x_tj_ListBox"));
    m_list->setAccessibleName(QStringLiteral("条件列表"));
    m_list->setMaximumHeight(72);
    m_filterList = new QListWidget(panel); // the filter texts, parallel to the conditions shown
    m_filterList->setObjectName(QStringLiteral("x_filter_ListBox"));
    m_filterList->hide();

    m_grid = new QTableView(panel);
    readToEndOnCtrlEnd(m_grid);
    showNumbersReadably(m_grid);
    followContentWidths(m_grid);
    m_grid->setObjectName(QStringLiteral("dbg_Main"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setAccessibleName(QStringLiteral("查询结果"));
    m_grid->horizontalHeader()->setSectionsClickable(true);
    m_grid->verticalHeader()->setDefaultSectionSize(22);
    m_detailGrid = new QTableView(panel);
    showNumbersReadably(m_detailGrid);
    followContentWidths(m_detailGrid);
    m_detailGrid->setObjectName(QStringLiteral("dbg_detail"));
    m_detailGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_detailGrid->setAccessibleName(QStringLiteral("明细"));
    m_detailGrid->setMaximumHeight(170);
    m_detailGrid->hide();

    m_ok = new QPushButton(QStringLiteral("&S确认退出"), panel);
    m_ok->setObjectName(QStringLiteral("x_yesquit_button"));
    m_cancelButton = new QPushButton(QStringLiteral("&X取消退出"), panel);
    m_cancelButton->setObjectName(QStringLiteral("x_cancelquit_button"));
    m_print = new QPushButton(QStringLiteral("&P打印"), panel);
    m_print->setObjectName(QStringLiteral("Btn_Print"));
    m_excel = new QPushButton(QStringLiteral("Excel"), panel);
    m_excel->setObjectName(QStringLiteral("x_print_BitBtn"));
    for (QPushButton* b : {m_ok, m_cancelButton, m_print, m_excel})
        b->setAutoDefault(false);

    auto* conditions = new QGridLayout;
    conditions->addWidget(label(QStringLiteral("连接符"), m_connective), 0, 0);
    conditions->addWidget(m_connective, 1, 0);
    conditions->addWidget(label(QStringLiteral("字段名"), m_field), 0, 1);
    conditions->addWidget(m_field, 1, 1);
    conditions->addWidget(label(QStringLiteral("运算符"), m_operator), 0, 2);
    conditions->addWidget(m_operator, 1, 2);
    conditions->addWidget(label(QStringLiteral("条件"), m_value), 0, 3);
    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(m_value);
    valueRow->addWidget(m_values);
    valueRow->addWidget(m_date);
    conditions->addLayout(valueRow, 1, 3);
    auto* options = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_pick, m_sum, m_single, m_combined, m_add, m_remove})
        options->addWidget(w);
    options->addStretch();
    conditions->addLayout(options, 2, 0, 1, 4);
    conditions->setColumnStretch(3, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {m_ok, m_cancelButton, m_print, m_excel})
        buttons->addWidget(b);

    auto* top = new QVBoxLayout(panel);
    top->setContentsMargins(8, 6, 8, 6);
    top->setSpacing(6);
    top->addLayout(conditions);
    top->addWidget(m_list);
    top->addSpacing(4); // the result grid sits 10 pixels below the condition list
    top->addWidget(m_grid, 1);
    top->addWidget(m_detailGrid);
    top->addLayout(buttons);

    connect(m_field, &QComboBox::currentIndexChanged, this, &Tfrm_find::fieldOrOperatorChanged);
    connect(m_operator, &QComboBox::currentIndexChanged, this, &Tfrm_find::fieldOrOperatorChanged);
    connect(m_values, &QComboBox::currentIndexChanged, this, [this] {
        if (m_values->currentIndex() >= 0)
            m_value->setText(m_values->currentText());
    });
    connect(m_date, &QDateEdit::dateChanged, this, [this] {
        if (m_date->isVisible() || !m_date->isHidden()) {
            QString t = m_date->date().toString(QStringLiteral("yyyy-MM-dd"));
            m_value->setText(t.section(QLatin1Char(' '), 0, 0));
        }
    });
    connect(m_pick, &QCheckBox::toggled, m_values, &QWidget::setVisible);
    connect(m_value, &QLineEdit::textChanged, this,
            [this] { m_add->setEnabled(!m_value->text().trimmed().isEmpty()); });
    connect(m_add, &QPushButton::clicked, this, &Tfrm_find::AddCondition);
    connect(m_remove, &QPushButton::clicked, this, &Tfrm_find::RemoveCondition);
    connect(m_sum, &QCheckBox::toggled, this, &Tfrm_find::setTotalsShown);
    connect(m_ok, &QPushButton::clicked, this, &Tfrm_find::confirm);
    connect(m_cancelButton, &QPushButton::clicked, this, &Tfrm_find::cancel);
    connect(m_print, &QPushButton::clicked, this, &Tfrm_find::print);
    connect(m_excel, &QPushButton::clicked, this, &Tfrm_find::exportToExcel);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &Tfrm_find::sortByColumn);
    connect(m_grid, &QTableView::clicked, this, &Tfrm_find::refreshDetail);
    for (QTableView* g : {m_grid, m_detailGrid})
        connect(g, &QTableView::doubleClicked, this, [this] {
            if (resultRowsUpTo(1) == 0)
                cancel();
            else
                confirm();
        });

    for (QWidget* w : std::initializer_list<QWidget*>{m_connective, m_field, m_operator, m_value,
                                                      m_list, m_grid, m_detailGrid})
        w->installEventFilter(this);

    m_source = new PagedListModel(this);

    reportPageFailures(m_source, this);
    m_result = new ResultModel(this);
    m_result->setSourceModel(m_source);
    m_grid->setModel(m_result);
    m_detailSource = new QSqlQueryModel(this);
    m_detail = new ResultModel(this);
    m_detail->setSourceModel(m_detailSource);
    m_detailGrid->setModel(m_detail);
    resize(900, 600);
}

QString Tfrm_find::baseSql() const {
    return m_sql.lines().join(QLatin1Char('\n'));
}

bool Tfrm_find::openResult(const FindSql& sql, const QVariantList& binds,
                           const RowFilter& callerFilter, QString* error) {
    m_sql = sql;
    m_binds = binds;
    m_callerFilter = callerFilter;
    m_callerFilterActive = !callerFilter.isEmpty();
    if (!requery(error))
        return false;
    // the sort of the last lookup applies when this result has that column
    if (!sortState().field.isEmpty() && m_source->record().indexOf(sortState().field) >= 0)
        requery(nullptr);
    m_columns.clear();
    const QSqlRecord rec = m_source->record();
    for (int i = 0; i < rec.count(); ++i)
        m_columns << GridColumnInfo{rec.fieldName(i), rec.fieldName(i), true,
                                    columnKind(rec.fieldName(i), rec.field(i).metaType())};
    layoutColumns();
    return true;
}

QString Tfrm_find::resultSql(QVariantList* binds) const {
    QString sql = QStringLiteral("SELECT * FROM (\n%1\n) q").arg(baseSql());
    *binds = m_binds;
    if (m_callerFilterActive) {
        sql += QStringLiteral(" WHERE ") + m_callerFilter.where;
        *binds += m_callerFilter.binds;
    } else if (!m_where.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + m_where;
        *binds += m_whereBinds;
    }
    return sql;
}

bool Tfrm_find::keyed() const {
    const QSqlRecord columns = m_source->record();
    return !m_rowKey.isEmpty() && (columns.isEmpty() || columns.indexOf(m_rowKey) >= 0);
}

QList<OrderKey> Tfrm_find::orderFor(const GridSortPara& sort) const {
    // The clicked column first, its empty values last, then the row key that breaks its ties
    // and lets the rows be read a page at a time. Without a key the result is read whole.
    const QSqlRecord columns = m_source->record();
    const bool descending = !sort.marker.isEmpty();
    QList<OrderKey> order;
    if (!sort.field.isEmpty() && columns.indexOf(sort.field) >= 0 &&
        sort.field.compare(m_rowKey, Qt::CaseInsensitive))
        order << OrderKey{sort.field, descending, true};
    if (keyed())
        order << OrderKey{m_rowKey, !order.isEmpty()
                                        ? descending
                                        : sort.field.compare(m_rowKey, Qt::CaseInsensitive) == 0 &&
                                              descending};
    return order;
}

bool Tfrm_find::requery(QString* error) {
    QVariantList binds;
    const QString sql = resultSql(&binds);
    QList<OrderKey> order = orderFor(sortState());
    // a result read in pages is sorted by a column only where that does not make every page
    // sort it whole: otherwise (until conditions narrow it) it is read in the order of its key
    if (keyed() && order.size() > 1 &&
        !checkOrder(m_db, sql, binds, order, kMostRowsSorted).allowed)
        order.removeFirst();
    m_source->setPaged(keyed());
    QString err;
    if (!m_source->open(m_db, sql, binds, order, &err)) {
        if (error)
            *error = err;
        return false;
    }
    if (m_sum && m_sum->isChecked())
        setTotalsShown(true);
    if (m_result->rowCount() > 0)
        m_grid->setCurrentIndex(m_result->index(0, 0));
    return true;
}

void Tfrm_find::setDetail(const QString& subSql, const QString& primaryKey,
                          const QString& subTitles) {
    m_subSql = subSql;
    m_primaryKey = primaryKey;
    m_subTitles = subTitles;
    if (m_subSql.trimmed().isEmpty()) {
        m_grid->setContextMenuPolicy(Qt::NoContextMenu);
        return;
    }
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* show = new QAction(QStringLiteral("子表显示"), m_grid);
    auto* hide = new QAction(QStringLiteral("子表不显示"), m_grid);
    connect(show, &QAction::triggered, m_detailGrid, &QWidget::show);
    connect(hide, &QAction::triggered, m_detailGrid, &QWidget::hide);
    m_grid->addActions({show, hide});
    refreshDetail();
    m_detailGrid->setVisible(m_detail->rowCount() > 0);
}

void Tfrm_find::setColumnCaptions(const QString& names) {
    if (names.isEmpty())
        return;
    QString text = names;
    if (!text.endsWith(QLatin1Char('|')))
        text += QLatin1Char('|');
    const QStringList pieces = text.split(QLatin1Char('|'));
    for (int i = 0; i < m_columns.size(); ++i) {
        const QString piece = pieces.value(i);
        m_columns[i].caption = piece.isEmpty() ? m_columns[i].field : piece;
        m_columns[i].visible = true;
    }
    layoutColumns();
}

void Tfrm_find::setDatabaseKind(const QString& kind) {
    m_kind = kind;
}

bool Tfrm_find::isTextKind(ColumnKind k) const {
    return (m_kind == QLatin1String("Access") || m_kind == QLatin1String("Oracle")) &&
           k == ColumnKind::Text;
}

bool Tfrm_find::isDateKind(ColumnKind k) const {
    return (m_kind == QLatin1String("Access") || m_kind == QLatin1String("Oracle")) &&
           k == ColumnKind::DateTime;
}

ColumnKind Tfrm_find::fieldKind(int index) const {
    return index >= 0 && index < m_columns.size() ? m_columns[index].kind : ColumnKind::Other;
}

void Tfrm_find::prepare() {
    {
        const QSignalBlocker block(m_field);
        m_field->clear();
        for (const GridColumnInfo& c : std::as_const(m_columns))
            m_field->addItem(c.caption, c.field);
        m_field->setCurrentIndex(m_columns.isEmpty() ? -1 : 0);
    }
    for (GridColumnInfo& c : m_columns)
        c.visible = true;
    m_list->clear();
    m_filterList->clear();
    m_conditions.clear();
    m_value->clear();
    m_date->setDate(QDate::currentDate());
    m_grid->setFocus();
    if (!m_subSql.trimmed().isEmpty())
        m_detailGrid->setVisible(m_detail->rowCount() > 0);
    layoutColumns();
    fieldOrOperatorChanged();
}

void Tfrm_find::fieldOrOperatorChanged() {
    const int f = m_field->currentIndex();
    const ColumnKind kind = fieldKind(f);
    m_date->setVisible(isDateKind(kind));
    if (isDateKind(kind))
        m_value->setText(m_date->date().toString(QStringLiteral("yyyy-MM-dd")));
    if (!isTextKind(kind) && m_operator->currentIndex() == 0) {
        const QSignalBlocker block(m_operator);
        m_operator->setCurrentIndex(2);
    }
    if (!m_pick->isChecked() || f < 0)
        return;
    const QString field = m_columns[f].field;
    QString sql;
    if (m_kind == QLatin1String("Access") || m_kind == QLatin1String("Oracle"))
        sql = QStringLiteral("SELECT DISTINCT %1 FROM (%2) %1")
                  .arg(Dialect::quoteIdentifier(field), baseSql());
    else if (m_kind == QLatin1String("Sqlserver"))
        sql = QStringLiteral("SELECT DISTINCT %1 FROM (%2 %3 %4 %5) AS a ORDER BY %1")
                  .arg(Dialect::quoteIdentifier(field), m_sql.select, m_sql.from, m_sql.where,
                       m_sql.groupBy);
    if (sql.isEmpty())
        return;
    // a list to pick from stays short enough to pick from: a key column of a big result
    // would otherwise bring every row into the box
    sql += QStringLiteral(" LIMIT %1").arg(kMostValuesOffered);
    m_values->DisplayDataField = field;
    m_values->ResultDataField = field;
    m_values->setSQL(sql);
    m_values->setBindValues(m_binds);
    m_values->RefreshItems();
    m_value->setText(m_values->currentText());
}

bool Tfrm_find::AddCondition() {
    m_sum->setChecked(false);
    const int f = m_field->currentIndex();
    if (f < 0)
        return false;
    const ColumnKind kind = fieldKind(f);
    if (!isTextKind(kind) && m_operator->currentText().trimmed() == QStringLiteral("包含")) {
        PromptSeam::current().show(Prompt{PromptKind::Warning, QStringLiteral("数据合法性检查"),
                                          QStringLiteral("数值和日期不能用包含"), this});
        m_operator->setCurrentIndex(2);
        return false;
    }
    if (m_single->isChecked()) {
        m_list->clear();
        m_filterList->clear();
        m_conditions.clear();
    }
    const QString value = m_value->text().trimmed().toUpper();
    m_value->setText(value);
    const QString remembered = value;
    if (value.isEmpty()) {
        reapplyConditions();
        return true;
    }
    const QString opSql = m_operator->currentData().toString();
    QString shown = value;
    if (opSql == QLatin1String("LIKE") && !shown.startsWith(QLatin1Char('%')) && !isDateKind(kind))
        shown = QLatin1Char('%') + shown + QLatin1Char('%');
    if (isDateKind(kind))
        shown = shown.trimmed();
    const bool first = m_list->count() == 0;
    const GridColumnInfo& col = m_columns[f];
    QString display = (first ? QString() : m_connective->currentText()) + col.caption +
                      m_operator->currentText() + shown;
    QString filter = QStringLiteral("  ");
    if (!first)
        filter += m_connective->currentData().toString() + QStringLiteral("  ");
    filter += col.field + QStringLiteral("  ") + opSql + QStringLiteral("  ") +
              (isTextKind(kind) ? QLatin1Char('\'') + shown + QLatin1Char('\'') : shown);
    m_list->addItem(display);
    m_filterList->addItem(filter);
    m_conditions << Condition{first ? QString() : m_connective->currentData().toString(), col.field,
                              opSql, value, kind};

    reapplyConditions();
    m_remove->setEnabled(resultRowsUpTo(1) > 0);
    m_value->setText(remembered);
    if (m_lastKeyEnter)
        m_value->selectAll();
    return true;
}

void Tfrm_find::RemoveCondition() {
    if (m_list->count() == 0) {
        m_remove->setEnabled(false);
        return;
    }
    int row = m_list->currentRow();
    if (row < 0)
        row = 0;
    delete m_list->takeItem(row);
    delete m_filterList->takeItem(row);
    m_conditions.removeAt(row);
    reapplyConditions();
    if (resultRowsUpTo(1) == 0)
        m_add->setEnabled(true);
    if (m_list->count() == 0)
        m_remove->setEnabled(false);
}

QStringList Tfrm_find::conditionTexts() const {
    QStringList l;
    for (int i = 0; i < m_list->count(); ++i)
        l << m_list->item(i)->text();
    return l;
}

QStringList Tfrm_find::filterTexts() const {
    QStringList l;
    for (int i = 0; i < m_filterList->count(); ++i)
        l << m_filterList->item(i)->text();
    return l;
}

bool Tfrm_find::reapplyConditions() {
    if (m_list->count() > 0) {
        QListWidgetItem* d = m_list->item(0);
        QListWidgetItem* f = m_filterList->item(0);
        QString dt = d->text();
        QString ft = f->text();
        while (!dt.isEmpty() && dt.at(0).isSpace())
            dt.remove(0, 1);
        while (!ft.isEmpty() && ft.at(0).isSpace())
            ft.remove(0, 1);
        for (const Entry& e : kConnectives) {
            const QString caption = QString::fromUtf8(e.caption);
            if (dt.startsWith(caption)) {
                dt.remove(0, caption.size());
                const QString sql = QString::fromUtf8(e.sql) + QLatin1Char(' ');
                if (ft.startsWith(sql))
                    ft.remove(0, sql.size());
                break;
            }
        }
        d->setText(dt);
        f->setText(ft);
        if (!m_conditions.isEmpty())
            m_conditions[0].connective.clear();
    }

    // The conditions become bound SQL over the fetched columns: a typed value is a value,
    // never part of the statement.
    QStringList parts;
    QVariantList binds;
    for (const Condition& c : std::as_const(m_conditions)) {
        const QString column = Dialect::quoteIdentifier(c.field);
        QString expr;
        if (isTextKind(c.kind) || c.kind == ColumnKind::Other || m_kind.isEmpty() ||
            m_kind == QLatin1String("Sqlserver")) {
            if (c.kind == ColumnKind::Integer || c.kind == ColumnKind::Float) {
                bool ok = false;
                const double n = c.value.toDouble(&ok);
                if (!ok || c.op == QLatin1String("LIKE"))
                    goto rejected;
                expr = QStringLiteral("%1 %2 ?").arg(column, c.op);
                binds << n;
            } else if (c.op == QLatin1String("LIKE")) {
                // the value is bound; its % and _ work as the wildcards the user may type
                expr = QStringLiteral("UPPER(CAST(%1 AS TEXT)) LIKE ? ESCAPE '\\'").arg(column);
                binds << likePattern(c.value);
            } else {
                expr = QStringLiteral("UPPER(CAST(%1 AS TEXT)) %2 ?").arg(column, c.op);
                binds << c.value;
            }
        } else if (isDateKind(c.kind)) {
            const QDateTime dt = parseDate(c.value);
            if (!dt.isValid() || c.op == QLatin1String("LIKE"))
                goto rejected;
            expr = QStringLiteral("%1 %2 ?").arg(column, c.op);
            binds << m_db.dateValue(dt);
        } else {
            bool ok = false;
            const double n = c.value.toDouble(&ok);
            if (!ok || c.op == QLatin1String("LIKE"))
                goto rejected;
            expr = QStringLiteral("%1 %2 ?").arg(column, c.op);
            binds << n;
        }
        if (!parts.isEmpty())
            parts << (c.connective == QLatin1String("OR") ? QStringLiteral("OR")
                                                          : QStringLiteral("AND"));
        parts << expr;
    }
    {
        const QString previousWhere = m_where;
        const QVariantList previousBinds = m_whereBinds;
        const bool previousCaller = m_callerFilterActive;
        m_where = parts.join(QLatin1Char(' '));
        m_whereBinds = binds;
        m_callerFilterActive = false; // the caller's filter gives way to the dialog's own
        QString err;
        if (!requery(&err)) {
            m_where = previousWhere;
            m_whereBinds = previousBinds;
            m_callerFilterActive = previousCaller;
            requery(nullptr);
            goto rejected;
        }
    }
    layoutColumns();
    refreshDetail();
    return true;

rejected:
    PromptSeam::current().show(Prompt{PromptKind::Warning, QStringLiteral("查询模板"),
                                      QString::fromUtf8(kRejected), this});
    return false;
}

QString Tfrm_find::currentFilterText() const {
    QString joined = filterTexts().join(QString());
    while (!joined.isEmpty() && joined.at(0).isSpace())
        joined.remove(0, 1);
    return joined.toUpper();
}

void Tfrm_find::layoutColumns() {
    for (int i = 0; i < m_columns.size() && i < m_result->columnCount(); ++i) {
        m_result->setHeaderData(i, Qt::Horizontal, m_columns[i].caption);
        m_grid->setColumnHidden(i, !m_columns[i].visible);
        m_grid->setColumnWidth(i, 90);
    }
    if (m_compact)
        toggleCompact(), toggleCompact(); // keep the compact widths after a re-layout
}

void Tfrm_find::refreshDetail() {
    if (m_subSql.trimmed().isEmpty() || m_primaryKey.isEmpty() || resultRowsUpTo(1) == 0)
        return;
    const QVariantList row = currentRowValues();
    const int keyColumn = m_source->record().indexOf(m_primaryKey);
    if (keyColumn < 0)
        return;
    QString err;
    QSqlQuery q = m_db.select(QStringLiteral("SELECT * FROM (%1) d WHERE %2 = ?")
                                  .arg(m_subSql, Dialect::quoteIdentifier(m_primaryKey)),
                              {row.value(keyColumn)}, &err, false);
    if (!q.isActive())
        return;
    m_detailSource->setQuery(std::move(q));
    m_db.watchList(m_detailSource);
    if (!m_subTitles.isEmpty()) {
        const QStringList pieces = (m_subTitles + QLatin1Char('|')).split(QLatin1Char('|'));
        for (int i = 0; i < m_detail->columnCount(); ++i)
            if (!pieces.value(i).isEmpty())
                m_detail->setHeaderData(i, Qt::Horizontal, pieces.value(i));
    }
    if (m_detail->rowCount() > 0)
        m_detailGrid->setCurrentIndex(m_detail->index(0, 0));
}

int Tfrm_find::resultRowCount() const {
    while (m_source->canFetchMore())
        m_source->fetchMore();
    return m_source->rowCount();
}

int Tfrm_find::resultRowsUpTo(int limit) const {
    while (m_source->rowCount() < limit && m_source->canFetchMore())
        m_source->fetchMore();
    return qMin(m_source->rowCount(), limit);
}

int Tfrm_find::fieldCount() const {
    return m_source->record().count();
}

QSqlRecord Tfrm_find::resultRecord() const {
    return m_source->record();
}

QString Tfrm_find::fieldName(int column) const {
    return m_source->record().fieldName(column);
}

QVariantList Tfrm_find::currentRowValues() const {
    QVariantList values;
    const int n = fieldCount();
    const QModelIndex current = m_grid->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    const bool valid = row >= 0 && row < m_source->rowCount();
    const QSqlRecord rec = valid ? m_source->record(row) : QSqlRecord();
    for (int c = 0; c < n; ++c)
        values << (valid ? rec.value(c) : QVariant());
    return values;
}

void Tfrm_find::sortByColumn(int column) {
    if (column < 0 || column >= fieldCount())
        return;
    GridSortPara wanted = sortState();
    const QString field = fieldName(column);
    if (wanted.field != field) {
        wanted.field = field;
        wanted.marker.clear();
    } else {
        wanted.marker = wanted.marker.isEmpty() ? QStringLiteral(" DESC ") : QString();
    }
    const QList<OrderKey> order = orderFor(wanted);
    if (keyed() && order.size() > 1) {
        QVariantList binds;
        const QString sql = resultSql(&binds);
        const OrderCheck c = checkOrder(m_db, sql, binds, order, kMostRowsSorted);
        if (!c.allowed) {
            // the sort stays as it was; the user is told why (counting every row of a big
            // result would cost the time the refusal saves)
            const QString caption = column < m_columns.size() ? m_columns[column].caption : field;
            PromptSeam::current().show(Prompt{
                PromptKind::Warning, QStringLiteral("排序"),
                c.error.isEmpty()
                    ? QStringLiteral(
                          "查询结果超过 %1 行。按“%2”排序要先加条件，把结果缩小到 %1 行以内。")
                          .arg(kMostRowsSorted)
                          .arg(caption)
                    : c.error,
                this});
            return;
        }
    }
    GridSortPara& s = sortState();
    s = wanted;
    requery(nullptr);
    m_grid->horizontalHeader()->setSortIndicatorShown(true);
    m_grid->horizontalHeader()->setSortIndicator(column, s.marker.isEmpty() ? Qt::AscendingOrder
                                                                            : Qt::DescendingOrder);
    layoutColumns();
}

void Tfrm_find::toggleCompact() {
    if (m_result->columnCount() <= 6)
        return;
    const bool tinted = m_result->tintedColumn() == 2;
    if (!tinted) {
        m_grid->setColumnWidth(2, m_grid->columnWidth(1) / 2);
        if (m_result->columnCount() > 7)
            m_grid->setColumnWidth(7, m_grid->columnWidth(6) / 2);
        m_result->setTint(2, QColor(0xFF, 0xF4, 0xE6)); // $E6F4FF
        m_compact = true;
    } else {
        m_grid->setColumnWidth(2, m_grid->columnWidth(1) * 2);
        if (m_result->columnCount() > 7)
            m_grid->setColumnWidth(7, m_grid->columnWidth(6) / 2);
        m_result->setTint(-1, QColor());
        m_compact = false;
    }
}

void Tfrm_find::setTotalsShown(bool shown) {
    if (!shown) {
        m_result->setTotals({});
        layoutColumns();
        return;
    }
    // the count and sums of the rows the result holds now
    QStringList cols{QStringLiteral("COUNT(*)")};
    const QSqlRecord rec = m_source->record();
    QList<int> summed;
    for (int i = 1; i < rec.count(); ++i)
        if (i < m_columns.size() && m_columns[i].kind == ColumnKind::Integer) {
            cols << QStringLiteral("SUM(%1)").arg(Dialect::quoteIdentifier(rec.fieldName(i)));
            summed << i;
        }
    QString sql =
        QStringLiteral("SELECT %1 FROM (\n%2\n) q").arg(cols.join(QStringLiteral(", ")), baseSql());
    QVariantList binds = m_binds;
    if (m_callerFilterActive) {
        sql += QStringLiteral(" WHERE ") + m_callerFilter.where;
        binds += m_callerFilter.binds;
    } else if (!m_where.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + m_where;
        binds += m_whereBinds;
    }
    QSqlQuery q = m_db.select(sql, binds);
    if (!q.next())
        return;
    QVariantList totals;
    totals << QStringLiteral("合计:%1").arg(q.value(0).toLongLong());
    for (int i = 1; i < rec.count(); ++i) {
        const int at = int(summed.indexOf(i));
        totals << (at >= 0 ? q.value(at + 1) : QVariant(QStringLiteral(" ")));
    }
    m_result->setTotals(totals);
    layoutColumns();
}

void Tfrm_find::confirm() {
    if (m_sum->isChecked()) {
        m_sum->setChecked(false); // the first press only takes the totals row away
        return;
    }
    m_value->setFocus();
    m_confirmed = true;
    done(QDialog::Accepted);
}

void Tfrm_find::cancel() {
    m_confirmed = false;
    m_value->setFocus();
    done(QDialog::Rejected);
}

void Tfrm_find::reject() {
    cancel();
}

void Tfrm_find::closeEvent(QCloseEvent* e) {
    m_sum->setChecked(false);
    Tfrm_moxNeoForm::closeEvent(e);
}

void Tfrm_find::print() {
    print::PrintedGrid g = print::gridFromView(m_grid);
    g.before = windowTitle();
    // what the rows printed are: the conditions in force (the totals row comes with the rows)
    const QStringList conditions = conditionTexts();
    g.about << QStringLiteral("查询条件：%1")
                   .arg(conditions.isEmpty() ? QStringLiteral("全部")
                                             : conditions.join(QStringLiteral("　")));
    g.after = QStringLiteral("操作员:") + currentOperator() +
              QStringLiteral("            输出日期") +
              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // a wide result reads better across the page
    print::printGrid(g, windowTitle(), this, PromptSeam::current().printTarget(windowTitle()), 2.0,
                     print::progressDialog(this, windowTitle()), g.headers.size() > 8);
}

void Tfrm_find::exportToExcel() {
    if (!PromptSeam::current().show(Prompt{PromptKind::Question, QStringLiteral("输出报表"),
                                           QStringLiteral("向EXCEL输出吗"), this,
                                           PromptButtons::OkCancel}))
        return;
    QString err;
    // no spreadsheet application is started here: the reason is the file's, and it is said
    if (exportGridToXlsx(m_grid, windowTitle(), sheetName(windowTitle()), this, &err) ==
        ExportOutcome::Failed)
        PromptSeam::current().show(
            Prompt{PromptKind::Warning, QStringLiteral("加栽EXCEl"), err, this});
}

void Tfrm_find::locateWhileTyping() {
    const int f = m_field->currentIndex();
    if (f < 0 || isDateKind(fieldKind(f)))
        return;
    const QString text = m_value->text();
    // rows are read on only as far as the first that matches
    for (int r = 0; r < resultRowsUpTo(r + 1); ++r) {
        if (m_source->record(r).value(f).toString().startsWith(text)) {
            m_grid->setCurrentIndex(m_result->index(r, 0));
            return;
        }
    }
}

void Tfrm_find::showEvent(QShowEvent* e) {
    Tfrm_moxNeoForm::showEvent(e);
    if (QScreen* s = screen()) {
        const QRect g = s->geometry();
        if (g.width() - 16 != width())
            setGeometry(8, 73, g.width() - 16, g.height() - 73 - 6);
    }
}

void Tfrm_find::resizeEvent(QResizeEvent* e) {
    Tfrm_moxNeoForm::resizeEvent(e);
}

bool Tfrm_find::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
        if (watched == m_value)
            m_lastKeyEnter = enter;
        if (enter && watched == m_connective)
            return m_field->setFocus(), true;
        if (enter && watched == m_field)
            return m_operator->setFocus(), true;
        if (enter && watched == m_operator)
            return m_value->setFocus(), true;
        if (enter && watched == m_value)
            return AddCondition(), true;
        if (watched == m_value && (ke->key() == Qt::Key_Up || ke->key() == Qt::Key_Down))
            return m_grid->setFocus(), true;
        if (enter && (watched == m_grid || watched == m_detailGrid))
            return confirm(), true;
        if (watched == m_grid && ke->key() == Qt::Key_F2)
            return toggleCompact(), true;
        if (watched == m_list && ke->key() == Qt::Key_Delete) {
            RemoveCondition();
            if (m_list->count() > 0)
                m_list->setFocus();
            else
                m_value->setFocus();
            return true;
        }
    } else if (e->type() == QEvent::KeyRelease) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (watched == m_value && (ke->key() == Qt::Key_Backspace || ke->key() == Qt::Key_Delete))
            locateWhileTyping();
        if (watched == m_grid)
            refreshDetail();
    }
    return Tfrm_moxNeoForm::eventFilter(watched, e);
}

} // namespace freight
