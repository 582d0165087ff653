/*
 * Edits the goods catalogue (Good_info) on top of the toolbar form TFBSM, which supplies the new,
 * edit, save, cancel, delete, find and print handlers and the edit state. A panel of fields sits
 * above a banded grid. Choosing a grid row copies it into the fields through showRow. New and Edit
 * enable the fields and lock the grid. Save checks the typed item with goods::, inserts or updates
 * it, then reloads and moves to its id. While editing, eventFilter refills the combo lists when
 * they gain focus and checks numeric fields when they are left, sending focus back on failure.
 * Find opens TfrmGoodCX, which filters by pinyin code as the user types and reports the chosen id
 * through a callback that calls moveTo.
 */
#include "ui/masterdata/goods_window.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/sql_text.h"
#include "core/text/pinyin.h"
#include "ui/common/amount_fields.h"
#include "ui/common/field_layout.h"
#include "ui/common/modal.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/reports/report_libraries.h"

namespace freight {

namespace {

// The lists the goods windows show, as they read them; an item's checks and saves are core's
// (goods::).
namespace shown {
const QString Goods = QStringLiteral("SELECT * FROM Good_info ORDER BY Good_id");
// 1=2 matches no row but still returns the table's columns, so the lookup opens with empty, titled
// columns.
const QString NoGoods = QStringLiteral("SELECT * FROM Good_info WHERE 1=2");
// The one bound pattern comes from likeContaining. The ESCAPE clause makes a backslash in it take
// the next character literally.
const QString GoodsOfCode =
    QStringLiteral("SELECT * FROM Good_info WHERE PYM LIKE ? ESCAPE '\\' ORDER BY Good_id");
} // namespace shown

const ColumnTitles kGoodsTitles = {{"Good_id", "编号"},  {"Name", "名称"},    {"PYM", "拼音码"},
                                   {"GGXH", "规格型号"}, {"T_unit", "单位"},  {"PRICE", "单价"},
                                   {"Volume", "体积"},   {"freight", "重量"}, {"Storday", "保质期"},
                                   {"type", "类别"},     {"SCS", "生产商"}};

// Banded rows with ruled cells, as the catalogue has always looked; numbers read as numbers.
// While the grid is disabled (a record being edited) the bands are paler, so that the grey
// text stays readable.
class BandedDelegate : public NumberDelegate {
public:
    using NumberDelegate::NumberDelegate;
    // Odd rows take the palette's tool-tip base colour and even rows a blue band, which is paler
    // when the grid is disabled. For example, row 0 is (191,200,223) when enabled and
    // (228,232,242) when disabled. Selected cells keep the default painting and get no rules.
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const bool enabled = option.state & QStyle::State_Enabled;
        if (!selected)
            p->fillRect(option.rect, index.row() % 2 != 0 ? option.palette.toolTipBase().color()
                                     : enabled            ? QColor(191, 200, 223)
                                                          : QColor(228, 232, 242));
        QStyledItemDelegate::paint(p, option, index);
        if (selected)
            return;
        // The rules are drawn after the cell content, on its bottom and right edges. save/restore
        // leaves the painter's pen unchanged for the next cell.
        p->save();
        p->setPen(Qt::blue);
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        p->setPen(QColor(0, 255, 0));
        p->drawLine(option.rect.topRight(), option.rect.bottomRight());
        p->restore();
    }
};

void warn(QWidget* owner, const QString& title, const QString& text) {
    PromptSeam::current().show(Prompt{PromptKind::Warning, title, text, owner});
}

// One message serves every save failure, whatever the core call reported.
const QString kSaveFailed = QStringLiteral("出现不可预料的错误，请检查输入的数据正确性。");

} // namespace

