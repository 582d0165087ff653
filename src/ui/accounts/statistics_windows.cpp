#include "ui/accounts/statistics_windows.h"

#include <QTimer>

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/audit.h"
#include "core/db/database.h"
#include "core/db/status.h"
#include "print/document_printer.h"
#include "ui/common/editable_query_model.h"
#include "ui/common/field_layout.h"
#include "print/number_text.h"
#include "ui/common/grid_footer.h"
#include "ui/common/prompts.h"
#include "ui/common/titled_grid.h"
#include "ui/common/tool_icons.h"
#include "ui/lookup/db_combo_box.h"

namespace freight {

namespace {
const QString kAll = QStringLiteral("全部");

// The bills of the list: their shown columns take typing only from those who keep the
// accounts, and never on a completed bill (core refuses either anyway; the grid does not
// offer what would be refused).
class BillListModel : public EditableQueryModel {
public:
    BillListModel(Database& db, QWidget* window)
        : EditableQueryModel(
              db, accounts::editableBillColumns(),
              [&db, window](const QSqlRecord& row, const QString& field, const QVariant& value, QString* error) {
                  audit::WindowScope trail(db, window->windowTitle());
                  return accounts::setBillValue(db, row.value(QStringLiteral("Move_ID")).toLongLong(), field, value,
                                                error);
              },
              window),
          m_db(db) {}

    Qt::ItemFlags flags(const QModelIndex& i) const override {
        Qt::ItemFlags f = EditableQueryModel::flags(i);
        if (!accounts::mayEditBills(m_db) ||
            !accounts::billOpenForEdit(record(i.row()).value(QStringLiteral("status")).toString()))
            f &= ~Qt::ItemIsEditable;
        return f;
    }

private:
    Database& m_db;
};
} // namespace

StatisticsWindow::StatisticsWindow(Database& db, accounts::Records records, QWidget* parent)
    : QWidget(parent), m_db(db), m_records(records) {
    const bool notes = records == accounts::Records::Notes;
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QAction* printAction = bar->addAction(toolIcon(ToolIcon::Print), QStringLiteral("打印[&P]"));
    QAction* closeAction = bar->addAction(toolIcon(ToolIcon::Close), QStringLiteral("关闭[&C]"));
    bar->widgetForAction(printAction)->setObjectName(QStringLiteral("Print_ToolButton"));
    bar->widgetForAction(closeAction)->setObjectName(QStringLiteral("TBtnClose"));
    connect(printAction, &QAction::triggered, this, &StatisticsWindow::print);
    connect(closeAction, &QAction::triggered, this, [this] {
        if (QWidget* frame = parentWidget(); frame && frame->inherits("QMdiSubWindow"))
            frame->close();
        else
            close();
    });

    // the filter bar
    auto* filters = new QWidget(this);
    m_from = new QDateEdit(QDate::currentDate().addDays(-15), filters);
    m_from->setObjectName(QStringLiteral("dtpAdd_date"));
    m_to = new QDateEdit(QDate::currentDate(), filters);
    m_to->setObjectName(QStringLiteral("dtpAdd_dateEND"));
    for (QDateEdit* d : {m_from, m_to}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    m_status = new QComboBox(filters);
    m_status->setObjectName(QStringLiteral("cbxStaTus"));
    // bills carry their own status words; notes the four of the workflow
    m_status->addItems(notes ? status::noteWords() : status::billWords());
    m_status->addItem(kAll);
    m_status->setCurrentIndex(m_status->count() - 1);
    m_place = new TQVRDBComboBox(filters);
    m_place->setObjectName(QStringLiteral("cbxFRece_addr"));
    m_place->Connection = &db;
    m_place->setSQL(QStringLiteral("select * from stage"));
    m_place->DisplayDataField = QStringLiteral("Area_id");
    m_place->ResultDataField = QStringLiteral("Stage_id");
    m_place->RefreshItems();
    m_place->addItem(kAll);
    m_place->setCurrentIndex(m_place->count() - 1);
    auto* fl = new QHBoxLayout(filters);
    fl->setContentsMargins(4, 0, 4, 0);
    fl->addWidget(captionFor(notes ? QStringLiteral("办理日期大于") : QStringLiteral("制单日期"), m_from, filters));
    fl->addWidget(m_from);
    fl->addWidget(captionFor(QStringLiteral("－"), m_to, filters));
    fl->addWidget(m_to);
    fl->addWidget(captionFor(QStringLiteral("单据壮态"), m_status, filters));
    fl->addWidget(m_status);
    fl->addWidget(captionFor(QStringLiteral("收货地"), m_place, filters));
    fl->addWidget(m_place);
    fl->addStretch(1);

    auto* split = new QSplitter(Qt::Vertical, this);
    auto* upper = new QWidget(split);
    m_lower = new QWidget(split);
    m_listModel = notes ? new QSqlQueryModel(this)
                        : new BillListModel(db, this);
    m_list = addGrid(notes ? "DBGridEhMAIN" : "grdMove_order", m_listModel, upper);
    if (auto* editable = qobject_cast<EditableQueryModel*>(m_listModel)) {
        connect(editable, &EditableQueryModel::writeFailed, this,
                [this](const QString& reason) { ShowPrompt(this, reason, QStringLiteral("E")); });
        // an edited amount changes the sums: the footer is read again and the row stays current
        connect(editable, &EditableQueryModel::written, this, [this, editable](int row, int column) {
            // once the grid has closed its editor: the list is read anew under it
            QTimer::singleShot(0, this, [this, editable, row, column] { afterEdit(editable, row, column); });
        });
    }
    if (!notes)
        m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_listFooter = new GridFooter(m_list, upper);
    auto* ul = new QVBoxLayout(upper);
    ul->setContentsMargins(0, 0, 0, 0);
    ul->setSpacing(0);
    ul->addWidget(m_list, 1);
    ul->addWidget(m_listFooter);

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(bar);
    l->addWidget(filters);
    l->addWidget(split, 1);

    connect(m_from, &QDateEdit::dateChanged, this, &StatisticsWindow::reload);
    connect(m_to, &QDateEdit::dateChanged, this, &StatisticsWindow::reload);
    connect(m_status, &QComboBox::currentIndexChanged, this, &StatisticsWindow::reload);
    connect(m_place, &QComboBox::currentIndexChanged, this, &StatisticsWindow::reload);
    connect(m_list, &QTableView::clicked, this, [this] { showLines(); });
    // the arrows and Page keys move the lines with the row, as a click does
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                if (now.isValid())
                    showLines();
            });
}

