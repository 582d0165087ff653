/*
 * Edits the data dictionary: the per-column rows of rb_field and the list of tables with their
 * display names. Tfrm_Field fills a table box with an "all tables" entry and the aliases from
 * dictionary::tables, then opens FieldRowsModel on a filtered or unfiltered query and sets the
 * grid's column titles and hidden columns. FieldRowsModel writes each edited cell back by row id
 * through dictionary::setValue, while PickListDelegate gives the type and flag columns drop-down
 * editors. The buttons swap ids to move rows, regenerate field rows, or open Tfrm_table modally.
 * Tfrm_table keeps table names and aliases in a QStandardItemModel and saves the whole list at
 * once through dictionary::saveTables.
 */
#include "ui/masterdata/dictionary_windows.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "core/db/audit.h"
#include "core/db/database.h"
#include "core/masterdata/dictionary.h"
#include "ui/common/editable_query_model.h"
#include "ui/common/field_layout.h"
#include "ui/common/modal.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"

namespace freight {

namespace {

// The lists the dictionary windows show, as they read them; the dictionary's rules are core's
// (dictionary::).
namespace shown {
// The one bound value is the real table name that showRows gets from tableOfAlias, not the alias
// shown in the box.
const QString FieldsOfTable =
    QStringLiteral("SELECT * FROM rb_field WHERE table_name = ? ORDER BY id");
const QString Fields = QStringLiteral("SELECT * FROM rb_field ORDER BY id");
} // namespace shown

// This is item 0 of the table box. showRows and generate compare the box's text with it to choose
// the unfiltered query or generateAllFields.
const QString kAllTables = QStringLiteral("全部数据表");

// Maps each field name to a column heading. showRows matches names case-insensitively and hides
// any column not listed here.
const ColumnTitles kFieldTitles = {
    {"table_name", "表名"},         {"field_name", "字段名称"}, {"field_alias", "字段中文名称"},
    {"bHide", "是否隐藏"},          {"bSum", "是否求和"},       {"datatype", "数据类型"},
    {"selectable", "可选性"},       {"searchable", "可查询性"}, {"sortable", "可排序性"},
    {"autosearch", "可自动搜索性"}, {"mandatory", "可托管性"}};

// The words offered for the datatype column. setEditorData puts any other stored word at the top
// so it can still be kept.
const QStringList kTypeWords = {"dtBoolean", "dtDate",   "dtDateTime", "dtInteger",
                                "dtLongint", "dtDouble", "dtString",   "dtBLOB",
                                "dtUnknown", "dtMemo",   "dtGraphic"};

// Offers the pick list of a column while its cell is edited.
class PickListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A column with no pick list gets the default editor. Any other column gets a plain,
    // non-editable combo box holding the list.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        const QStringList items = pickList(index);
        if (items.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* box = new QComboBox(parent);
        box->addItems(items);
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // a stored word the list does not offer (the generated "dtdatetime") stays offered
            const QString stored = index.data().toString();
            int i = box->findText(stored);
            // If the stored word is missing from the list, it is inserted at index 0 and selected,
            // so committing without a choice keeps it. An empty value leaves index -1, and nothing
            // is selected.
            if (i < 0 && !stored.isEmpty()) {
                box->insertItem(0, stored);
                i = 0;
            }
            box->setCurrentIndex(i);
        } else {
            QStyledItemDelegate::setEditorData(editor, index);
        }
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // A write goes through only when the choice differs. Opening and closing the editor
            // without a change therefore sends no write to the model, which for FieldRowsModel
            // means the database.
            if (box->currentText() != index.data().toString())
                model->setData(index, box->currentText());
        } else {
            QStyledItemDelegate::setModelData(editor, model, index);
        }
    }