// The base receives pointers to db and settings. Its tool buttons are found by object name and
// relabelled.
TfrmFBSM::TfrmFBSM(Database& db, UiSession& session, AppSettings& settings, QWidget* parent)
    : TFBSM(&db, session, &settings, parent), m_db(db), m_settings(settings) {
    setObjectName(QStringLiteral("frmFBSM"));
    setWindowTitle(QStringLiteral("货品代码设置"));
    toolButton(QStringLiteral("Edit_ToolButton"))->setText(QStringLiteral("修改[&E]"));
    toolButton(QStringLiteral("Save_ToolButton"))->setText(QStringLiteral("保存[&S]"));
    toolButton(QStringLiteral("TBtnClose"))->setText(QStringLiteral("返回[&C]"));
    listPanel()->hide(); // the edits sit above the catalogue

    QWidget* work = workPanel();
    m_panel = new QGroupBox(work);
    m_panel->setObjectName(QStringLiteral("Panel3"));
    auto edit = [this](const char* name, bool readOnly = false) {
        auto* e = new QLineEdit(m_panel);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(readOnly);
        return e;
    };
    auto combo = [this](const char* name) {
        auto* c = new QComboBox(m_panel);
        c->setObjectName(QLatin1String(name));
        // The combos are editable with NoInsert, so typed text stays only as edit text and is
        // never added to the list.
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        return c;
    };
    // The id and pym fields are read-only. New fills the id from nextId, and the pinyin code is
    // derived from the name.
    m_id = edit("DBEdit1", true);
    m_name = edit("DBEdit2");
    m_pym = edit("DBEdit3", true);
    m_ggxh = edit("DBEdit4");
    m_unit = combo("ComboBox1");
    m_price = edit("DBEdit6");
    m_volume = edit("Edit3");
    m_weight = edit("Edit4");
    m_storday = edit("DBEdit9");
    m_type = combo("ComboBox2");
    m_scs = combo("ComboBox3");
    m_typeButton = new QPushButton(QStringLiteral("类别"), m_panel);
    m_typeButton->setObjectName(QStringLiteral("btnType"));
    // volume and weight take digits and a point only
    for (QLineEdit* e : {m_volume, m_weight})
        e->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), e));
    // Storday takes whole digits only. The volume and weight pattern does not limit how many
    // digits or points are typed; fieldLeft checks those.
    m_storday->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_storday));

    QGridLayout* g = layoutCaptioned(m_panel,
                                     {{QStringLiteral("编号"), m_id},
                                      {QStringLiteral("货品名称"), m_name},
                                      {QStringLiteral("拼音码"), m_pym},
                                      {QStringLiteral("规格型号"), m_ggxh},
                                      {QStringLiteral("单位"), m_unit},
                                      {QStringLiteral("单价(元)"), m_price},
                                      {QStringLiteral("体积(立方米)"), m_volume},
                                      {QStringLiteral("重量(公斤)"), m_weight},
                                      {QStringLiteral("保质期(天)"), m_storday},
                                      {QStringLiteral("委托单位"), m_scs}},
                                     4);
    // "类别" is a button before its box: it opens the box's list
    g->addWidget(m_typeButton, 2, 4, Qt::AlignRight);
    g->addWidget(m_type, 2, 5);
    // The box has the button in place of a caption, so its accessible name carries the caption.
    m_type->setAccessibleName(QStringLiteral("类别"));

    m_grid = makeListGrid("GrdGood", work);
    m_grid->setItemDelegate(new BandedDelegate(m_grid));
    QFont titleFont(QStringLiteral("宋体"), 9);
    m_grid->horizontalHeader()->setFont(titleFont);
    m_model = new QSqlQueryModel(this);
    m_grid->setModel(m_model);
    auto* wl = new QVBoxLayout(work);
    wl->setContentsMargins(4, 4, 4, 4);
    wl->addWidget(m_panel);
    wl->addWidget(m_grid, 1);

    // Clicks and keyboard moves both reach showRow. The guard below stops a current-row change
    // during editing from overwriting typed values.
    connect(m_grid, &QTableView::clicked, this, [this](const QModelIndex& i) { showRow(i.row()); });
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) {
                if (!isEditState() && i.isValid())
                    showRow(i.row());
            });
    // The list is refilled before the popup so it shows current database values. refillBox keeps
    // the typed text.
    connect(m_typeButton, &QPushButton::clicked, this, [this] {
        refillBox(m_type);
        m_type->setFocus();
        m_type->showPopup();
    });
    // the fields' events reach eventFilter through the frame, which sees every event first
    setEditing(false);
}

// Fields and grid are enabled oppositely, so the selection cannot change under the fields while
// editing. id and pym stay disabled in both states.
void TfrmFBSM::setEditing(bool on) {
    for (QWidget* w : {static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_ggxh),
                       static_cast<QWidget*>(m_unit), static_cast<QWidget*>(m_price),
                       static_cast<QWidget*>(m_volume), static_cast<QWidget*>(m_weight),
                       static_cast<QWidget*>(m_storday), static_cast<QWidget*>(m_type),
                       static_cast<QWidget*>(m_scs), static_cast<QWidget*>(m_typeButton)})
        w->setEnabled(on);
    m_id->setEnabled(false);
    m_pym->setEnabled(false);
    m_grid->setEnabled(!on);
}