void StatisticsWindow::afterEdit(EditableQueryModel* editable, int row, int column) {
    reload();
    while (row >= editable->rowCount() && editable->canFetchMore())
        editable->fetchMore();
    if (row < editable->rowCount()) {
        m_list->setCurrentIndex(editable->index(row, column));
        showLines();
    }
}

QToolButton* StatisticsWindow::toolButton(const QString& name) const { return findChild<QToolButton*>(name); }

QTableView* StatisticsWindow::addGrid(const char* name, QSqlQueryModel* model, QWidget* parent) {
    QTableView* g = makeListGrid(name, parent);
    g->setModel(model);
    return g;
}

qint64 StatisticsWindow::currentId(QTableView* grid, const QString& field) const {
    const auto* model = static_cast<const QSqlQueryModel*>(grid->model());
    if (model->rowCount() == 0)
        return -1;
    const QModelIndex i = grid->currentIndex();
    return model->record(i.isValid() ? i.row() : 0).value(field).toLongLong();
}

void StatisticsWindow::openGrid(QTableView* grid, QSqlQueryModel* model, GridFooter* footer, const accounts::Query& q,
                                const QList<QPair<QString, QString>>& titles, const QString& countCaption,
                                const QString& captionField, const QString& countField, const QStringList& summed,
                                int width, int secondWidth) {
    if (auto* editable = qobject_cast<EditableQueryModel*>(model)) {
        editable->open(q.sql, q.binds);
        applyTitles(model, grid, titles, width);
    } else {
        loadTitledGrid(m_db, model, grid, q.sql, q.binds, titles, width);
    }
    if (!titles.isEmpty()) {
        const int second = model->record().indexOf(titles.value(1).first);
        if (second >= 0)
            grid->setColumnWidth(second, secondWidth);
    }
    if (model->rowCount() > 0)
        grid->setCurrentIndex(rowIndex(grid, 0));
    // the count and the sums of the listed rows, from the database rather than from the grid
    const accounts::Footer f = accounts::footer(m_db, q, summed);
    QHash<QString, QString> texts{{captionField, countCaption}, {countField, QString::number(f.count)}};
    for (int i = 0; i < summed.size(); ++i) {
        // a sum reads as the column it sums: money with two decimals and grouping
        bool isNumber = false;
        const double sum = f.sums.value(i).toDouble(&isNumber);
        texts.insert(summed[i], isNumber ? numberText(QVariant(sum), summed[i]) : f.sums.value(i));
    }
    footer->setTexts(texts);
}

void StatisticsWindow::reload() {
    const accounts::Query q = accounts::statisticsList(m_db, m_records, m_status->currentText(), m_place->currentText(),
                                                       accounts::Range{m_from->date(), m_to->date()});
    const QStringList money = {QStringLiteral("Tatl_fund"), QStringLiteral("Befor_fund"), QStringLiteral("Result_fund")};
    if (m_records == accounts::Records::Notes)
        openGrid(m_list, m_listModel, m_listFooter, q,
                 {{"Otrans_NO", "托运单"}, {"Is_date", "办理日期"}, {"Rece_addr", "收货地"}, {"Paytype", "付款方式"},
                  {"Tatl_fund", "总运费"}, {"Befor_fund", "预收费"}, {"Result_fund", "未付费"}},
                 QStringLiteral("记录条数"), QStringLiteral("Otrans_NO"), QStringLiteral("Is_date"), money, 80, 120);
    else
        openGrid(m_list, m_listModel, m_listFooter, q,
                 {{"Move_NO", "运输单号"}, {"Start_date", "起运日期"}, {"Rece_addr", "收货地"}, {"truck_no", "车号"},
                  {"pay_type", "付款方式"}, {"Tatl_fund", "总运费"}, {"Befor_fund", "预付费"}, {"Result_fund", "未付运费"}},
                 QStringLiteral("记录总数"), QStringLiteral("Move_NO"), QStringLiteral("Start_date"), money, 80, 120);
    showLines();
}