private:
    static QStringList pickList(const QModelIndex& index) {
        // Assumes the model is a QSqlQueryModel. The list is chosen by the column's field name in
        // the current query, not by its position. For example, a column named "Searchable" gets
        // T/F, because the comparison ignores case.
        const QString field =
            static_cast<const QSqlQueryModel*>(index.model())->record().fieldName(index.column());
        if (field.compare(QLatin1String("datatype"), Qt::CaseInsensitive) == 0)
            return kTypeWords;
        for (const char* flag : {"selectable", "searchable", "sortable", "autosearch", "mandatory"})
            if (field.compare(QLatin1String(flag), Qt::CaseInsensitive) == 0)
                return {QStringLiteral("T"), QStringLiteral("F")};
        return {};
    }
};

} // namespace

// The rows of rb_field, written back cell by cell as they are edited.
class FieldRowsModel : public EditableQueryModel {
public:
    // Each cell edit calls the lambda with the row's record, the field and the new value, and it
    // is written by that row's id. The session entry is looked up by the window's title, so the
    // title set in Tfrm_Field must stay as it is. db and session are captured by reference and
    // must outlive the model.
    FieldRowsModel(Database& db, const UiSession& session, QWidget* window)
        : EditableQueryModel(
              db, dictionary::editableColumns(),
              [&db, &session, window](const QSqlRecord& row, const QString& field,
                                      const QVariant& value, QString* error) {
                  return dictionary::setValue(db, session.at(window->windowTitle()),
                                              row.value(QStringLiteral("id")).toLongLong(), field,
                                              value, error);
              },
              window) {}
    // Reads id from the loaded record. moveRow uses it for both rows of a swap.
    qint64 idAt(int row) const { return record(row).value(QStringLiteral("id")).toLongLong(); }
};

Tfrm_Field::Tfrm_Field(Database& db, UiSession& session, QWidget* parent)
    : QWidget(parent), m_db(db), m_session(session) {
    setObjectName(QStringLiteral("frm_Field"));
    setWindowTitle(QStringLiteral("数据表字段编辑"));
    resize(1000, 600);
    m_tables = new QComboBox(this);
    m_tables->setObjectName(QStringLiteral("cbxtable"));
    m_grid = makeListGrid("dbgField", this);
    // AnyKeyPressed lets typing start an edit without a double-click or F2.
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    m_grid->setItemDelegate(new PickListDelegate(m_grid));
    m_model = new FieldRowsModel(db, session, this);
    m_grid->setModel(m_model);
    // A write the model could not make is shown as an error prompt. The rows are not reread here.
    connect(m_model, &EditableQueryModel::writeFailed, this,
            [this](const QString& reason) { ShowPrompt(this, reason, QStringLiteral("E")); });
    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    QPushButton* up = button("sbUp", QStringLiteral("上移"));
    QPushButton* down = button("sbDown", QStringLiteral("下移"));
    QPushButton* editTable = button("bbtnEditTable", QStringLiteral("编辑数据表"));
    QPushButton* generateButton = button("bbtnField", QStringLiteral("初始表字段"));
    QPushButton* back = button("bbtnBack", QStringLiteral("返回"));
    auto* top = new QHBoxLayout;
    top->addWidget(captionFor(QStringLiteral("数据表名称"), m_tables, this));
    top->addWidget(m_tables, 1);
    for (QPushButton* b : {up, down, editTable, generateButton, back})
        top->addWidget(b);
    auto* l = new QVBoxLayout(this);
    l->addLayout(top);
    l->addWidget(m_grid, 1);

    // activated fires only on a user's choice, not on setCurrentIndex. That is why fillTables
    // calls showRows itself.
    connect(m_tables, &QComboBox::activated, this, &Tfrm_Field::showRows);
    connect(up, &QPushButton::clicked, this, [this] { moveRow(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveRow(1); });
    connect(editTable, &QPushButton::clicked, this, &Tfrm_Field::editTables);
    connect(generateButton, &QPushButton::clicked, this, &Tfrm_Field::generate);
    connect(back, &QPushButton::clicked, this, &QWidget::close);
}

// Tables and rows load on the first show only, not in the constructor. Later shows keep the chosen
// table and its rows.
void Tfrm_Field::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (m_shown)
        return;
    m_shown = true;
    fillTables();
}

