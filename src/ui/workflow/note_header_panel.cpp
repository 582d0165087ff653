/*
 * Builds the 托运单 header group of the entry window as a three-column grid of captioned line edits,
 * combo boxes and date editors. header() reads what is typed into a consignment::NoteHeader.
 * showNote fills the controls from a database record and the note's money to collect, and
 * showTotals from the draft's sums. The window asks the panel for a control by Field, and passes
 * it Enter presses and fields being left; fieldLeft returning false keeps the focus in place. Two
 * connections act only while the panel is enabled: a prompt when the receiving date conflicts with
 * the handling date, and a suggested fee once an amount to collect is typed.
 */
#include "ui/workflow/note_header_panel.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSqlRecord>

#include "core/db/counters.h"
#include "core/db/dialect.h"
#include "core/money/collections.h"
#include "core/text/decimal.h"
#include "ui/common/amount_fields.h"
#include "ui/common/date_typing.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/field_layout.h"
#include "ui/common/prompts.h"

namespace freight {

using consignment::Field;

namespace {

// findText gives -1 when no item matches exactly, so an unknown text leaves the box showing no
// choice rather than the previous one.
void selectText(QComboBox* box, const QString& text) {
    box->setCurrentIndex(box->findText(text, Qt::MatchExactly));
}

} // namespace

NoteHeaderPanel::NoteHeaderPanel(Database& db, AppSettings& settings, QWidget* parent)
    : QGroupBox(QStringLiteral("托运单"), parent), m_db(db), m_settings(settings) {
    setObjectName(QStringLiteral("pnlHead"));
    // Each line edit is named so it can be found by its object name, and is read-only only when
    // asked.
    auto edit = [this](const char* name, bool readOnly = false) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(readOnly);
        return e;
    };
    // The date editors show days only, open a calendar popup, and also accept dates typed in
    // through takeTypedDates.
    auto date = [this](const char* name) {
        auto* d = new QDateTimeEdit(this);
        d->setObjectName(QLatin1String(name));
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        takeTypedDates(d);
        return d;
    };
    m_id = edit("edtOtrans_id", true);
    m_no = edit("edtOtrans_NO", true);
    m_status = edit("edt_status", true);
    m_sendName = edit("edt_Send_name");
    m_sendTel = edit("edt_Send_tel");
    // The list shows each place's Area_id while its result field is Stage_id; header() and
    // showNote both go by the shown text, not the result.
    m_receAddr = new TQVRDBComboBox(this);
    m_receAddr->setObjectName(QStringLiteral("cbxRece_addr"));
    m_receAddr->Connection = &m_db;
    m_receAddr->setSQL(consignment::placesQuery());
    m_receAddr->DisplayDataField = QStringLiteral("Area_id");
    m_receAddr->ResultDataField = QStringLiteral("Stage_id");
    m_receAddr->setEditable(false);
    m_receName = edit("edtRece_name");
    m_receTel = edit("edt_Rece_tel");
    m_step = new QComboBox(this);
    m_step->setObjectName(QStringLiteral("cbx_Step"));
    m_step->addItems({QStringLiteral("普通"), QStringLiteral("紧急"), QStringLiteral("特殊")});
    m_isDate = date("dtp_date");
    m_receDate = date("dtpRece_date");
    m_payType = new QComboBox(this);
    m_payType->setObjectName(QStringLiteral("cbx_Paytype"));
    m_payType->addItems({QStringLiteral("预付"), QStringLiteral("货到付"), QStringLiteral("现金付"),
                         QStringLiteral("回执付"), QStringLiteral("阶段付")});
    // A new panel starts on 现金付 (index 2); showNoChoice sets it back to no choice.
    m_payType->setCurrentIndex(2);
    m_receUnit = edit("edt_Rece_unit");
    m_zBjje = edit("edt_ZBjje");
    m_zBj = edit("edt_ZBj");
    m_freight = edit("edt_freight");
    m_zVolume = edit("edt_ZVolume");
    m_totalAmount = edit("edt_Total_amount", true);
    // counted from the lines: Enter and Tab pass it by
    m_totalAmount->setFocusPolicy(Qt::ClickFocus);
    m_tatlFund = edit("edt_Tatl_fund");
    m_beforFund = edit("edt_Befor_fund");
    m_resultFund = edit("edt_Result_fund");
    m_cod = edit("edt_Cod");
    m_codFee = edit("edt_CodFee");
    m_codFee->setPlaceholderText(QStringLiteral("按费率"));

