#include "ui/workflow/consignment_entry_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/app_settings.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/status.h"
#include "core/money/collections.h"
#include "core/text/decimal.h"
#include "core/text/number_check.h"
#include "core/workflow/pieces.h"
#include "ui/common/amount_fields.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/field_layout.h"
#include "ui/common/list_refresh.h"
#include "ui/common/prompts.h"
#include "ui/common/scan_field.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/lookup/find_edit.h"
#include "ui/reports/report_libraries.h"
#include "ui/workflow/goods_line_panel.h"
#include "ui/workflow/piece_labels.h"
#include "ui/workflow/road_panel.h"

namespace freight {

using consignment::Field;

namespace {

const QString kAll = QStringLiteral("全部");

QString fieldText(const QVariant& v) {
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::Double)
        return plainDecimal(v.toDouble());
    return v.toString();
}

void selectText(QComboBox* box, const QString& text) {
    box->setCurrentIndex(box->findText(text, Qt::MatchExactly));
}

} // namespace

TFBSM_SHXX::TFBSM_SHXX(Database& db, AppSettings& settings, QWidget* parent)
    : TFBSM(&db, &settings, parent), m_db(db), m_settings(settings) {
    setObjectName(QStringLiteral("FBSM_SHXX"));
    setWindowTitle(QStringLiteral("收货信息维护"));
    buildUi();
    setToolButtonShown(QStringLiteral("Find_ToolButton"), false);

    // create
    for (TQVRDBComboBox* box : {m_receAddr, m_filterPlace})
        box->RefreshItems();
    m_filterPlace->addItem(kAll);
    ClearEntryControls(this, QStringLiteral("T"));
    m_isDate->setDateTime(QDateTime::currentDateTime());
    m_receDate->setDateTime(QDateTime::currentDateTime());
    setWorkEnabled(false);
    m_refresher = new ListRefresher(
        this, m_db, [this] { return m_shown && !m_stationMissing && !isEditState(); },
        [this] {
            const int keep = m_noteId;
            runListFilter();
            if (keep)
                selectNote(keep);
        });
}