void Tfrm_Field::fillTables() {
    m_tables->clear();
    m_tables->addItem(kAllTables);
    for (const dictionary::TableEntry& t : dictionary::tables(m_db))
        m_tables->addItem(t.alias);
    // With at least one table, the first real table is chosen instead of "all tables". With none,
    // the box stays on "all tables".
    if (m_tables->count() > 1)
        m_tables->setCurrentIndex(1);
    showRows();
}

// If tableOfAlias finds no name for an alias, the full list is opened, just as for "all tables".
void Tfrm_Field::showRows() {
    const std::optional<QString> table =
        m_tables->currentText() == kAllTables
            ? std::nullopt
            : dictionary::tableOfAlias(m_db, m_tables->currentText());
    if (table)
        m_model->open(shown::FieldsOfTable, {*table});
    else
        m_model->open(shown::Fields, {});
    const QSqlRecord rec = m_model->record();
    for (int c = 0; c < rec.count(); ++c) {
        const QString f = rec.fieldName(c);
        QString title;
        for (const auto& [field, t] : kFieldTitles)
            if (f.compare(field, Qt::CaseInsensitive) == 0)
                title = t;
        m_model->setHeaderData(c, Qt::Horizontal, title.isEmpty() ? f : title);
        // A column is hidden when it has no title, when it is autosearch or mandatory, or when it
        // is table_name while a single table is shown, since every row then holds the same name.
        const bool hidden =
            title.isEmpty() || f.compare(QLatin1String("autosearch"), Qt::CaseInsensitive) == 0 ||
            f.compare(QLatin1String("mandatory"), Qt::CaseInsensitive) == 0 ||
            (table && f.compare(QLatin1String("table_name"), Qt::CaseInsensitive) == 0);
        m_grid->setColumnHidden(c, hidden);
    }
}

void Tfrm_Field::moveRow(int step) {
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid())
        return;
    const int other = current.row() + step;
    if (other < 0 || other >= m_model->rowCount())
        return; // the first row cannot go up, nor the last down
    // A move swaps the two rows' ids, and the query orders by id. For example, with ids 7 and 8,
    // current row 8 and step -1: a=8 and b=7. After the swap the moved row carries id 7, so it is
    // found again by b.
    const qint64 a = m_model->idAt(current.row()), b = m_model->idAt(other);
    QString err;
    if (!dictionary::swapIds(m_db, m_session.at(windowTitle()), a, b, &err)) {
        ShowPrompt(this, err, QStringLiteral("E"));
        return;
    }
    m_model->requery();
    // the cursor stays on the row that was moved, now under the other id
    const int row = m_model->rowOf(QStringLiteral("id"), b);
    // If rowOf finds no row (a negative result), the cursor stays wherever requery left it.
    if (row >= 0)
        m_grid->setCurrentIndex(m_model->index(row, current.column()));
}

void Tfrm_Field::generate() {
    const QString chosen = m_tables->currentText();
    if (!ShowPrompt(this,
                    QStringLiteral("该操作将初始化[") + chosen +
                        QStringLiteral("]表的字段信息,是否执行？"),
                    QStringLiteral("Q")))
        return;
    QString err;
    bool ok = true;
    if (chosen == kAllTables) {
        ok = dictionary::generateAllFields(m_db, m_session.at(windowTitle()), &err);
    } else if (const std::optional<QString> table = dictionary::tableOfAlias(m_db, chosen)) {
        ok = dictionary::generateFields(m_db, m_session.at(windowTitle()), *table, &err);
    }
    // The rows are reread whether or not generation succeeded.
    showRows();
    if (!ok) {
        ShowPrompt(this, err, QStringLiteral("E")); // nothing was changed
        return;
    }
    ShowPrompt(this, QStringLiteral("表字段的初始化已完成"), QStringLiteral("i"));
}