// On the first show only, the catalogue loads and row 0 is shown. With no rows, the fields are
// cleared.
void TfrmFBSM::showEvent(QShowEvent* e) {
    TFBSM::showEvent(e);
    if (m_shown)
        return;
    m_shown = true;
    reload();
    showRow(0);
}

// If loading fails, a connection prompt is shown and the grid is left as it was.
void TfrmFBSM::reload() {
    if (!loadTitledGrid(m_db, m_model, m_grid, shown::Goods, {}, kGoodsTitles, 64))
        PromptSeam::current().show(Prompt{PromptKind::Information, QStringLiteral("连接提示！"),
                                          QStringLiteral("连接数据库出错！请检查数据库的配置。"),
                                          this});
}

int TfrmFBSM::currentRow() const {
    return m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : -1;
}

void TfrmFBSM::showRow(int row) {
    // An out-of-range row, such as the -1 from New, clears every field. Otherwise the values are
    // copied, line-edit values passing through shownValue, and the grid cursor moves to the row
    // only if it is not there already.
    const bool none = row < 0 || row >= m_model->rowCount();
    const QSqlRecord r = none ? QSqlRecord() : m_model->record(row);
    const QList<QPair<QLineEdit*, const char*>> edits = {
        {m_id, "Good_id"},  {m_name, "Name"},     {m_pym, "PYM"},        {m_ggxh, "GGXH"},
        {m_price, "PRICE"}, {m_volume, "Volume"}, {m_weight, "freight"}, {m_storday, "Storday"}};
    for (const auto& [e, f] : edits)
        e->setText(none ? QString() : shownValue(r.value(QLatin1String(f))));
    for (const auto& [c, f] :
         {std::pair{m_unit, "T_unit"}, std::pair{m_type, "type"}, std::pair{m_scs, "SCS"}})
        c->setEditText(none ? QString() : r.value(QLatin1String(f)).toString());
    if (!none && currentRow() != row)
        m_grid->setCurrentIndex(rowIndex(m_grid, row));
}

// Scans row by row. Past the loaded rows it asks the model to fetch more and checks the same row
// again. It gives up when nothing more can be fetched or a fetch adds no rows.
bool TfrmFBSM::moveTo(qint64 id) {
    for (int r = 0;; ++r) {
        if (r >= m_model->rowCount()) {
            if (!m_model->canFetchMore())
                return false;
            m_model->fetchMore();
            if (r >= m_model->rowCount())
                return false;
        }
        if (m_model->record(r).value(QStringLiteral("Good_id")).toLongLong() == id) {
            showRow(r);
            return true;
        }
    }
}

// Collects the field texts into an item. toLongLong gives 0 for an empty id. The amounts stay
// text, for checkItem and unreadableNumber to judge. The pinyin code is not copied.
goods::Item TfrmFBSM::typed() const {
    goods::Item i;
    i.id = m_id->text().toLongLong();
    i.name = m_name->text();
    i.ggxh = m_ggxh->text();
    i.unit = m_unit->currentText();
    i.price = m_price->text();
    i.volume = m_volume->text();
    i.weight = m_weight->text();
    i.storday = m_storday->text();
    i.type = m_type->currentText();
    i.scs = m_scs->currentText();
    return i;
}

// The base handler runs first. Then the fields are cleared and enabled, and the next id is shown
// so the new item is saved under it.
void TfrmFBSM::New_ToolButtonClick() {
    TFBSM::New_ToolButtonClick();
    setEditing(true);
    showRow(-1);
    m_id->setText(QString::number(goods::nextId(m_db)));
    m_name->setFocus();
}

void TfrmFBSM::Edit_ToolButtonClick() {
    // With no current row, nothing happens. Otherwise the fields are reread, so editing starts
    // from the stored values.
    if (currentRow() < 0)
        return;
    TFBSM::Edit_ToolButtonClick();
    setEditing(true);
    showRow(currentRow());
    m_name->setFocus();
}