void TFBSM_SHXX::buildUi() {
    auto label = [](const QString& text, QWidget* buddy, QWidget* parent) {
        return captionFor(text, buddy, parent);
    };
    auto edit = [](const char* name, QWidget* parent, bool readOnly = false) {
        auto* e = new QLineEdit(parent);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(readOnly);
        return e;
    };
    auto dbCombo = [this](const char* name, QWidget* parent, const QString& sql,
                          const char* display, const char* result, bool editable) {
        auto* c = new TQVRDBComboBox(parent);
        c->setObjectName(QLatin1String(name));
        c->Connection = &m_db;
        c->setSQL(sql);
        c->DisplayDataField = QLatin1String(display);
        c->ResultDataField = QLatin1String(result);
        c->setEditable(editable);
        return c;
    };

    // list panel
    QWidget* left = listPanel();
    m_filterDate = new QDateEdit(left);
    m_filterDate->setObjectName(QStringLiteral("dtpFIs_date"));
    m_filterDate->setCalendarPopup(true);
    m_filterDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_filterStatus = new QComboBox(left);
    m_filterStatus->setObjectName(QStringLiteral("cbxStaTus"));
    m_filterStatus->addItems(status::noteWords());
    m_filterPlace =
        dbCombo("cbxFRece_addr", left, consignment::placesQuery(), "Area_id", "Stage_id", false);
    m_list = makeListGrid("grdO_Trans_order", left);
    m_list->setAccessibleName(QStringLiteral("托运单列表"));
    m_listModel = new PagedListModel(this);
    reportPageFailures(m_listModel, this);
    m_list->setModel(m_listModel);
    // a barcode scanner types a piece code and Enter into 扫描
    m_scan = makeScanField(left);
    QVBoxLayout* stack = stackCaptioned(left, {{QStringLiteral("办理日期大于"), m_filterDate},
                                               {QStringLiteral("单据壮态"), m_filterStatus},
                                               {QStringLiteral("收货地"), m_filterPlace},
                                               {QStringLiteral("扫描"), m_scan}});
    stack->addWidget(m_list, 1);
    auto* labels = new QPushButton(QStringLiteral("打印标签(&B)"), left);
    labels->setObjectName(QStringLiteral("btn_labels"));
    m_labelsAfterSave = new QCheckBox(QStringLiteral("确定后打印标签"), left);
    m_labelsAfterSave->setObjectName(QStringLiteral("chk_labels_after_save"));
    m_labelsAfterSave->setChecked(m_settings.value(QStringLiteral("Label/AfterSave"),
                                                   QStringLiteral("0")) == QLatin1String("1"));
    stack->addWidget(labels);
    stack->addWidget(m_labelsAfterSave);
    // the road of the note shown, from its entry to the consignee's signature
    auto* road = new QPushButton(QStringLiteral("跟踪(&R)"), left);
    road->setObjectName(QStringLiteral("btn_road"));
    road->setToolTip(QStringLiteral("货物跟踪：当前托运单经过的每一步"));
    stack->addWidget(road);
    connect(road, &QPushButton::clicked, this, [this] {
        if (m_noteId <= 0 || isAdding()) // a note being added has no road yet
            return;
        (new RoadDialog(m_db, m_noteId, this))->open();
    });
    connect(labels, &QPushButton::clicked, this, &TFBSM_SHXX::printLabels);
    connect(m_labelsAfterSave, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.setValue(QStringLiteral("Label/AfterSave"),
                            on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    connect(m_scan, &QLineEdit::returnPressed, this, &TFBSM_SHXX::scanned);

    // header panel
    QWidget* work = workPanel();
    m_headerPanel = new QGroupBox(QStringLiteral("托运单"), work);
    m_headerPanel->setObjectName(QStringLiteral("pnlHead"));
    QWidget* h = m_headerPanel;
    m_id = edit("edtOtrans_id", h, true);
    m_no = edit("edtOtrans_NO", h, true);
    m_status = edit("edt_status", h, true);
    m_sendName = edit("edt_Send_name", h);
    m_sendTel = edit("edt_Send_tel", h);
    m_receAddr =
        dbCombo("cbxRece_addr", h, consignment::placesQuery(), "Area_id", "Stage_id", false);
    m_receName = edit("edtRece_name", h);
    m_receTel = edit("edt_Rece_tel", h);
    m_step = new QComboBox(h);
    m_step->setObjectName(QStringLiteral("cbx_Step"));
    m_step->addItems({QStringLiteral("普通"), QStringLiteral("紧急"), QStringLiteral("特殊")});
    m_isDate = new QDateTimeEdit(h);
    m_isDate->setObjectName(QStringLiteral("dtp_date"));
    m_isDate->setCalendarPopup(true);
    m_isDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_receDate = new QDateTimeEdit(h);
    m_receDate->setObjectName(QStringLiteral("dtpRece_date"));
    m_receDate->setCalendarPopup(true);
    m_receDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_payType = new QComboBox(h);
    m_payType->setObjectName(QStringLiteral("cbx_Paytype"));
    m_payType->addItems({QStringLiteral("预付"), QStringLiteral("货到付"), QStringLiteral("现金付"),
                         QStringLiteral("回执付"), QStringLiteral("阶段付")});
    m_payType->setCurrentIndex(2);
    m_receUnit = edit("edt_Rece_unit", h);
    m_zBjje = edit("edt_ZBjje", h);
    m_zBj = edit("edt_ZBj", h);
    m_freight = edit("edt_freight", h);
    m_zVolume = edit("edt_ZVolume", h);
    m_totalAmount = edit("edt_Total_amount", h, true);
    m_totalAmount->setFocusPolicy(
        Qt::ClickFocus); // counted from the lines: Enter and Tab pass it by
    m_tatlFund = edit("edt_Tatl_fund", h);
    m_beforFund = edit("edt_Befor_fund", h);
    m_resultFund = edit("edt_Result_fund", h);
    m_cod = edit("edt_Cod", h);
    m_codFee = edit("edt_CodFee", h);
    m_codFee->setPlaceholderText(QStringLiteral("按费率"));

    const QList<QPair<QString, QWidget*>> headerFields = {
        {QStringLiteral("托运单ID"), m_id},
        {QStringLiteral("托运单号"), m_no},
        {QStringLiteral("单据状态"), m_status},
        {QStringLiteral("发货人"), m_sendName},
        {QStringLiteral("发货人电话"), m_sendTel},
        {QStringLiteral("收货地"), m_receAddr},
        {QStringLiteral("收货人"), m_receName},
        {QStringLiteral("收货电话"), m_receTel},
        {QStringLiteral("等级"), m_step},
        {QStringLiteral("办理日期"), m_isDate},
        {QStringLiteral("收货时间"), m_receDate},
        {QStringLiteral("付款方式"), m_payType},
        {QStringLiteral("收货详址"), m_receUnit},
        {QStringLiteral("保价金额"), m_zBjje},
        {QStringLiteral("保金"), m_zBj},
        {QStringLiteral("重量"), m_freight},
        {QStringLiteral("体积"), m_zVolume},
        {QStringLiteral("货品数量"), m_totalAmount},
        {QStringLiteral("总计运费"), m_tatlFund},
        {QStringLiteral("预收运费"), m_beforFund},
        {QStringLiteral("未付运费"), m_resultFund},
        {QStringLiteral("代收货款"), m_cod},
        {QStringLiteral("手续费"), m_codFee},
    };
    auto* grid = new QGridLayout(h);
    for (int i = 0; i < headerFields.size(); ++i) {
        const int row = i / 3, col = (i % 3) * 2;
        grid->addWidget(label(headerFields[i].first, headerFields[i].second, h), row, col,
                        Qt::AlignRight);
        grid->addWidget(headerFields[i].second, row, col + 1);
    }
    for (int c : {1, 3, 5})
        grid->setColumnStretch(c, 1);

    // goods line panel
    m_goods = new GoodsLinePanel(
        m_db, m_draft, [this] { return isEditState() && !isDeleting(); }, work, work);
    connect(m_goods, &GoodsLinePanel::linesChanged, this, &TFBSM_SHXX::showTotals);

    auto* workLayout = new QVBoxLayout(work);
    workLayout->setContentsMargins(4, 4, 4, 4);
    workLayout->addWidget(m_headerPanel);
    workLayout->addWidget(m_goods);
    workLayout->addWidget(m_goods->grid(), 1);

    // behaviour
    connect(m_filterStatus, &QComboBox::currentIndexChanged, this, &TFBSM_SHXX::runListFilter);
    connect(m_filterDate, &QDateEdit::dateChanged, this, &TFBSM_SHXX::runListFilter);
    connect(m_filterPlace, &QComboBox::currentIndexChanged, this, &TFBSM_SHXX::runListFilter);
    connect(m_list, &QTableView::clicked, this, &TFBSM_SHXX::showCurrentNote);
    // said only: a note may be expected before it is handed in
    connect(m_receDate, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!workPanel()->isEnabled())
            return;
        if (const QString p =
                consignment::receDateProblem(m_isDate->dateTime(), m_receDate->dateTime());
            !p.isEmpty())
            fail(p, m_receDate);
    });
    m_ruledFields = {m_sendTel, m_receTel,     m_receUnit, m_zBjje,     m_zBj,       m_freight,
                     m_zVolume, m_totalAmount, m_tatlFund, m_beforFund, m_resultFund};
    m_ruledFields += m_goods->ruledFields();
    // the shipper's fee for collecting the goods' price: the rate's, unless typed
    connect(m_cod, &QLineEdit::editingFinished, this, [this] {
        if (!m_codFee->text().trimmed().isEmpty() || !workPanel()->isEnabled())
            return;
        if (const std::optional<qint64> fen = money::parseFen(m_cod->text(), QString());
            fen && *fen > 0)
            m_codFee->setText(money::fenText(money::suggestedFee(*fen, m_settings)));
    });
}

