/*
 * Offers print preview and template design for one table. Tfrm_print loads a report template from
 * its path, or builds a default one from the table's columns, which it reads with a query that
 * returns no rows. preview reads every row, maps each template column to a record index, formats
 * the values and hands the grid to the printer. design passes the table's field names to a
 * ReportDesigner, which edits a copy of the template in its widgets and writes it to the same
 * path; after a save, the print manager reloads the template from that path. Two static function
 * slots let tests take the place of either dialog's modal exec.
 */
#include "ui/masterdata/print_manager.h"

#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlRecord>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/db/captions.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/text/decimal.h"
#include "print/document_printer.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"

namespace freight {

namespace {

// What the print manager reads, as it reads it: a table the program names (never typed).
namespace shown {
QString columnsOf(const QString& table) { // no row: the table's columns
    // WHERE 1=2 is never true, so the query returns no rows, but its record still carries every
    // column's name and type.
    return QStringLiteral("SELECT * FROM %1 WHERE 1=2").arg(table);
}
QString rowsOf(const QString& table) {
    return QStringLiteral("SELECT * FROM %1").arg(table);
}
} // namespace shown
// Function-local statics give one slot per program, shared by every print manager and empty until
// a test sets it.
std::function<void(ReportDesigner&)>& designerDriver() {
    static std::function<void(ReportDesigner&)> d;
    return d;
}
std::function<void(Tfrm_print&)>& printDriver() {
    static std::function<void(Tfrm_print&)> d;
    return d;
}
} // namespace

// --- designer ------------------------------------------------------------------------------

ReportDesigner::ReportDesigner(const ReportTemplate& t, const QStringList& fields,
                               const QString& path, QWidget* parent)
    : QDialog(parent), m_fields(fields), m_path(path) {
    setObjectName(QStringLiteral("frm_ReportDesigner"));
    setWindowTitle(QStringLiteral("报表设计"));
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("edt_title"));
    m_orientation = new QComboBox(this);
    m_orientation->setObjectName(QStringLiteral("cbo_orientation"));
    m_orientation->addItems({QStringLiteral("纵向"), QStringLiteral("横向")});
    m_margin = new QSpinBox(this);
    m_margin->setObjectName(QStringLiteral("spn_margin"));
    m_margin->setRange(0, 60);
    m_margin->setSuffix(QStringLiteral(" 毫米"));
    m_columns = new QTableWidget(0, 3, this);
    m_columns->setObjectName(QStringLiteral("grd_columns"));
    m_columns->setHorizontalHeaderLabels(
        {QStringLiteral("字段"), QStringLiteral("标题"), QStringLiteral("宽度")});
    m_columns->horizontalHeader()->setStretchLastSection(true);
    m_columns->setSelectionBehavior(QAbstractItemView::SelectRows);

    auto* form = new QFormLayout;
    auto add = [form](const QString& caption, QWidget* w) {
        auto* l = new QLabel(caption);
        l->setBuddy(w);
        w->setAccessibleName(caption);
        form->addRow(l, w);
    };
    add(QStringLiteral("报表标题"), m_title);
    add(QStringLiteral("纸张方向"), m_orientation);
    add(QStringLiteral("页边距"), m_margin);