void TfrmFBSM::Save_ToolButtonClick() {
    // a name typed and saved at once still gets its code
    m_pym->setText(GetPinyinInitials(m_name->text()));
    goods::Item item = typed();
    const goods::Check c = goods::checkItem(item);
    if (!c.ok()) {
        warn(this, QStringLiteral("提示!"), c.message);
        return;
    }
    // the rules of leaving price, volume and weight, once more: 确定 takes no focus
    if (!amountsStand(this, {{m_price, 6, 2}, {m_volume}, {m_weight}}))
        return;
    QString err;
    // An amount unreadableNumber rejects stops the save before any insert or update. isAdding
    // chooses between insert and update. Every failure shows the same message, and err is not
    // shown.
    const bool stored =
        goods::unreadableNumber(item) == goods::Field::None &&
        (isAdding() ? goods::insertItem(m_db, session().at(windowTitle()), item, &err)
                    : goods::updateItem(m_db, session().at(windowTitle()), item, &err));
    if (!stored) {
        PromptSeam::current().show(
            Prompt{PromptKind::Information, QStringLiteral("保存错误！"), kSaveFailed, this});
        return; // still editing, nothing stored
    }
    // The base save handler runs only after storing succeeded, so on failure the form stays in its
    // editing state.
    TFBSM::Save_ToolButtonClick();
    setEditing(false);
    reload();
    // Moves to the saved item, fetching further rows if it lies past those loaded.
    moveTo(item.id);
}

void TfrmFBSM::Cancel_ToolButtonClick() {
    TFBSM::Cancel_ToolButtonClick();
    setEditing(false);
    // Typed values are discarded by rereading the current row, or row 0 when none is current.
    showRow(qMax(0, currentRow()));
}

void TfrmFBSM::Delete_ToolButtonClick() {
    const int row = currentRow();
    if (row < 0)
        return;
    if (!PromptSeam::current().show(Prompt{PromptKind::Question, QStringLiteral("删除提示"),
                                           QStringLiteral("您真的要删除这条记录吗？"), this}))
        return;
    QString err;
    // The item is deleted by the Good_id of the current row, and only after the user confirms.
    if (!goods::deleteItem(m_db, session().at(windowTitle()),
                           m_model->record(row).value(QStringLiteral("Good_id")).toLongLong(),
                           &err)) {
        ShowPrompt(this, err, QStringLiteral("E"));
        return;
    }
    reload();
    // The same position is shown again, or the new last row. If the catalogue is now empty, -1
    // clears the fields.
    showRow(qMin(row, m_model->rowCount() - 1));
}

void TfrmFBSM::Find_ToolButtonClick() {
    TFBSM::Find_ToolButtonClick();
    // The lookup's callback moves this catalogue to the chosen id.
    auto* lookup = new TfrmGoodCX(
        m_db, [this](qint64 id) { moveTo(id); }, this);
    lookup->setAttribute(Qt::WA_DeleteOnClose);
    runModal(lookup);
}

void TfrmFBSM::Print_ToolButtonClick() {
    TFBSM::Print_ToolButtonClick();
    PrintGridReport(m_grid, QStringLiteral("货品代码设置信息"), m_settings.programDir(), window());
}

void TfrmFBSM::refillBox(QComboBox* box) {
    const QString text = box->currentText();
    // The list comes from the goods:: query that matches the box. Signals are blocked while it is
    // cleared and refilled, and the typed text is put back afterwards.
    const QStringList items = box == m_unit   ? goods::units(m_db)
                              : box == m_type ? goods::types(m_db)
                                              : goods::producers(m_db);
    const QSignalBlocker b(box);
    box->clear();
    box->addItems(items);
    box->setEditText(text);
}

// Returning false keeps focus in the field. Leaving the name updates the pinyin code and always
// passes. Price, volume and weight are checked with CheckNumberText. Other fields always pass.
bool TfrmFBSM::fieldLeft(QWidget* field) {
    if (field == m_name) {
        m_pym->setText(GetPinyinInitials(m_name->text()));
        return true;
    }
    if (field == m_price)
        return CheckNumberText(m_price->text(), 6, 2);
    if (field == m_volume)
        return CheckNumberText(m_volume->text(), 8, 2);
    if (field == m_weight)
        return CheckNumberText(m_weight->text(), 8, 2);
    return true;
}