    // The order of this list is the layout order, three caption and control pairs to a row.
    const QList<QPair<QString, QWidget*>> fields = {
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
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < fields.size(); ++i) {
        // For example, i = 7 gives row 2 and col 2, so the caption goes in column 2 and the
        // control in column 3.
        const int row = i / 3, col = (i % 3) * 2;
        grid->addWidget(captionFor(fields[i].first, fields[i].second, this), row, col,
                        Qt::AlignRight);
        grid->addWidget(fields[i].second, row, col + 1);
    }
    // Only the control columns stretch, so the captions keep their natural width.
    for (int c : {1, 3, 5})
        grid->setColumnStretch(c, 1);
    // The places are read once, here; places added later appear only after RefreshItems runs
    // again.
    m_receAddr->RefreshItems();

    // said only: a note may be expected before it is handed in
    connect(m_receDate, &QDateTimeEdit::dateTimeChanged, this, [this] {
        // No prompt while disabled; showNote also blocks this signal while it sets the stored
        // dates.
        if (!isEnabled())
            return;
        // An empty text means the two dates are acceptable; otherwise the text is shown and the
        // focus goes to the receiving date.
        if (const QString p =
                consignment::receDateProblem(m_isDate->dateTime(), m_receDate->dateTime());
            !p.isEmpty())
            informAndFocus(this, p, m_receDate);
    });
    // the shipper's fee for collecting the goods' price: the rate's, unless typed
    connect(m_cod, &QLineEdit::editingFinished, this, [this] {
        // A fee already in the field is kept: the rate's fee only fills an empty one.
        if (!m_codFee->text().trimmed().isEmpty() || !isEnabled())
            return;
        // An amount that does not parse, or is zero or less, leaves the fee field empty.
        if (const std::optional<qint64> fen = money::parseFen(m_cod->text(), QString());
            fen && *fen > 0)
            m_codFee->setText(money::fenText(money::suggestedFee(*fen, m_settings)));
    });
}

// The texts go out unchecked; a combo box with no choice gives an empty text.
consignment::NoteHeader NoteHeaderPanel::header() const {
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
    h.insuredValue = m_zBjje->text();
    h.insuranceFee = m_zBj->text();
    h.weight = m_freight->text();
    h.volume = m_zVolume->text();
    h.pieces = m_totalAmount->text();
    h.totalFreight = m_tatlFund->text();
    h.prepaidFreight = m_beforFund->text();
    h.unpaidFreight = m_resultFund->text();
    h.cod = m_cod->text();
    h.codFee = m_codFee->text();
    return h;
}

QString NoteHeaderPanel::status() const {
    return m_status->text();
}

// Each record column in the list below is rendered by valueText into its line edit; the remaining
// controls are set one by one after it.
void NoteHeaderPanel::showNote(const QSqlRecord& r, int noteId) {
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
        e->setText(valueText(r.value(QLatin1String(f))));
    // The amount to collect and its fee are not read from the record but looked up by the note's
    // id; when there is none, both fields are cleared.
    const std::optional<money::Cod> cod = money::codOf(m_db, noteId);
    m_cod->setText(cod ? money::fenText(cod->amountFen) : QString());
    m_codFee->setText(cod ? money::fenText(cod->feeFen) : QString());
    selectText(m_receAddr, r.value(QStringLiteral("Rece_addr")).toString());
    selectText(m_step, r.value(QStringLiteral("Step")).toString());
    selectText(m_payType, r.value(QStringLiteral("Paytype")).toString());
    const QDateTime isDate = Dialect::dateFrom(r.value(QStringLiteral("Is_date")));
    const QDateTime receDate = Dialect::dateFrom(r.value(QStringLiteral("Rece_date")));
    // Setting the stored dates would otherwise fire the receiving-date check and prompt about a
    // note that is only being shown; the blocker holds until the method returns.
    const QSignalBlocker b(m_receDate);
    // An invalid stored date leaves the editor showing its previous value.
    if (isDate.isValid())
        m_isDate->setDateTime(isDate);
    if (receDate.isValid())
        m_receDate->setDateTime(receDate);
}