    auto* fieldChoice = new QComboBox(this);
    fieldChoice->setObjectName(QStringLiteral("cbo_field"));
    // The choice offers only the columns the table had when the designer opened.
    fieldChoice->addItems(fields);
    auto* addButton = new QPushButton(QStringLiteral("添加列(&A)"), this);
    auto* removeButton = new QPushButton(QStringLiteral("删除列(&D)"), this);
    auto* upButton = new QPushButton(QStringLiteral("上移(&U)"), this);
    auto* downButton = new QPushButton(QStringLiteral("下移(&W)"), this);
    auto* saveButton = new QPushButton(QStringLiteral("保存(&S)"), this);
    saveButton->setObjectName(QStringLiteral("btn_save"));
    auto* closeButton = new QPushButton(QStringLiteral("关闭(&C)"), this);
    connect(addButton, &QPushButton::clicked, this,
            [this, fieldChoice] { addColumn(fieldChoice->currentText()); });
    connect(removeButton, &QPushButton::clicked, this,
            [this] { removeColumn(m_columns->currentRow()); });
    connect(upButton, &QPushButton::clicked, this,
            [this] { moveColumn(m_columns->currentRow(), -1); });
    connect(downButton, &QPushButton::clicked, this,
            [this] { moveColumn(m_columns->currentRow(), 1); });
    // The dialog is accepted only after a successful save, so a failed save leaves it open with
    // its message shown.
    connect(saveButton, &QPushButton::clicked, this, [this] {
        if (saveTemplate())
            accept();
    });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* columnButtons = new QHBoxLayout;
    columnButtons->addWidget(fieldChoice, 1);
    for (QPushButton* b : {addButton, removeButton, upButton, downButton})
        columnButtons->addWidget(b);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(saveButton);
    bottom->addWidget(closeButton);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(new QLabel(QStringLiteral("打印的列（按顺序）："), this));
    top->addWidget(m_columns, 1);
    top->addLayout(columnButtons);
    top->addLayout(bottom);
    resize(560, 480);
    // The widgets are filled from the template last, because they must all exist first.
    setResult(t);
}

void ReportDesigner::setResult(const ReportTemplate& t) {
    m_title->setText(t.title);
    m_orientation->setCurrentIndex(t.landscape ? 1 : 0);
    m_margin->setValue(t.marginMm);
    // The rows are cleared first so that setResult replaces the table instead of appending to it.
    // Add, remove and move depend on this when they rebuild the whole table.
    m_columns->setRowCount(0);
    for (const ReportTemplate::Column& c : t.columns) {
        const int r = m_columns->rowCount();
        m_columns->insertRow(r);
        auto* field = new QTableWidgetItem(c.field);
        // The field column is read-only; the caption and width cells stay editable.
        field->setFlags(field->flags() & ~Qt::ItemIsEditable);
        m_columns->setItem(r, 0, field);
        m_columns->setItem(r, 1, new QTableWidgetItem(c.caption));
        m_columns->setItem(r, 2, new QTableWidgetItem(QString::number(c.width)));
    }
}

ReportTemplate ReportDesigner::result() const {
    ReportTemplate t;
    t.title = m_title->text();
    t.landscape = m_orientation->currentIndex() == 1;
    t.marginMm = m_margin->value();
    for (int r = 0; r < m_columns->rowCount(); ++r)
        t.columns << ReportTemplate::Column{m_columns->item(r, 0)->text(),
                                            m_columns->item(r, 1)->text(),
                                            qBound(1, m_columns->item(r, 2)->text().toInt(), 100)};
    return t;
}

void ReportDesigner::addColumn(const QString& field) {
    if (field.isEmpty())
        return;
    // Every edit round-trips through result() and setResult, so pending cell edits are read in and
    // widths are clamped each time. A new column uses its field name as the caption and a width of
    // 10.
    ReportTemplate t = result();
    t.columns << ReportTemplate::Column{field, field, 10};
    setResult(t);
}

void ReportDesigner::removeColumn(int row) {
    ReportTemplate t = result();
    if (row < 0 || row >= t.columns.size())
        return;
    t.columns.removeAt(row);
    setResult(t);
}

void ReportDesigner::moveColumn(int row, int delta) {
    ReportTemplate t = result();
    const int to = row + delta;
    // Nothing happens when no row is selected (currentRow is -1), or when the move would push the
    // first row up or the last row down.
    if (row < 0 || to < 0 || row >= t.columns.size() || to >= t.columns.size())
        return;
    t.columns.swapItemsAt(row, to);
    setResult(t);
    // The selection follows the moved row, so repeated clicks keep moving the same column.
    m_columns->selectRow(to);
}

bool ReportDesigner::saveTemplate() {
    QString err;
    if (!result().save(m_path, &err)) {
        ShowPrompt(this, QStringLiteral("模板保存失败：%1").arg(err), QStringLiteral("E"));
        return false;
    }
    return true;
}

// --- print manager -----------------------------------------------------------------------

void Tfrm_print::setDriver(std::function<void(Tfrm_print&)> driver) {
    printDriver() = std::move(driver);
}

