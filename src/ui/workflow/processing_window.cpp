#include "ui/workflow/processing_window.h"

#include "core/workflow/waiting_notes.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQueryModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/database.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "core/workflow/road.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/field_binding.h"
#include "ui/common/field_layout.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/lookup/find_edit.h"

namespace freight {

namespace {

// The lists this window shows, as it reads them; processing a note is core's.
namespace shown {
// the notes waiting to be processed from a day on, of one place or (empty) all
QString waitingNotes(const QVariant& from, const QString& place, QVariantList* binds) {
    QString sql = QStringLiteral("SELECT * FROM O_Trans_order WHERE status = ? AND Is_date >= ?");
    *binds << status::Unprocessed << from;
    if (!place.isEmpty()) {
        sql += QStringLiteral(" AND Rece_addr = ?");
        *binds << place;
    }
    return sql;
}
const QString GoodsOfNote =
    QStringLiteral("SELECT * FROM O_Trans_detail WHERE Otrans_id = ? ORDER BY ID");
// the receiving places are the stations' places (a note's place is chosen from them): read
// from the few stations rather than from every note
const QString ReceivingPlaces =
    QStringLiteral("select distinct Area_id as Rece_addr from stage order by Area_id");
const QString Stations = QStringLiteral("select * from stage");
// 查询: the columns in the order of the lookup's titles, whatever order the table keeps them
// in; only waiting notes are processed
QStringList lookupLines() {
    return {QStringLiteral(
                "select Otrans_id, Otrans_NO, Is_date, Send_addr, Send_name, Rece_addr, Send_tel, "
                "Rece_unit, "
                "Rece_name, Rece_tel, Rece_date, Step, Paytype, Bjje, Bj, Befor_fund, Result_fund, "
                "Tatl_fund, freight, Volume, Total_amount, Add_name, Add_date, status "),
            QStringLiteral("from O_Trans_order "), QStringLiteral("where status='未处理'")};
}
const QString LookupGoods = QStringLiteral("select O_Trans_detail.* from O_Trans_detail ");
} // namespace shown
const QString kAll = QStringLiteral("全部");
} // namespace

Tfrm_get::Tfrm_get(Database& db, UiSession& session, AppSettings& settings)
    : Tfrm_o2(db, session, settings) {
    setObjectName(QStringLiteral("frm_get"));
    titlePanel()->setText(QStringLiteral("收货单处理"));
    setWindowTitle(QStringLiteral("收货单处理"));
    designBar()->hide();
    for (const char* b : {"btn_add", "btn_edit", "btn_save", "btn_cancel", "btn_del"})
        setButtonShown(QLatin1String(b), false);

    // filter area
    QWidget* filter = filterArea();
    m_date =
        new QDateEdit(QDate::currentDate(), filter); // the oldest waiting note's day once shown
    m_date->setObjectName(QStringLiteral("DateTimePicker1"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_place = new TQVRDBComboBox(filter);
    m_place->setObjectName(QStringLiteral("cbo_Rece_addr_select"));
    m_place->Connection = &db;
    m_place->setSQL(shown::ReceivingPlaces);
    m_place->DisplayDataField = QStringLiteral("Rece_addr");
    m_place->ResultDataField = QStringLiteral("Rece_addr");
    auto* fl = new QGridLayout(filter);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->addWidget(captionFor(QStringLiteral("制单日期"), m_date, filter), 0, 0);
    fl->addWidget(m_date, 0, 1);
    fl->addWidget(captionFor(QStringLiteral("收货地"), m_place, filter), 1, 0);
    fl->addWidget(m_place, 1, 1);

    // header: every control shows the current note, read-only
    QWidget* p = fieldPanel();
    auto* g = new QGridLayout(p);
    int n = 0;
    auto place = [&](const QString& caption, QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        auto* l = new QLabel(caption, p);
        l->setObjectName(QStringLiteral("lbl_") + QString::fromLatin1(name).mid(4));
        l->setBuddy(w);
        w->setAccessibleName(caption);
        g->addWidget(l, n / 3, (n % 3) * 2, Qt::AlignRight);
        g->addWidget(w, n / 3, (n % 3) * 2 + 1);
        ++n;
    };
    auto edit = [&](const QString& caption, const char* name) {
        place(caption, new QLineEdit(p), name);
    };
    auto combo = [&](const QString& caption, const char* name, const QStringList& items) {
        auto* c = new QComboBox(p);
        c->addItems(items);
        place(caption, c, name);
    };
    auto date = [&](const QString& caption, const char* name) {
        auto* d = new QDateTimeEdit(p);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        place(caption, d, name);
    };
    edit(QStringLiteral("托运单ID"), "edt_Otrans_id");
    edit(QStringLiteral("托运单号"), "edt_Otrans_NO");
    edit(QStringLiteral("单据状态"), "edt_status");
    edit(QStringLiteral("发货人"), "edt_Send_name");
    edit(QStringLiteral("发货人电话"), "edt_Send_tel");
    auto* receAddr = new TQVRDBComboBox(p);
    receAddr->Connection = &db;
    receAddr->setSQL(shown::Stations);
    receAddr->DisplayDataField = QStringLiteral("Area_id");
    receAddr->ResultDataField = QStringLiteral("Stage_id");
    receAddr->RefreshItems();
    place(QStringLiteral("收货地"), receAddr, "cbo_Rece_addr");
    edit(QStringLiteral("收货人"), "edt_Rece_name");
    edit(QStringLiteral("收货电话"), "edt_Rece_tel");
    combo(QStringLiteral("等级"), "cbo_Step",
          {QStringLiteral("普通"), QStringLiteral("紧急"), QStringLiteral("特殊")});
    date(QStringLiteral("收货时间"), "cal_Rece_date");
    date(QStringLiteral("办理日期"), "cal_Is_date");
    combo(QStringLiteral("付款方式"), "cbo_Paytype",
          {QStringLiteral("预付"), QStringLiteral("货到付"), QStringLiteral("现金付"),
           QStringLiteral("回执付"), QStringLiteral("阶段付")});
    edit(QStringLiteral("收货详址"), "edt_Rece_unit");
    edit(QStringLiteral("保价金额"), "edt_Bjje");
    edit(QStringLiteral("保金"), "edt_Bj");
    edit(QStringLiteral("重量"), "edt_freight");
    edit(QStringLiteral("体积"), "edt_Volume");
    edit(QStringLiteral("货品数量"), "edt_Total_amount");
    edit(QStringLiteral("预收运费"), "edt_Befor_fund");
    edit(QStringLiteral("未付运费"), "edt_Result_fund");
    edit(QStringLiteral("总计运费"), "edt_Tatl_fund");
    for (int c : {1, 3, 5})
        g->setColumnStretch(c, 1);

    // titles of the goods line columns in table order (the note id column is hidden)
    detailTitles = QStringLiteral(
        "|托运单ID|明细流水号|货品名称|单位|保价金额|数量|重量|体积|分类|保质期|状态");
    listColumns = {QStringLiteral("Otrans_id"), QStringLiteral("Rece_addr")};
    listTitles = {{QStringLiteral("otrans_id"), QStringLiteral("托运单号")},
                  {QStringLiteral("rece_addr"), QStringLiteral("收货地")}};
    masterGrid()->setProperty("tag", 0);
    setDetailSql(shown::GoodsOfNote, 0, {-1});
    runFilter(); // sets the main query; the frame opens it when shown

    findEdit()->Caption = QStringLiteral("收货单处理查询");
    findEdit()->FieldsDisplayName =
        QStringLiteral("托运单号|托运单编号|办理日期|发货地|发货人|收货地|发货人电话|收货详址|"
                       "收货人|收货人电话|计划收货日期|"
                       "等级|付款类型|保价金额|保金|预付金额|剩余金额|总记金额|重量|体积|总件数|"
                       "制单人|制单日期|状态|");
    findEdit()->SubFieldsDisplayName = detailTitles.mid(1);

    connect(m_date, &QDateEdit::dateChanged, this, &Tfrm_get::runFilter);
    connect(m_place, &QComboBox::currentIndexChanged, this, &Tfrm_get::runFilter);
    connect(masterGrid(), &QTableView::clicked, this, [this](const QModelIndex& i) {
        m_row = i.row();
        showCurrent();
    });
    connect(button(QStringLiteral("btn_check")), &QToolButton::clicked, this, [this] { check(); });
}

void Tfrm_get::showEvent(QShowEvent* e) {
    if (!m_ready) {
        // the filters first, so that the frame opens the list once, as it will be shown
        const QSignalBlocker b(m_place), d(m_date);
        // every note still waiting, and no older day
        m_date->setDate(consignment::firstWaitingDay(database()));
        m_place->FetchItems();
        m_place->addItem(kAll);
        m_place->setCurrentIndex(m_place->count() - 1);
        runFilter(); // the query only: the frame opens it, with the empty goods lines
        readListAhead();
        database().readAhead({{shown::GoodsOfNote, {-1}}});
    }
    Tfrm_o2::showEvent(e);
    if (m_ready)
        return;
    m_ready = true;
    // the arrow keys move the shown note with the highlighted row: 审核 processes the note seen
    // (the list has its model, and so its selection, once the form has opened)
    connect(masterGrid()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                if (now.isValid() && now.row() != m_row) {
                    m_row = now.row();
                    showCurrent();
                }
            });
    lbl_to_grid();
    showCurrent();
}

void Tfrm_get::runFilter() {
    // the notes waiting to be processed (an arrived note was processed long ago: it is no
    // second ticket's), handled from the chosen day on, of the chosen place
    QVariantList binds;
    const QString place = m_place->currentText();
    QString sql = shown::waitingNotes(database().dayStart(m_date->date()),
                                      place != kAll ? place : QString(), &binds);
    consignment::ownDocumentsOnly(database(), sql,
                                  binds); // on a shared server: this station's notes
    // newest first, read a page at a time
    setMainSql(sql, binds,
               {{QStringLiteral("Is_date"), true}, {QStringLiteral("Otrans_id"), true}});
    if (!m_ready)
        return;
    m_row = 0;
    reopenMain();
    lbl_to_grid();
    if (hasRows())
        masterGrid()->setCurrentIndex(m_main->index(0, 0));
    showCurrent();
}

void Tfrm_get::refreshList() {
    if (!m_ready)
        return;
    Tfrm_o2::refreshList();
    showCurrent();
}

void Tfrm_get::showCurrent() {
    auto* id = findChild<QLineEdit*>(QStringLiteral("edt_Otrans_id"));
    if (!hasRows()) {
        ClearEntryControls(fieldPanel(), QStringLiteral("F"));
        id->setText(QStringLiteral("-1"));
    } else {
        data_load();
        const QString place = currentRecord().value(QStringLiteral("Rece_addr")).toString();
        auto* receAddr = findChild<QComboBox*>(QStringLiteral("cbo_Rece_addr"));
        receAddr->setCurrentIndex(receAddr->findText(place));
    }
    // the goods lines of this note only
    setDetailSql(shown::GoodsOfNote, 0, {id->text().toLongLong()});
    reopenDetail();
    SetGridTitles(detailGrid(), detailTitles);
    btn_state(true);
    pbtn_check(true);
}

void Tfrm_get::check() {
    if (!PromptSeam::current().show(Prompt{PromptKind::Question, QStringLiteral("审核信息"),
                                           QStringLiteral("真的审核吗"), this}))
        return;
    const qint64 id = findChild<QLineEdit*>(QStringLiteral("edt_Otrans_id"))->text().toLongLong();
    QString err;
    // with the COMMIT: the list, and the goods lines of the note that will be shown first (the
    // first one left)
    readListAhead();
    if (const int next = m_row == 0 ? 1 : 0; next < m_main->rowCount())
        database().readAhead(
            {{shown::GoodsOfNote,
              {m_main->record(next).value(QStringLiteral("Otrans_id")).toLongLong()}}});
    if (!road::processNote(database(), session().at(windowTitle()), id, &err)) {
        // nothing was written: the note, the ticket and its goods go together or not at all
        message(QStringLiteral("审核失败：") + err);
        return;
    }
    inform(QStringLiteral("已经审核"));
    reopenMain();
    listJustRead();
    m_row = 0;
    if (hasRows())
        masterGrid()->setCurrentIndex(m_main->index(0, 0));
    showCurrent();
    // back to the list: the arrows choose the next note, and 审核 may have gone grey
    masterGrid()->setFocus(Qt::OtherFocusReason);
}

void Tfrm_get::btn_findClick() {
    TQVRFINDEDIT* f = findEdit();
    f->SQL = shown::lookupLines();
    f->SubSQL = {shown::LookupGoods};
    f->PRIMARY_KEY = QStringLiteral("Otrans_id");
    f->RowKey = f->PRIMARY_KEY;
    // the lookup offers the notes the list shows
    RowFilter filter{QStringLiteral("Is_date >= ?"), {database().dayStart(m_date->date())}};
    const QString place = m_place->currentText();
    if (!place.isEmpty() && place != kAll) {
        filter.where += QStringLiteral(" AND Rece_addr = ?");
        filter.binds << place;
    }
    consignment::ownDocumentsOnly(database(), filter.where, filter.binds);
    f->Filter = filter;
    f->Filtered = true;
    f->clear();
    f->ShowLookup();
    if (f->Recordcount() >= 1 &&
        locate(QStringLiteral("Otrans_id"), f->value(0, 0).toString().trimmed()))
        masterGrid()->setCurrentIndex(m_main->index(m_row, 0));
    showCurrent();
}

} // namespace freight