bool TfrmFBSM::eventFilter(QObject* watched, QEvent* e) {
    // This runs only while editing. Entering one of the three combo boxes refills its list. A
    // field left as userLeftField judges it runs fieldLeft and takes focus back if that fails.
    // Every event still goes on to the base.
    if (isEditState()) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (e->type() == QEvent::FocusIn && (w == m_unit || w == m_type || w == m_scs))
            refillBox(static_cast<QComboBox*>(w));
        if (w && userLeftField(w, e) && !fieldLeft(w))
            returnFocusTo(w);
    }
    return TFBSM::eventFilter(watched, e);
}

// --- lookup -----------------------------------------------------------------------------------

TfrmGoodCX::TfrmGoodCX(Database& db, std::function<void(qint64)> chosen, QWidget* parent)
    : QDialog(parent), m_db(db), m_chosen(std::move(chosen)) {
    setObjectName(QStringLiteral("frmGoodCX"));
    setWindowTitle(QStringLiteral("[查询]"));
    resize(760, 420);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("Edit1"));
    m_text->setPlaceholderText(QStringLiteral("输入要查询货物的拼音码"));
    m_text->setAccessibleName(m_text->placeholderText());
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    back->setObjectName(QStringLiteral("BitBtn1"));
    back->setAutoDefault(false);
    m_grid = makeListGrid("GrdCx", this);
    m_model = new QSqlQueryModel(this);
    m_grid->setModel(m_model);
    auto* top = new QHBoxLayout;
    top->addWidget(m_text, 1);
    top->addWidget(back);
    auto* l = new QVBoxLayout(this);
    l->addLayout(top);
    l->addWidget(m_grid, 1);

    // textEdited fires only for user typing. setText emits textChanged but not textEdited, so
    // upper-casing does not call this handler again. The cursor position is restored afterwards.
    connect(m_text, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int cursor = m_text->cursorPosition();
        m_text->setText(t.toUpper()); // codes are upper case
        m_text->setCursorPosition(cursor);
    });
    // the box's text as it stands: a change signal can carry the text from before upper-casing
    connect(m_text, &QLineEdit::textChanged, this,
            [this] { search(m_text->text().isNull() ? QStringLiteral("") : m_text->text()); });
    connect(m_text, &QLineEdit::returnPressed, this, &TfrmGoodCX::chooseCurrent);
    connect(m_grid, &QTableView::doubleClicked, this, &TfrmGoodCX::chooseCurrent);
    // search makes row 0 current whenever rows exist, so with any rows listed this button chooses
    // that row or the one the user moved to.
    connect(back, &QPushButton::clicked, this, [this] {
        if (m_model->rowCount() > 0)
            chooseCurrent();
        else
            reject();
    });
    // A null string is the only way to reach the empty list. The textChanged handler turns a null
    // text into an empty non-null string, so clearing the box lists every item.
    search(QString());
    m_text->setFocus();
}

void TfrmGoodCX::search(const QString& text) {
    static const ColumnTitles titles = {
        {"Good_id", "货品编号"}, {"Name", "货品名称"}, {"PYM", "拼音码"},   {"GGXH", "规格型号"},
        {"T_unit", "计量单位"},  {"PRICE", "单价"},    {"Volume", "体积"},  {"freight", "重量"},
        {"Storday", "保质期"},   {"SCS", "生产商"},    {"type", "货物类别"}};
    // empty when the lookup opens; from the first change on, every item whose code holds the
    // text, so a text erased back to nothing lists them all
    if (text.isNull())
        loadTitledGrid(m_db, m_model, m_grid, shown::NoGoods, {}, titles, 64);
    else
        loadTitledGrid(m_db, m_model, m_grid, shown::GoodsOfCode, {likeContaining(text)}, titles,
                       64);
    // The first row is made current, so Enter or the back button picks it.
    if (m_model->rowCount() > 0)
        m_grid->setCurrentIndex(rowIndex(m_grid, 0));
}

void TfrmGoodCX::chooseCurrent() {
    const QModelIndex i = m_grid->currentIndex();
    // The callback runs only with a valid current row. The dialog is accepted in every case, so
    // Enter on an empty list closes it without a choice.
    if (m_model->rowCount() > 0 && i.isValid() && m_chosen)
        m_chosen(m_model->record(i.row()).value(QStringLiteral("Good_id")).toLongLong());
    accept();
}

} // namespace freight
