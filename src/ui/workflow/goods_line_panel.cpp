/*
 * Runs the goods-line part of the note entry window. The typed fields make one GoodsLine (line);
 * saveLine appends it to the shared NoteDraft, and modifyLine writes it over the draft row chosen
 * by a click in the grid. After each change the grid is rebuilt from the draft by showLines and
 * linesChanged is emitted, so the draft holds the lines and the grid only mirrors it. m_lineRow
 * and m_clicked carry the row under 修改 from lineClicked to modifyLine or endModify, and the 保存/修改
 * buttons swap their enabled state along the way. m_fromLookup marks a name taken from the
 * catalogue lookup; only then does recomputeLine scale weight, volume and insured value by the
 * count.
 */
#include "ui/workflow/goods_line_panel.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>

#include "core/text/decimal.h"
#include "core/text/number_check.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/field_layout.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/lookup/find_edit.h"

namespace freight {

using consignment::Field;
using consignment::GoodsLine;

// gridParent owns the grid so the window can place it apart from this group box. The panel still
// fills its model and handles its signals.
GoodsLinePanel::GoodsLinePanel(Database& db, UiSession& session, consignment::NoteDraft& draft,
                               std::function<bool()> editable, QWidget* parent, QWidget* gridParent)
    : QGroupBox(QStringLiteral("货品明细"), parent), m_db(db), m_session(session), m_draft(draft),
      m_editable(std::move(editable)) {
    setObjectName(QStringLiteral("pnlGoods"));
    auto findEdit = [this](const char* name) {
        auto* e = new TQVRFINDEDIT(this);
        e->setObjectName(QLatin1String(name));
        e->Connection = &m_db;
        e->Session = &m_session;
        return e;
    };
    // The combos are editable, so setLine and the lookup can show text that is not among the
    // loaded items.
    auto dbCombo = [this](const char* name, const QString& sql, const char* display,
                          const char* result) {
        auto* c = new TQVRDBComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->Connection = &m_db;
        c->setSQL(sql);
        c->DisplayDataField = QLatin1String(display);
        c->ResultDataField = QLatin1String(result);
        c->setEditable(true);
        return c;
    };
    m_goodsName = findEdit("edt_T_goods_name");
    // Units give an empty result field; only the display column T_unit is used.
    m_unit = dbCombo("cbx_T_unit", consignment::unitsQuery(), "T_unit", "");
    m_character = dbCombo("cbx_T_character", consignment::goodsTypesQuery(), "Type", "id");
    m_storday = new QSpinBox(this);
    m_storday->setObjectName(QStringLiteral("spnStorday"));
    // setValue clamps to this range, so a keep-days value from a line or the catalogue outside
    // 0..999999 is brought within it.
    m_storday->setRange(0, 999999);
    m_amount = findEdit("edt_T_amount");
    m_weight = findEdit("edt_T_weight");
    m_volume = findEdit("edt_Volume");
    m_bjje = findEdit("edt_Bjje");
    m_saveLine = new QPushButton(QStringLiteral("保存"), this);
    m_saveLine->setObjectName(QStringLiteral("btnSaveLine"));
    m_modifyLine = new QPushButton(QStringLiteral("修改"), this);
    m_modifyLine->setObjectName(QStringLiteral("btnModifyLine"));
    m_modifyLine->setEnabled(false);
    const QList<QPair<QString, QWidget*>> lineFields = {
        {QStringLiteral("货品名称"), m_goodsName},  {QStringLiteral("单位"), m_unit},
        {QStringLiteral("货品性质"), m_character},  {QStringLiteral("保值天数"), m_storday},
        {QStringLiteral("数量"), m_amount},         {QStringLiteral("重量(千克)"), m_weight},
        {QStringLiteral("体积(立方米)"), m_volume}, {QStringLiteral("保价(元)"), m_bjje},
    };
    // With four caption-field pairs to a row, the eight fields fill rows 0 and 1 across eight
    // columns, so the buttons take row 2 spanning all of them.
    QGridLayout* lg = layoutCaptioned(this, lineFields, 4);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_saveLine);
    buttons->addWidget(m_modifyLine);
    lg->addLayout(buttons, 2, 0, 1, 8);
    // The combos load their items from their queries once, at construction.
    m_unit->RefreshItems();
    m_character->RefreshItems();