void TFBSM_SHXX::setWorkEnabled(bool on) {
    workPanel()->setEnabled(on);
}

void TFBSM_SHXX::fail(const QString& message, QWidget* focus) {
    informAndFocus(this, message, focus);
}

QString TFBSM_SHXX::statusFilter() const {
    return m_filterStatus->currentText();
}

namespace {
const QString kWhereToSetStation =
    QStringLiteral("请在“客户管理 → 服务站维护”中把本站的“是否当前站点”设为“是”。");
}

void TFBSM_SHXX::showEvent(QShowEvent* e) {
    TFBSM::showEvent(e);
    if (m_shown)
        return;
    m_shown = true;
    startWithStation(true);
}

bool TFBSM_SHXX::event(QEvent* e) {
    // a station set as current in the meantime is taken up when the window comes back
    if (e->type() == QEvent::WindowActivate && m_shown && m_stationMissing)
        startWithStation(false);
    return TFBSM::event(e);
}

void TFBSM_SHXX::startWithStation(bool sayWhenMissing) {
    const std::optional<QString> place = consignment::currentStationPlace(m_db);
    m_stationMissing = !place;
    if (!place) {
        if (sayWhenMissing &&
            !m_db.offline()) // (out of reach, the station is unknown, not missing)
            ShowPrompt(this, QStringLiteral("没有设置当前站点\n") + kWhereToSetStation,
                       QStringLiteral("I"));
        return;
    }
    m_stationPlace = *place;
    {
        const QSignalBlocker b1(m_filterDate), b2(m_filterPlace), b3(m_filterStatus);
        m_filterDate->setDate(QDate::currentDate().addDays(-7));
        m_filterStatus->setCurrentIndex(0);
        m_filterPlace->setCurrentIndex(m_filterPlace->findText(kAll));
    }
    runListFilter();
}