// Only the three choices are cleared; the texts are left for the window to clear.
void NoteHeaderPanel::showNoChoice() {
    m_payType->setCurrentIndex(-1);
    m_receAddr->setCurrentIndex(-1);
    m_step->setCurrentIndex(-1);
}

void NoteHeaderPanel::showNumber(int noteId) {
    m_id->setText(QString::number(noteId));
    // The number shown is derived from the id by documentNumber.
    m_no->setText(documentNumber(noteId));
}

void NoteHeaderPanel::showToday() {
    m_isDate->setDateTime(QDateTime::currentDateTime());
    m_receDate->setDateTime(QDateTime::currentDateTime());
}

// These four fields are overwritten with the lines' sums, replacing anything typed in them.
void NoteHeaderPanel::showTotals(const consignment::Totals& t) {
    m_totalAmount->setText(t.amount);
    m_freight->setText(t.weight);
    m_zVolume->setText(t.volume);
    m_zBjje->setText(t.insuredValue);
}

void NoteHeaderPanel::showUnpaid(const QString& unpaid) {
    m_resultFund->setText(unpaid);
}

// The id, number and status fields have no Field case, so they also fall to nullptr.
QWidget* NoteHeaderPanel::field(Field f) const {
    switch (f) {
    case Field::SendName:
        return m_sendName;
    case Field::SendTel:
        return m_sendTel;
    case Field::ReceAddr:
        return m_receAddr;
    case Field::ReceName:
        return m_receName;
    case Field::ReceTel:
        return m_receTel;
    case Field::Step:
        return m_step;
    case Field::PayType:
        return m_payType;
    case Field::ReceUnit:
        return m_receUnit;
    case Field::TotalAmount:
        return m_totalAmount;
    case Field::TatlFund:
        return m_tatlFund;
    case Field::BeforFund:
        return m_beforFund;
    case Field::ResultFund:
        return m_resultFund;
    case Field::IsDate:
        return m_isDate;
    case Field::ReceDate:
        return m_receDate;
    case Field::Cod:
        return m_cod;
    case Field::CodFee:
        return m_codFee;
    case Field::InsuredValue:
        return m_zBjje;
    case Field::InsuranceFee:
        return m_zBj;
    case Field::Weight:
        return m_freight;
    case Field::Volume:
        return m_zVolume;
    default:
        return nullptr;
    }
}

// Names, combo boxes, dates and the two collection fields are not in this list.
QList<QWidget*> NoteHeaderPanel::ruledFields() const {
    return {m_sendTel, m_receTel,     m_receUnit, m_zBjje,     m_zBj,       m_freight,
            m_zVolume, m_totalAmount, m_tatlFund, m_beforFund, m_resultFund};
}

// Returning false leaves Enter to the window's own handling.
bool NoteHeaderPanel::enterPressed(QWidget* control) {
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

bool NoteHeaderPanel::fieldLeft(QWidget* f) {
    // Phone numbers have their own call, with 0 and 0 in place of the 8 and 2 given to the other
    // fields.
    if (f == m_sendTel || f == m_receTel)
        return CheckNumberText(static_cast<QLineEdit*>(f)->text(), 0, 0);
    // The prepaid rule is given the total and unpaid fields as well, so leaving it can involve all
    // three.
    if (f == m_beforFund)
        return prepaidFieldLeft(this, m_tatlFund, m_beforFund, m_resultFund);
    if (f == m_receUnit)
        return true; // free text; Enter goes on to 保价金额 as the fields are shown
    // Any other line edit passed here gets the numeric check; controls that are not line edits
    // always let the focus go.
    if (auto* e = qobject_cast<QLineEdit*>(f))
        return CheckNumberText(e->text(), 8, 2);
    return true;
}

} // namespace freight