    m_lines = makeListGrid("grdO_Trans_detail", gridParent);
    m_lines->setAccessibleName(QStringLiteral("货品明细"));
    // These are the columns in the order showLines writes them: name, unit, insured value, count,
    // weight, volume, character, keep days. This is not the order of the input fields.
    m_linesModel = new QStandardItemModel(0, 8, this);
    m_linesModel->setHorizontalHeaderLabels(
        {QStringLiteral("货品名称"), QStringLiteral("单位"), QStringLiteral("保价金额"),
         QStringLiteral("货品数量"), QStringLiteral("货品重量"), QStringLiteral("体积"),
         QStringLiteral("货品性质"), QStringLiteral("保值天数")});
    m_lines->setModel(m_linesModel);
    // Read-only: lines change only through the fields and 保存, 修改 or 删除.
    m_lines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With ActionsContextMenu, the grid's own actions (here 删除) make up its right-click menu.
    m_lines->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* deleteAction = new QAction(QStringLiteral("删除"), m_lines);
    deleteAction->setObjectName(QStringLiteral("mnuDeleteLine"));
    m_lines->addAction(deleteAction);

    connect(m_lines, &QTableView::clicked, this, &GoodsLinePanel::lineClicked);
    connect(m_saveLine, &QPushButton::clicked, this, &GoodsLinePanel::saveLine);
    connect(m_modifyLine, &QPushButton::clicked, this, &GoodsLinePanel::modifyLine);
    connect(deleteAction, &QAction::triggered, this, &GoodsLinePanel::deleteLineUnderCursor);
    connect(m_goodsName, &QLineEdit::textChanged, this, [this](const QString& t) {
        // Clearing the name by hand forgets the lookup, so recomputeLine no longer scales from a
        // catalogue row that has stopped applying.
        if (t.trimmed().isEmpty())
            m_fromLookup = false;
    });
}

QList<QWidget*> GoodsLinePanel::ruledFields() const {
    // These are count, weight, volume and insured value. fieldLeft checks the count for whole
    // pieces and the other three as numbers.
    return {m_amount, m_weight, m_volume, m_bjje};
}

QWidget* GoodsLinePanel::field(Field f) const {
    // Keep days has no case here and falls to nullptr with any other Field, so informAndFocus is
    // handed no widget for those.
    switch (f) {
    case Field::GoodsName:
        return m_goodsName;
    case Field::Unit:
        return m_unit;
    case Field::Character:
        return m_character;
    case Field::Amount:
        return m_amount;
    case Field::LineWeight:
        return m_weight;
    case Field::LineVolume:
        return m_volume;
    case Field::LineInsuredValue:
        return m_bjje;
    default:
        return nullptr;
    }
}

GoodsLine GoodsLinePanel::line() const {
    // The numbers are carried as their typed text; storday is the spin box's integer.
    GoodsLine l;
    l.name = m_goodsName->text();
    l.unit = m_unit->currentText();
    l.character = m_character->currentText();
    l.storday = m_storday->value();
    l.amount = m_amount->text();
    l.weight = m_weight->text();
    l.volume = m_volume->text();
    l.insuredValue = m_bjje->text();
    return l;
}

void GoodsLinePanel::setLine(const GoodsLine& l) {
    m_goodsName->setText(l.name);
    // Setting edit text instead of an index lets a unit or character outside the loaded items
    // still show.
    m_unit->setEditText(l.unit);
    m_character->setEditText(l.character);
    m_storday->setValue(l.storday);
    m_amount->setText(l.amount);
    m_weight->setText(l.weight);
    m_volume->setText(l.volume);
    m_bjje->setText(l.insuredValue);
}

void GoodsLinePanel::showLines() {
    // Every rebuild starts from zero rows and reads all lines from the draft again.
    m_linesModel->setRowCount(0);
    for (const consignment::DraftLine& d : m_draft.lines()) {
        const GoodsLine& l = d.line;
        QList<QStandardItem*> row;
        for (const QString& v : {l.name, l.unit, l.insuredValue, l.amount, l.weight, l.volume,
                                 l.character, QString::number(l.storday)}) {
            auto* item = new QStandardItem(v);
            // amounts as numbers, so that they read and stand as numbers do
            if (const QVariant n = numberValue(v);
                !n.isNull() && row.size() != 0 && row.size() != 1 && row.size() != 6)
                item->setData(n, Qt::EditRole);
            row << item;
        }
        m_linesModel->appendRow(row);
    }
    // a note has a few lines: each column as wide as its title and its widest cell (a long
    // goods name, a grouped amount), never narrower than before, within reason
    for (int c = 0; c < m_linesModel->columnCount(); ++c) {
        // Each column is sized to its content, then held within 64..320 pixels. A 500-pixel goods
        // name is cut to 320, and a 30-pixel column grows to 64.
        m_lines->resizeColumnToContents(c);
        m_lines->setColumnWidth(c, qBound(64, m_lines->columnWidth(c), 320));
    }
}