void StatisticsWindow::print() {
    print::PrintedGrid g = print::gridFromView(m_list);
    g.before = m_printTitle;
    print::printGrid(g, m_printTitle, this, PromptSeam::current().printTarget(m_printTitle), 2.0,
                     print::progressDialog(this, m_printTitle));
}

// --- consignment notes --------------------------------------------------------------------------

TF_TYDLB::TF_TYDLB(Database& db, QWidget* parent) : StatisticsWindow(db, accounts::Records::Notes, parent) {
    setObjectName(QStringLiteral("F_TYDLB"));
    setWindowTitle(QStringLiteral("托运单统计列表"));
    m_printTitle = QStringLiteral("托运单列表");
    m_goodsModel = new QSqlQueryModel(this);
    m_goods = addGrid("grdO_Trans_detail", m_goodsModel, m_lower);
    m_goodsFooter = new GridFooter(m_goods, m_lower);
    auto* l = new QVBoxLayout(m_lower);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(m_goods, 1);
    l->addWidget(m_goodsFooter);
    reload();
}

void TF_TYDLB::showLines() {
    const qint64 note = currentId(m_list, QStringLiteral("Otrans_id"));
    openGrid(m_goods, m_goodsModel, m_goodsFooter,
             {QStringLiteral("SELECT * FROM O_Trans_detail WHERE Otrans_id = ? ORDER BY ID"), {note}},
             {{"T_goods_name", "货品名称"}, {"T_unit", "单位"}, {"Bjje", "保价金额"}, {"T_amount", "货品数量"},
              {"T_weight", "货品重量"}, {"Volume", "体积"}, {"T_character", "货品性质"}, {"Storday", "保值天数"}},
             QStringLiteral("记录条数"), QStringLiteral("T_goods_name"), QStringLiteral("T_unit"),
             {QStringLiteral("Bjje"), QStringLiteral("T_amount"), QStringLiteral("T_weight"), QStringLiteral("Volume")}, 80,
             120);
}

// --- transport bills ------------------------------------------------------------------------------

TF_YSDTJ::TF_YSDTJ(Database& db, QWidget* parent) : StatisticsWindow(db, accounts::Records::Bills, parent) {
    setObjectName(QStringLiteral("F_YSDTJ"));
    setWindowTitle(QStringLiteral("运输单统计列表"));
    m_printTitle = QStringLiteral("运输单列表");
    m_linesModel = new QSqlQueryModel(this);
    m_lines = addGrid("grdMove_ticket", m_linesModel, m_lower);
    m_lines->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_linesFooter = new GridFooter(m_lines, m_lower);
    m_goodsModel = new QSqlQueryModel(this);
    m_goods = addGrid("grdp_ticket_goods", m_goodsModel, m_lower);
    m_goodsFooter = new GridFooter(m_goods, m_lower);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(m_lines, 1);
    left->addWidget(m_linesFooter);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    right->addWidget(m_goods, 1);
    right->addWidget(m_goodsFooter);
    auto* l = new QHBoxLayout(m_lower);
    l->setContentsMargins(0, 0, 0, 0);
    l->addLayout(left, 1);
    l->addLayout(right, 3);
    connect(m_lines, &QTableView::clicked, this, &TF_YSDTJ::showGoods);
    connect(m_lines->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                if (now.isValid())
                    showGoods();
            });
    reload();
}

void TF_YSDTJ::showLines() {
    const qint64 bill = currentId(m_list, QStringLiteral("Move_ID"));
    openGrid(m_lines, m_linesModel, m_linesFooter,
             {QStringLiteral("SELECT * FROM Move_ticket WHERE Move_ID = ? ORDER BY Move_ticket_ID"), {bill}},
             {{"Move_ID", "运输单ID"}, {"ticket_id", "作业票ID"}}, QStringLiteral("记录总数"), QStringLiteral("Move_ID"),
             QStringLiteral("ticket_id"), {}, 80, 80);
    showGoods();
}

void TF_YSDTJ::showGoods() {
    const qint64 ticket = currentId(m_lines, QStringLiteral("ticket_id"));
    openGrid(m_goods, m_goodsModel, m_goodsFooter,
             {QStringLiteral("SELECT * FROM p_ticket_goods WHERE ticket_id = ? ORDER BY P_ID"), {ticket}},
             {{"ticket_id", "作业票ID"}, {"T_goods_name", "货品名"}, {"T_unit", "单位"}, {"T_amount", "数量"},
              {"T_weight", "重量"}, {"Volume", "体积"}, {"T_character", "性质"}, {"Storday", "保质期"}},
             QStringLiteral("记录总数"), QStringLiteral("ticket_id"), QStringLiteral("T_goods_name"),
             {QStringLiteral("T_amount"), QStringLiteral("T_weight"), QStringLiteral("Volume")}, 80, 120);
}

} // namespace freight