void TFBSM_SHXX::runListFilter() {
    if (!m_shown || m_stationMissing)
        return;
    const QString place =
        m_filterPlace->currentText() == kAll ? QString() : m_filterPlace->currentText();
    const consignment::ListQuery q =
        consignment::noteList(m_db, statusFilter(), m_filterDate->date(), place);
    QString err;
    // a page at a time as the list scrolls
    if (!m_listModel->open(m_db, q.rows, q.binds, q.order, &err)) {
        ShowPrompt(this, err, QStringLiteral("E"));
        return;
    }
    const QSqlRecord rec = m_listModel->record();
    for (int c = 0; c < rec.count(); ++c) {
        const QString f = rec.fieldName(c);
        const bool shown = f.compare(QLatin1String("Otrans_NO"), Qt::CaseInsensitive) == 0 ||
                           f.compare(QLatin1String("Rece_addr"), Qt::CaseInsensitive) == 0;
        m_list->setColumnHidden(c, !shown);
        m_list->setColumnWidth(c, 64);
        if (f.compare(QLatin1String("Otrans_NO"), Qt::CaseInsensitive) == 0)
            m_listModel->setHeaderData(c, Qt::Horizontal, QStringLiteral("托运单号"));
        else if (f.compare(QLatin1String("Rece_addr"), Qt::CaseInsensitive) == 0)
            m_listModel->setHeaderData(c, Qt::Horizontal, QStringLiteral("收货地"));
    }
    if (m_listModel->rowCount() > 0)
        m_list->setCurrentIndex(m_listModel->index(0, rec.indexOf(QStringLiteral("Otrans_NO"))));
    showCurrentNote();
}

void TFBSM_SHXX::showCurrentNote() {
    const int row = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
    if (m_listModel->rowCount() == 0 || row < 0) {
        ClearEntryControls(this, QStringLiteral("F"));
        m_payType->setCurrentIndex(-1);
        m_receAddr->setCurrentIndex(-1);
        m_step->setCurrentIndex(-1);
        m_noteId = 0;
        reloadLines();
        return;
    }
    const QSqlRecord r = m_listModel->record(row);
    m_noteId = r.value(QStringLiteral("Otrans_id")).toInt();
    const QList<QPair<QLineEdit*, const char*>> edits = {
        {m_id, "Otrans_id"},
        {m_no, "Otrans_NO"},
        {m_status, "status"},
        {m_sendName, "Send_name"},
        {m_sendTel, "Send_tel"},
        {m_receName, "Rece_name"},
        {m_receTel, "Rece_tel"},
        {m_receUnit, "Rece_unit"},
        {m_zBjje, "Bjje"},
        {m_zBj, "Bj"},
        {m_freight, "freight"},
        {m_zVolume, "Volume"},
        {m_totalAmount, "Total_amount"},
        {m_tatlFund, "Tatl_fund"},
        {m_beforFund, "Befor_fund"},
        {m_resultFund, "Result_fund"},
    };
    for (const auto& [e, f] : edits)
        e->setText(fieldText(r.value(QLatin1String(f))));
    const std::optional<money::Cod> cod = money::codOf(m_db, m_noteId);
    m_cod->setText(cod ? money::fenText(cod->amountFen) : QString());
    m_codFee->setText(cod ? money::fenText(cod->feeFen) : QString());
    selectText(m_receAddr, r.value(QStringLiteral("Rece_addr")).toString());
    selectText(m_step, r.value(QStringLiteral("Step")).toString());
    selectText(m_payType, r.value(QStringLiteral("Paytype")).toString());
    const QDateTime isDate = Dialect::dateFrom(r.value(QStringLiteral("Is_date")));
    const QDateTime receDate = Dialect::dateFrom(r.value(QStringLiteral("Rece_date")));
    {
        const QSignalBlocker b(m_receDate);
        if (isDate.isValid())
            m_isDate->setDateTime(isDate);
        if (receDate.isValid())
            m_receDate->setDateTime(receDate);
    }
    reloadLines();
}