void GoodsLinePanel::endModify() {
    // -1 marks that no draft line is under 修改. m_clicked is left as it is and is read only after a
    // new click.
    m_lineRow = -1;
    m_saveLine->setEnabled(true);
    m_modifyLine->setEnabled(false);
}

void GoodsLinePanel::goodsLookup() {
    // A non-empty name returns before m_fromLookup is set, so typing a name by hand never marks
    // the line as looked up.
    if (!m_goodsName->text().isEmpty())
        return; // only an empty field looks goods up
    m_fromLookup = true;
    m_goodsName->Caption = QStringLiteral("货品信息查询");
    m_goodsName->FieldsDisplayName =
        QStringLiteral("货品ID|货品名称|类型|单位|单价|重量|体积|保质期");
    m_goodsName->SQL = {consignment::catalogueQuery()};
    m_goodsName->RowKey = QStringLiteral("Good_id");
    m_goodsName->ShowLookup();
    // With no record returned the fields stay as they are.
    if (m_goodsName->Recordcount() < 1)
        return;
    // Values come from row 0 of the lookup result by catalogue column. A field is filled only
    // where its column is not null, so a catalogue row without a weight keeps the typed weight.
    auto v = [this](int c) { return m_goodsName->value(0, c); };
    using namespace consignment;
    if (!v(CatalogueName).isNull())
        m_goodsName->setText(v(CatalogueName).toString());
    if (!v(CatalogueUnit).isNull())
        m_unit->setEditText(v(CatalogueUnit).toString());
    if (!v(CatalogueType).isNull())
        m_character->setEditText(v(CatalogueType).toString());
    if (!v(CatalogueKeepDays).isNull())
        m_storday->setValue(v(CatalogueKeepDays).toInt());
    if (!v(CatalogueWeight).isNull())
        m_weight->setText(valueText(v(CatalogueWeight)));
    if (!v(CatalogueVolume).isNull())
        m_volume->setText(valueText(v(CatalogueVolume)));
    // The catalogue price column fills the insured value.
    if (!v(CataloguePrice).isNull())
        m_bjje->setText(valueText(v(CataloguePrice)));
}

bool GoodsLinePanel::recomputeLine() {
    // Only a count entered for a catalogue-chosen line is scaled. An empty count, or a typed line,
    // returns true and changes nothing.
    if (m_amount->text().isEmpty() || !m_fromLookup)
        return true;
    // nothing is worked out from a count that cannot stand
    if (const QString p = pieceCountProblem(m_amount->text()); !p.isEmpty()) {
        ShowPrompt(this, p, QStringLiteral("I"));
        m_amount->setFocus();
        return false;
    }
    using namespace consignment;
    // scaledLine works from the current fields and the catalogue's weight, volume and price in the
    // lookup's row 0. Only the three derived fields are written back.
    const GoodsLine l =
        scaledLine(line(), m_goodsName->value(0, CatalogueWeight),
                   m_goodsName->value(0, CatalogueVolume), m_goodsName->value(0, CataloguePrice));
    m_weight->setText(l.weight);
    m_volume->setText(l.volume);
    m_bjje->setText(l.insuredValue);
    return true;
}

bool GoodsLinePanel::lineTyped() const {
    // Only the five text fields count. A line with only a unit, character or keep days set reads
    // as not typed.
    for (const QLineEdit* e :
         {static_cast<const QLineEdit*>(m_goodsName), static_cast<const QLineEdit*>(m_amount),
          static_cast<const QLineEdit*>(m_weight), static_cast<const QLineEdit*>(m_volume),
          static_cast<const QLineEdit*>(m_bjje)})
        if (!e->text().trimmed().isEmpty())
            return true;
    return false;
}

void GoodsLinePanel::clearLineFields() {
    for (QLineEdit* e : {static_cast<QLineEdit*>(m_goodsName), static_cast<QLineEdit*>(m_amount),
                         static_cast<QLineEdit*>(m_weight), static_cast<QLineEdit*>(m_volume),
                         static_cast<QLineEdit*>(m_bjje)})
        e->clear();
    // The combos lose both their chosen item and their edit text. Keep days keeps its value for
    // the next line, and the lookup mark is dropped.
    m_unit->setCurrentIndex(-1);
    m_unit->clearEditText();
    m_character->setCurrentIndex(-1);
    m_character->clearEditText();
    m_fromLookup = false;
}