void Tfrm_print::run() {
    // When a driver is set, the dialog is never shown; the driver receives it instead.
    if (printDriver())
        printDriver()(*this);
    else
        exec();
}

void Tfrm_print::setDesignerDriver(std::function<void(ReportDesigner&)> driver) {
    designerDriver() = std::move(driver);
}

Tfrm_print::Tfrm_print(Database& db, UiSession& session, const QString& table,
                       const QString& templatePath, QWidget* parent)
    : QDialog(parent), m_db(db), m_session(session), m_table(table), m_path(templatePath) {
    setObjectName(QStringLiteral("frm_print"));
    setWindowTitle(QStringLiteral("打印管理器"));
    // a missing template gives a report over every column of the table
    m_loaded = m_template.load(m_path);
    if (!m_loaded) {
        QSqlQuery q = m_db.select(shown::columnsOf(m_table));
        m_template = ReportTemplate::defaultFor(m_table, q.record());
    }
    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setMinimumSize(96, 32);
        return b;
    };
    QPushButton* previewButton = button("ColButton3", QStringLiteral("打印预览"));
    QPushButton* designButton = button("ColButton2", QStringLiteral("报表设计"));
    QPushButton* setup = button("ColButton1", QStringLiteral("打印设置"));
    QPushButton* excel = button("ColButton4", QStringLiteral("EXCEL"));
    setup->setEnabled(false);
    excel->setEnabled(false);
    connect(previewButton, &QPushButton::clicked, this, &Tfrm_print::preview);
    connect(designButton, &QPushButton::clicked, this, &Tfrm_print::design);
    auto* grid = new QHBoxLayout(this);
    for (QPushButton* b : {previewButton, designButton, setup, excel})
        grid->addWidget(b);
    setFixedSize(sizeHint());
}

void Tfrm_print::preview() {
    QSqlQuery q = m_db.select(shown::rowsOf(m_table));
    print::PrintedGrid g;
    g.before = m_template.title;
    QList<int> columns;
    const QSqlRecord rec = q.record();
    for (const ReportTemplate::Column& c : m_template.columns) {
        // Template fields the table no longer has are skipped, which keeps columns, headers and
        // widths aligned index for index.
        const int i = rec.indexOf(c.field);
        if (i < 0)
            continue; // a field the table no longer has
        columns << i;
        g.headers << c.caption;
        g.widths << c.width;
    }
    while (q.next()) {
        QStringList row;
        for (int i : columns) {
            const QVariant v = q.value(i);
            // Non-null values of the DateTime kind print as yyyy-MM-dd. Null ones, like other
            // values, fall to the second branch, where doubles go through plainDecimal and
            // everything else through toString.
            if (columnKind(rec.fieldName(i), v.metaType()) == ColumnKind::DateTime && !v.isNull())
                row << Dialect::dateFrom(v).toString(QStringLiteral("yyyy-MM-dd"));
            else
                row << (v.typeId() == QMetaType::Double ? plainDecimal(v.toDouble())
                                                        : v.toString());
        }
        g.rows << row;
    }
    // how many, when and by whom
    g.after = QStringLiteral("共 %1 条　　%2")
                  .arg(g.rows.size())
                  .arg(print::printedStamp(m_session.operatorName()));
    print::printGrid(g, m_template.title, this, PromptSeam::current().printTarget(m_template.title),
                     m_template.marginMm, print::progressDialog(this, m_template.title),
                     m_template.landscape);
}

void Tfrm_print::design() {
    QSqlQuery q = m_db.select(shown::columnsOf(m_table));
    QStringList fields;
    // The field names are listed in the order the query returns its columns.
    for (int i = 0; i < q.record().count(); ++i)
        fields << q.record().fieldName(i);
    ReportDesigner designer(m_template, fields, m_path, this);
    // With a designer driver set, the design always counts as saved once the driver returns;
    // without one, only an accepted dialog does.
    const bool saved = designerDriver() ? (designerDriver()(designer), true)
                                        : designer.exec() == QDialog::Accepted;
    if (saved)
        m_loaded = m_template.load(m_path) || m_loaded;
}

} // namespace freight