// When runModal returns, the table box is refilled so that new or renamed aliases appear.
// fillTables then picks the first table again rather than the one chosen before.
void Tfrm_Field::editTables() {
    auto* editor = new Tfrm_table(m_db, m_session, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    runModal(editor);
    fillTables();
}

// --- table editor ----------------------------------------------------------------------------

Tfrm_table::Tfrm_table(Database& db, UiSession& session, QWidget* parent)
    : QDialog(parent), m_db(db), m_session(session) {
    setObjectName(QStringLiteral("frm_table"));
    setWindowTitle(QStringLiteral("数据表信息设置"));
    resize(520, 420);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("dbgTable"));
    // Two columns: the table name and its alias.
    m_model = new QStandardItemModel(0, 2, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("数据表名"), QStringLiteral("中文名称")});
    m_grid->setModel(m_model);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    auto* nav = new QHBoxLayout;
    const QList<QPair<const char*, QString>> buttons = {{"btnInsert", QStringLiteral("插入")},
                                                        {"btnDelete", QStringLiteral("删除")},
                                                        {"btnPost", QStringLiteral("保存")},
                                                        {"btnCancel", QStringLiteral("取消")}};
    // Buttons are wired by object name. Every name other than insert, delete and post, which is
    // only cancel here, rereads the stored list and drops unsaved rows.
    for (const auto& [name, caption] : buttons) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // With autoDefault off, no button becomes the dialog's default on focus, so Enter in the
        // grid does not click one.
        b->setAutoDefault(false);
        nav->addWidget(b);
        if (qstrcmp(name, "btnInsert") == 0)
            connect(b, &QPushButton::clicked, this, &Tfrm_table::insertRow);
        else if (qstrcmp(name, "btnDelete") == 0)
            connect(b, &QPushButton::clicked, this, &Tfrm_table::deleteRow);
        else if (qstrcmp(name, "btnPost") == 0)
            connect(b, &QPushButton::clicked, this, &Tfrm_table::post);
        else
            connect(b, &QPushButton::clicked, this, &Tfrm_table::reload);
    }
    nav->addStretch(1);
    auto* l = new QVBoxLayout(this);
    l->addLayout(nav);
    l->addWidget(m_grid, 1);
    reload();
}

void Tfrm_table::reload() {
    // The whole model is rebuilt from dictionary::tables, in the order it returns.
    m_model->removeRows(0, m_model->rowCount());
    for (const dictionary::TableEntry& t : dictionary::tables(m_db))
        m_model->appendRow({new QStandardItem(t.name), new QStandardItem(t.alias)});
}

void Tfrm_table::insertRow() {
    // The new row goes above the current row, or at the end when no row is current. Its name cell
    // opens for typing at once.
    const int row =
        m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : m_model->rowCount();
    m_model->insertRow(row, {new QStandardItem(), new QStandardItem()});
    m_grid->setCurrentIndex(m_model->index(row, 0));
    m_grid->edit(m_model->index(row, 0));
}

// The row is removed from the grid only. It stays stored until post saves the whole list.
void Tfrm_table::deleteRow() {
    const QModelIndex i = m_grid->currentIndex();
    if (i.isValid())
        m_model->removeRow(i.row());
}

// The dialog closes whatever post returns. A failed post shows its error, but those rows are not
// kept.
void Tfrm_table::done(int result) {
    post();
    QDialog::done(result);
}

// Every grid row, trimmed, is handed to saveTables as the new list. No check on empty or duplicate
// names is made here.
bool Tfrm_table::post() {
    QList<dictionary::TableEntry> rows;
    for (int r = 0; r < m_model->rowCount(); ++r)
        rows << dictionary::TableEntry{m_model->item(r, 0)->text().trimmed(),
                                       m_model->item(r, 1)->text().trimmed()};
    QString err;
    if (!dictionary::saveTables(m_db, m_session.at(windowTitle()), rows, &err)) {
        ShowPrompt(this, err, QStringLiteral("E"));
        return false;
    }
    // After a successful save the grid is reread, so it shows the list as stored.
    reload();
    return true;
}

} // namespace freight