bool GoodsLinePanel::lineStands() {
    // checkLine reports a message and a Field when the line fails. field maps that Field to a
    // widget, or to nullptr where the panel has none.
    const consignment::Check c = consignment::checkLine(line());
    if (c.ok())
        return true;
    informAndFocus(this, c.message, field(c.field));
    return false;
}

void GoodsLinePanel::lineStored() {
    // This is the shared ending of 保存 and 修改: the grid and the listeners see the new lines before
    // the fields are cleared.
    showLines();
    emit linesChanged();
    clearLineFields();
}

void GoodsLinePanel::saveLine() {
    if (!m_editable() || !lineStands())
        return;
    // The fields first take withZeros' weight, volume and insured value, so they show what is
    // saved. If recomputeLine then refuses the count, those values stay in the fields and nothing
    // is added.
    const GoodsLine zeros = consignment::withZeros(line());
    m_weight->setText(zeros.weight);
    m_volume->setText(zeros.volume);
    m_bjje->setText(zeros.insuredValue);
    if (!recomputeLine())
        return;
    m_draft.addLine(line());
    lineStored();
    m_goodsName->setFocus(); // ready for the next line
}

void GoodsLinePanel::modifyLine() {
    if (!m_editable() || !lineStands())
        return;
    // modifiedLine is given both the edited fields and m_clicked, the line as it was when clicked.
    // Unlike 保存, neither withZeros nor recomputeLine runs here.
    m_draft.replaceLine(m_lineRow, consignment::modifiedLine(line(), m_clicked));
    lineStored();
    endModify();
}

void GoodsLinePanel::deleteLineUnderCursor() {
    // The grid's current index is the row last clicked or moved to, which is where the menu acts.
    const QModelIndex i = m_lines->currentIndex();
    if (!i.isValid() || !m_editable())
        return;
    m_draft.removeLine(i.row());
    // Keeps m_lineRow on the same draft line. Deleting the row under 修改 ends 修改. Deleting a row
    // above it shifts it up: with row 3 under 修改, deleting row 1 makes it row 2.
    if (m_lineRow == i.row())
        endModify();
    else if (m_lineRow > i.row())
        --m_lineRow;
    showLines();
    emit linesChanged();
}

void GoodsLinePanel::lineClicked(const QModelIndex& index) {
    // Rows at or past the draft's line count are ignored, so an index from a grid not yet rebuilt
    // cannot read outside lines().
    if (m_draft.lineCount() == 0 || !index.isValid() || index.row() >= m_draft.lineCount())
        return;
    m_lineRow = index.row();
    m_clicked = m_draft.lines().at(m_lineRow).line;
    setLine(m_clicked);
    // Only 修改 is enabled while a clicked line is in the fields.
    m_saveLine->setEnabled(false);
    m_modifyLine->setEnabled(true);
}

bool GoodsLinePanel::enterPressed(QWidget* control) {
    if (control == m_goodsName) {
        // empty is read before goodsLookup, which may fill the name. The focus jumps to the count
        // only when the name was empty, the lookup ran and it returned a row.
        const bool empty = m_goodsName->text().isEmpty();
        goodsLookup();
        if (empty && m_fromLookup && m_goodsName->Recordcount() >= 1) {
            // the line is filled from the catalogue: the count is what is left
            m_amount->setFocus();
            m_amount->selectAll();
            return true;
        }
        return false; // then on to the next field
    }
    if (control == m_amount)
        return !recomputeLine();
    return false;
}

bool GoodsLinePanel::fieldLeft(QWidget* f) {
    if (f == m_amount) {
        if (m_amount->text().trimmed().isEmpty())
            return false; // no message: the count is needed
        // pieces are whole: a pasted 1.5 or 00 is told here as 保存 would tell it
        if (const QString p = pieceCountProblem(m_amount->text()); !p.isEmpty()) {
            ShowPrompt(this, p, QStringLiteral("I"));
            return false;
        }
        return true;
    }
    // Weight, volume and insured value go through CheckNumberText with the limits 8 and 2 as
    // given.
    if (auto* e = qobject_cast<QLineEdit*>(f))
        return CheckNumberText(e->text(), 8, 2);
    // Any other widget may be left freely.
    return true;
}

} // namespace freight