void TFBSM_SHXX::reloadLines() {
    m_draft = consignment::NoteDraft::load(m_db, m_noteId, m_status->text());
    m_goods->showLines();
}

bool TFBSM_SHXX::chosenFromLookup() const {
    return m_goods->chosenFromLookup();
}

void TFBSM_SHXX::showTotals() {
    const consignment::Totals t = m_draft.totals();
    m_totalAmount->setText(t.amount);
    m_freight->setText(t.weight);
    m_zVolume->setText(t.volume);
    m_zBjje->setText(t.bjje);
}

consignment::NoteHeader TFBSM_SHXX::header() const {
    consignment::NoteHeader h;
    h.sendName = m_sendName->text();
    h.sendTel = m_sendTel->text();
    h.receAddr = m_receAddr->currentText();
    h.receName = m_receName->text();
    h.receTel = m_receTel->text();
    h.step = m_step->currentText();
    h.payType = m_payType->currentText();
    h.receUnit = m_receUnit->text();
    h.isDate = m_isDate->dateTime();
    h.receDate = m_receDate->dateTime();
    h.bjje = m_zBjje->text();
    h.bj = m_zBj->text();
    h.freight = m_freight->text();
    h.volume = m_zVolume->text();
    h.totalAmount = m_totalAmount->text();
    h.tatlFund = m_tatlFund->text();
    h.beforFund = m_beforFund->text();
    h.resultFund = m_resultFund->text();
    h.cod = m_cod->text();
    h.codFee = m_codFee->text();
    h.maker = currentOperator();
    return h;
}

void TFBSM_SHXX::focusField(Field f) {
    QWidget* w = nullptr;
    switch (f) {
    case Field::SendName:
        w = m_sendName;
        break;
    case Field::SendTel:
        w = m_sendTel;
        break;
    case Field::ReceAddr:
        w = m_receAddr;
        break;
    case Field::ReceName:
        w = m_receName;
        break;
    case Field::ReceTel:
        w = m_receTel;
        break;
    case Field::Step:
        w = m_step;
        break;
    case Field::PayType:
        w = m_payType;
        break;
    case Field::ReceUnit:
        w = m_receUnit;
        break;
    case Field::TotalAmount:
        w = m_totalAmount;
        break;
    case Field::TatlFund:
        w = m_tatlFund;
        break;
    case Field::BeforFund:
        w = m_beforFund;
        break;
    case Field::ResultFund:
        w = m_resultFund;
        break;
    case Field::IsDate:
        w = m_isDate;
        break;
    case Field::ReceDate:
        w = m_receDate;
        break;
    case Field::Cod:
        w = m_cod;
        break;
    case Field::CodFee:
        w = m_codFee;
        break;
    case Field::InsuredValue:
        w = m_zBjje;
        break;
    case Field::InsuranceFee:
        w = m_zBj;
        break;
    case Field::Weight:
        w = m_freight;
        break;
    case Field::Volume:
        w = m_zVolume;
        break;
    default:
        w = m_goods->field(f);
        break;
    }
    if (w)
        w->setFocus();
}

void TFBSM_SHXX::New_ToolButtonClick() {
    if (m_stationMissing)
        startWithStation(false);
    if (m_stationMissing) {
        ShowPrompt(this,
                   QStringLiteral("没有设置当前站点，不能增加托运单。\n") + kWhereToSetStation,
                   QStringLiteral("I"));
        return;
    }
    setWorkEnabled(true);
    if (m_filterStatus->currentIndex() != 0)
        m_filterStatus->setCurrentIndex(0); // runs the list filter
    else
        runListFilter();
    ClearEntryControls(this, QStringLiteral("F"));
    QString err;
    // the number shown is the next one as the counter stands; 确定 confirms or replaces it
    std::optional<consignment::NoteDraft> draft = consignment::NoteDraft::create(m_db, &err);
    if (!draft) {
        setWorkEnabled(false);
        ShowPrompt(this, err, QStringLiteral("E"));
        return;
    }
    m_draft = *draft;
    m_noteId = m_draft.noteId();
    m_id->setText(QString::number(m_noteId));
    m_no->setText(documentNumber(m_noteId));
    m_goods->showLines(); // no lines yet
    m_sendName->setFocus();
    TFBSM::New_ToolButtonClick();
}

void TFBSM_SHXX::Edit_ToolButtonClick() {
    if (!consignment::canEdit(statusFilter()) || m_listModel->rowCount() == 0)
        return;
    reloadLines(); // the draft starts from the note as stored now
    TFBSM::Edit_ToolButtonClick();
    setWorkEnabled(true);
}

void TFBSM_SHXX::Delete_ToolButtonClick() {
    if (!consignment::canDelete(statusFilter()) || m_listModel->rowCount() == 0)
        return;
    TFBSM::Delete_ToolButtonClick();
}

void TFBSM_SHXX::Save_ToolButtonClick() {
    QString err;
    int select = 0;
    if (isAdding() || isEditing()) {
        const consignment::NoteHeader typed = header();
        const consignment::Check c = m_draft.check(typed);
        if (!c.ok() && c.field == Field::TotalAmount && typed.totalAmount.trimmed().isEmpty() &&
            m_goods->lineTyped()) {
            // the pieces are counted from the saved goods lines: the one typed is not one yet
            ShowPrompt(this,
                       QStringLiteral("货品明细还没有保存：请先按货品明细的“保存”，再按确定。"),
                       QStringLiteral("I"));
            m_goods->saveButton()->setFocus();
            return;
        }
        // past the prepaid rule, the unpaid freight shows what will be stored
        if (const consignment::Prepaid p =
                consignment::prepaidRule(typed.tatlFund, typed.beforFund);
            p.unpaid && (c.ok() || c.field == Field::None))
            m_resultFund->setText(*p.unpaid);
        if (!c.ok()) {
            ShowPrompt(this, c.message, QStringLiteral("I"));
            focusField(c.field);
            return;
        }
        // a failed save leaves the draft as it was, ready for another 确定 or 取消
        const qint64 shown = isAdding() ? m_draft.noteId() : 0;
        if (!m_draft.save(m_db, header(), m_stationPlace, &err)) {
            ShowPrompt(this, err, QStringLiteral("E"));
            return;
        }
        select = m_draft.noteId();
        // the connection dropped as it was saved; asked again, it is stored (once)
        if (m_draft.savedAfterLostAnswer())
            ShowPrompt(this,
                       QStringLiteral("与数据库的连接中断后已核对：%1 已经保存，没有重复保存。")
                           .arg(documentNumber(select)),
                       QStringLiteral("I"));
        // another clerk took the number shown at 增加 first: say which one this note got
        else if (shown && select != shown)
            ShowPrompt(this, QStringLiteral("已保存为 %1").arg(documentNumber(select)),
                       QStringLiteral("I"));
    } else if (isDeleting()) {
        if (!consignment::deleteNote(m_db, m_noteId, m_status->text(), &err)) {
            ShowPrompt(this, err, QStringLiteral("E"));
            return;
        }
    }
    TFBSM::Save_ToolButtonClick();
    endDraft();
    runListFilter();
    m_refresher->justRead();
    if (select)
        selectNote(select);
    if (select && m_labelsAfterSave->isChecked())
        printLabels();
}

void TFBSM_SHXX::printLabels() {
    if (m_noteId <= 0 || !isBrowsing()) {
        ShowPrompt(this, QStringLiteral("请先在列表中选择一张已保存的托运单。"),
                   QStringLiteral("I"));
        return;
    }
    const QList<pieces::Label> labels = pieces::labelsOfNote(m_db, m_noteId);
    QString err;
    if (labels.isEmpty() ||
        !freight::printLabels(labels, labelSize(m_settings), this,
                              PromptSeam::current().printTarget(QStringLiteral("货物标签")), &err))
        ShowPrompt(this, err.isEmpty() ? QStringLiteral("这张托运单已不在数据库中。") : err,
                   QStringLiteral("E"));
}

void TFBSM_SHXX::scanned() {
    const QString code = takeScan(m_scan);
    if (!isBrowsing() || code.isEmpty())
        return;
    const std::optional<pieces::Found> f = pieces::find(m_db, code);
    if (!f) {
        ShowPrompt(this, pieces::notFound(code), QStringLiteral("I"));
        m_scan->setFocus();
        return;
    }
    // the list as it shows that note: its status, from its day, every place
    {
        const QSignalBlocker b1(m_filterDate), b2(m_filterPlace), b3(m_filterStatus);
        if (f->noteDate.isValid() && f->noteDate < m_filterDate->date())
            m_filterDate->setDate(f->noteDate);
        const int st = m_filterStatus->findText(f->noteStatus);
        if (st >= 0)
            m_filterStatus->setCurrentIndex(st);
        m_filterPlace->setCurrentIndex(m_filterPlace->findText(kAll));
    }
    runListFilter();
    selectNote(int(f->noteId));
    m_scan->setFocus();
}

void TFBSM_SHXX::Cancel_ToolButtonClick() {
    const int shown = m_noteId; // the note the clerk was on stays the one shown
    TFBSM::Cancel_ToolButtonClick();
    endDraft();
    runListFilter();
    if (shown > 0)
        selectNote(shown);
}

void TFBSM_SHXX::endDraft() {
    setWorkEnabled(false);
    m_list->setFocus(); // back to the list, where Alt+N and the arrows work
    m_goods->endModify();
}

void TFBSM_SHXX::Print_ToolButtonClick() {
    TFBSM::Print_ToolButtonClick();
    if (m_listModel->rowCount() == 0)
        return;
    PrintHeadDetailReport(QStringLiteral("O_Trans_order"), QStringLiteral("O_Trans_detail"),
                          QStringLiteral("Otrans_id"), QString::number(m_noteId),
                          kHeadDetailLibrary, kHeadDetailExport, m_db, m_settings.programDir(),
                          this);
}

void TFBSM_SHXX::selectNote(int noteId) {
    // the list is read a page at a time: read on as far as the note
    const int r = m_listModel->rowOf(QStringLiteral("Otrans_id"), noteId);
    if (r < 0)
        return;
    if (m_noteId == noteId && m_list->currentIndex().row() == r)
        return; // shown already (the list read anew starts on it)
    m_list->setCurrentIndex(
        m_listModel->index(r, m_listModel->record().indexOf(QStringLiteral("Otrans_NO"))));
    showCurrentNote();
}

bool TFBSM_SHXX::enterPressed(QWidget* control) {
    if (m_goods->isAncestorOf(control))
        return m_goods->enterPressed(control);
    if (control == m_receAddr) {
        m_receName->setFocus();
        return true;
    }
    if (control == m_payType) {
        m_receUnit->setFocus();
        return true;
    }
    return false;
}

bool TFBSM_SHXX::fieldLeft(QWidget* f, bool /*byMouse*/) {
    if (m_goods->isAncestorOf(f))
        return m_goods->fieldLeft(f);
    if (f == m_sendTel || f == m_receTel)
        return CheckNumberText(static_cast<QLineEdit*>(f)->text(), 0, 0);
    if (f == m_beforFund)
        return prepaidFieldLeft(this, m_tatlFund, m_beforFund, m_resultFund);
    if (f == m_receUnit)
        return true; // free text; Enter goes on to 保价金额 as the fields are shown
    if (auto* e = qobject_cast<QLineEdit*>(f))
        return CheckNumberText(e->text(), 8, 2);
    return true;
}

bool TFBSM_SHXX::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::FocusOut && watched->isWidgetType() &&
        m_ruledFields.contains(static_cast<QWidget*>(watched)) && workPanel()->isEnabled() &&
        isEditState()) {
        auto* field = static_cast<QWidget*>(watched);
        const bool byMouse = static_cast<QFocusEvent*>(e)->reason() == Qt::MouseFocusReason;
        if (userLeftField(field, e) && !fieldLeft(field, byMouse))
            returnFocusTo(field);
    }
    return TFBSM::eventFilter(watched, e);
}

} // namespace freight
