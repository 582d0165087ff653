/*
 * A window for handing arrived goods to the consignee. The clerk finds a note by what is scanned
 * or typed, sees it with its goods, open exceptions and money due, then records a handover, prints
 * its slip or raises an exception. find resolves the text to note ids through
 * receiving::findForHandover and either shows a single match or fills m_found for a choice. Every
 * route ends in showNote, which sets m_note and refreshes the form and the three buttons' enabled
 * state. handOver, printReceipt and raiseException all act on m_note, and after success handOver
 * and raiseException call showNote again so the counts, exceptions and money follow the new
 * records.
 */
#include "ui/workflow/handover_window.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/status.h"
#include "core/money/collections.h"
#include "core/workflow/receiving.h"
#include "print/document_printer.h"
#include "ui/common/prompts.h"
#include "ui/common/scan_field.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"

namespace freight {

namespace {

// What this window reads to show a note, as it reads it; handing over, its checks and the
// money are core's (receiving::handOver, receiving::handedOverAny, money::collectedByKind).
namespace shown {
// The drivers fill the driver combo once, at construction.
const QString Drivers = QStringLiteral("SELECT sj_name FROM Driv_infor ORDER BY sj_id");
const QString FoundNote =
    QStringLiteral("SELECT Rece_name, Rece_tel, Rece_unit, Total_amount, status FROM O_Trans_order "
                   "WHERE Otrans_id = ?");
const QString Note = QStringLiteral(
    "SELECT Send_addr, Send_name, Send_tel, Rece_addr, Rece_name, Rece_tel, Rece_unit, "
    "Paytype, Result_fund, Total_amount, status, Is_date FROM O_Trans_order WHERE Otrans_id = ?");
const QString Goods =
    QStringLiteral("SELECT T_goods_name, T_unit, T_amount, T_weight, Volume FROM O_Trans_detail "
                   "WHERE Otrans_id = ? ORDER BY ID");
} // namespace shown

bool say(QWidget* owner, PromptKind kind, const QString& text) {
    // Every prompt of the window carries its title as caption.
    return PromptSeam::current().show(Prompt{kind, QStringLiteral("提货/送货"), text, owner});
}

void setRow(QTableWidget* t, int row, const QStringList& values) {
    // This creates one new item per value in columns 0..n-1. The row must already exist; the
    // callers set the row count or insert the row first.
    for (int c = 0; c < values.size(); ++c)
        t->setItem(row, c, new QTableWidgetItem(values[c]));
}

QString yuanText(const QVariant& v) {
    return v.isNull() ? QString() : money::fenText(money::fenOf(v));
}

} // namespace

HandoverWindow::HandoverWindow(Database& db, UiSession& session, AppSettings& settings,
                               QWidget* parent)
    : QWidget(parent), m_db(db), m_session(session), m_settings(settings) {
    setObjectName(QStringLiteral("frm_Handover"));
    setWindowTitle(QStringLiteral("提货/送货"));

    m_find = makeScanField(this, QStringLiteral("托运单号、件标签、收货人电话或姓名"));
    m_find->setObjectName(QStringLiteral("edt_find"));
    auto* findLabel = new QLabel(QStringLiteral("查找(&F)"), this);
    findLabel->setBuddy(m_find);
    auto* findButton = new QPushButton(QStringLiteral("查找"), this);
    findButton->setObjectName(QStringLiteral("btn_find"));
    auto* bar = new QHBoxLayout;
    bar->addWidget(findLabel);
    bar->addWidget(m_find, 1);
    bar->addWidget(findButton);

    m_found =
        makeItemGrid("grd_Found",
                     {QStringLiteral("托运单号"), QStringLiteral("收货人"), QStringLiteral("电话"),
                      QStringLiteral("收货详址"), QStringLiteral("件数"), QStringLiteral("未交付"),
                      QStringLiteral("状态")},
                     this);
    // The match list stays hidden until find returns more than one note.
    m_found->setMaximumHeight(140);
    m_found->hide();

    m_noteText = new QLabel(this);
    m_noteText->setObjectName(QStringLiteral("lbl_note"));
    m_noteText->setWordWrap(true);
    m_noteText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_goods = makeItemGrid("grd_Goods",
                           {QStringLiteral("货品名称"), QStringLiteral("单位"),
                            QStringLiteral("数量"), QStringLiteral("重量"), QStringLiteral("体积")},
                           this);
    m_goods->setMaximumHeight(150);
    m_due = new QLabel(this);
    m_due->setObjectName(QStringLiteral("lbl_due"));
    m_due->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_exceptions = new QLabel(this);
    m_exceptions->setObjectName(QStringLiteral("lbl_exceptions"));
    m_exceptions->setWordWrap(true);
    m_exceptions->setStyleSheet(QStringLiteral("color: #b02020;"));

    // the handover
    auto* form = new QGridLayout;
    // Fields go two to a row: field n sits in grid row n/2, with its caption in column (n%2)*2 and
    // the widget beside it. The fifth field (n=4) lands in row 2, columns 0 and 1.
    int n = 0;
    const auto field = [&](const QString& caption, QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        auto* l = new QLabel(caption, this);
        l->setBuddy(w);
        form->addWidget(l, n / 2, (n % 2) * 2, Qt::AlignRight);
        form->addWidget(w, n / 2, (n % 2) * 2 + 1);
        ++n;
    };
    m_mode = new QComboBox(this);
    m_mode->addItems({receiving::Pickup, receiving::Delivery});
    field(QStringLiteral("交付方式(&M)"), m_mode, "cbx_mode");
    m_driver = new QComboBox(this);
    // Editable, so a driver not on the list can be typed.
    m_driver->setEditable(true);
    QSqlQuery drivers = db.select(shown::Drivers);
    while (drivers.next())
        m_driver->addItem(drivers.value(0).toString());
    // No driver is preselected.
    m_driver->setCurrentText(QString());
    field(QStringLiteral("送货司机(&D)"), m_driver, "cbx_driver");
    m_signer = new QLineEdit(this);
    field(QStringLiteral("签收人(&S)"), m_signer, "edt_signer");
    m_signerId = new QLineEdit(this);
    m_signerId->setMaxLength(18);
    m_signerId->setPlaceholderText(QStringLiteral("可不填"));
    field(QStringLiteral("身份证号(&I)"), m_signerId, "edt_signer_id");
    m_pieces = new QSpinBox(this);
    m_pieces->setRange(0, 99999);
    m_pieces->setSuffix(QStringLiteral(" 件"));
    field(QStringLiteral("交付件数(&N)"), m_pieces, "spn_pieces");
    m_at = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    m_at->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_at->setCalendarPopup(true);
    field(QStringLiteral("交付时间(&T)"), m_at, "dtp_handed");
    m_remark = new QLineEdit(this);
    field(QStringLiteral("备注(&B)"), m_remark, "edt_remark");
    // the money: prefilled with what is due, as most consignees pay it all
    m_freightPaid = new QLineEdit(this);
    field(QStringLiteral("实收运费(&Y)"), m_freightPaid, "edt_freight_paid");
    m_codPaid = new QLineEdit(this);
    field(QStringLiteral("实收代收货款(&K)"), m_codPaid, "edt_cod_paid");
    m_method = new QComboBox(this);
    m_method->addItems(money::method::all());
    field(QStringLiteral("收款方式(&W)"), m_method, "cbx_method");
    m_reference = new QLineEdit(this);
    m_reference->setPlaceholderText(QStringLiteral("非现金填写流水号"));
    field(QStringLiteral("凭证号(&V)"), m_reference, "edt_reference");
    m_shortfall = new QLineEdit(this);
    m_shortfall->setPlaceholderText(QStringLiteral("少收款交货的原因（管理员、财务）"));
    field(QStringLiteral("少收原因(&O)"), m_shortfall, "edt_shortfall");
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);

    m_handOver = new QPushButton(QStringLiteral("交付(&J)"), this);
    m_handOver->setObjectName(QStringLiteral("btn_handover"));
    m_print = new QPushButton(QStringLiteral("打印提货单(&P)"), this);
    m_print->setObjectName(QStringLiteral("btn_print"));
    m_exception = new QPushButton(QStringLiteral("登记异常(&E)"), this);
    m_exception->setObjectName(QStringLiteral("btn_exception"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_handOver);
    buttons->addWidget(m_print);
    buttons->addWidget(m_exception);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_found);
    layout->addWidget(m_noteText);
    layout->addWidget(m_goods);
    layout->addWidget(m_exceptions);
    layout->addWidget(m_due);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addStretch();

    connect(m_find, &QLineEdit::returnPressed, this, &HandoverWindow::find);
    connect(findButton, &QPushButton::clicked, this, &HandoverWindow::find);
    // the note shown is always the one highlighted, however it became so (click, arrows)
    connect(m_found, &QTableWidget::currentCellChanged, this, [this](int row) {
        // The note id rides in column 0's UserRole. A row with no item there, where its query
        // found nothing, is skipped.
        if (row >= 0 && m_found->item(row, 0))
            showNote(m_found->item(row, 0)->data(Qt::UserRole).toLongLong());
    });
    // Activating a match (Enter or double-click) sends the clerk to the signer field.
    connect(m_found, &QTableWidget::cellActivated, this,
            [this] { m_signer->setFocus(Qt::OtherFocusReason); });
    connect(m_mode, &QComboBox::currentIndexChanged, this, &HandoverWindow::modeChanged);
    // Enter goes on to the next field, as in the other forms
    for (QLineEdit* e :
         {m_signer, m_signerId, m_remark, m_freightPaid, m_codPaid, m_reference, m_shortfall})
        connect(e, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    connect(m_handOver, &QPushButton::clicked, this, &HandoverWindow::handOver);
    connect(m_print, &QPushButton::clicked, this, &HandoverWindow::printReceipt);
    connect(m_exception, &QPushButton::clicked, this, &HandoverWindow::raiseException);

    // modeChanged sets the driver combo for the first mode. showNote(0) puts the window in its
    // empty state with every button disabled.
    modeChanged();
    showNote(0);
    m_find->setFocus(Qt::OtherFocusReason);
    resize(820, 640);
}

void HandoverWindow::modeChanged() {
    // The driver combo is enabled only for Delivery. handOver reads its text whatever the mode.
    m_driver->setEnabled(m_mode->currentText() == receiving::Delivery);
}

void HandoverWindow::find() {
    // An empty field does nothing.
    const QString text = takeScan(m_find);
    if (text.isEmpty())
        return;
    // The search is limited to this station's place, and the place is named in the not-found
    // message when it is known.
    const QString place = receiving::ownPlace(m_db);
    const QList<qint64> notes = receiving::findForHandover(m_db, place, text);
    m_found->setRowCount(0);
    if (notes.isEmpty()) {
        m_found->hide();
        say(this, PromptKind::Warning,
            QStringLiteral(
                "没有找到“%1”：本站%"
                "2的到货里没有这张托运单、这个收货人或电话（已全部交付的只能按单号或件标签查）。")
                .arg(text, place.isEmpty() ? QString() : QStringLiteral("（%1）").arg(place)));
        return;
    }
    // found: the field is ready for the next search however the clerk comes back to it
    m_find->clear();
    // A single match is shown at once, and the list is hidden.
    if (notes.size() == 1) {
        m_found->setRowCount(0);
        m_found->hide();
        showNote(notes.first());
        return;
    }
    // several: the clerk chooses
    m_found->setRowCount(int(notes.size()));
    for (int r = 0; r < notes.size(); ++r) {
        const QList<QSqlRecord> rec = m_db.rows(shown::FoundNote, {notes[r]});
        if (rec.isEmpty())
            continue;
        const QSqlRecord& x = rec.first();
        setRow(m_found, r,
               {documentNumber(notes[r]), x.value(0).toString(), x.value(1).toString(),
                x.value(2).toString(), x.value(3).toString(),
                QString::number(receiving::remainingPieces(m_db, notes[r])),
                x.value(4).toString()});
        m_found->item(r, 0)->setData(Qt::UserRole, notes[r]);
    }
    m_found->show();
    // Resetting to -1 first makes setCurrentCell(0, 0) emit currentCellChanged even when row 0 was
    // already current, so the first note is always shown.
    m_found->setCurrentCell(-1, -1);
    m_found->setCurrentCell(0, 0); // shows the first
    m_found->setFocus(Qt::OtherFocusReason);
}

void HandoverWindow::clearForm() {
    // Only the handover's typed fields and its time are reset. Mode and driver keep their values
    // for the next note.
    m_signer->clear();
    m_signerId->clear();
    m_remark->clear();
    m_at->setDateTime(QDateTime::currentDateTime());
}

void HandoverWindow::showNote(qint64 noteId) {
    m_note = noteId;
    m_goods->setRowCount(0);
    // A noteId of 0 skips the query and falls into the empty state below.
    const QList<QSqlRecord> rec = noteId ? m_db.rows(shown::Note, {noteId}) : QList<QSqlRecord>();
    if (rec.isEmpty()) {
        m_note = 0;
        m_noteText->setText(
            QStringLiteral("扫描件标签或输入托运单号、收货人电话、姓名，按回车查找要交付的货。"));
        m_exceptions->clear();
        m_due->clear();
        // The range 0..0 pins the piece count to zero.
        m_pieces->setRange(0, 0);
        for (QWidget* w : std::initializer_list<QWidget*>{m_handOver, m_print, m_exception})
            w->setEnabled(false);
        return;
    }
    const QSqlRecord& r = rec.first();
    const int remaining = receiving::remainingPieces(m_db, noteId);
    // A handover needs status Arrived. 货到付 adds the unpaid freight to the note text.
    const bool arrived = r.value(10).toString() == status::Arrived;
    const bool collect = r.value(7).toString() == QStringLiteral("货到付");
    // Note values are HTML-escaped because the label renders rich text. The first arg call fills
    // %1..%9, and each later call fills the lowest markers left: %10..%12, then %13, then %14.
    m_noteText->setText(
        QStringLiteral("<b>托运单 %1</b>（%2）　%3 → %4　办理日期 %5<br/>发货人：%6 "
                       "%7<br/>收货人：<b>%8</b> %9　%10<br/>"
                       "付款方式：%11%12<br/>件数 %13，<b>未交付 %14 件</b>")
            .arg(documentNumber(noteId), r.value(10).toString().toHtmlEscaped(),
                 r.value(0).toString().toHtmlEscaped(), r.value(3).toString().toHtmlEscaped(),
                 Dialect::dateFrom(r.value(11)).toString(QStringLiteral("yyyy-MM-dd")),
                 r.value(1).toString().toHtmlEscaped(), r.value(2).toString().toHtmlEscaped(),
                 r.value(4).toString().toHtmlEscaped(), r.value(5).toString().toHtmlEscaped())
            .arg(r.value(6).toString().toHtmlEscaped(), r.value(7).toString().toHtmlEscaped(),
                 collect ? QStringLiteral("（未付运费 %1 元）").arg(yuanText(r.value(8)))
                         : QString())
            .arg(r.value(9).toInt())
            .arg(remaining));
    QSqlQuery g = m_db.select(shown::Goods, {noteId});
    while (g.next()) {
        const int row = m_goods->rowCount();
        m_goods->insertRow(row);
        setRow(m_goods, row,
               {g.value(0).toString(), g.value(1).toString(), g.value(2).toString(),
                shownValue(g.value(3)), shownValue(g.value(4))});
    }
    // Open exceptions are listed one per line in the red label, which stays empty when there are
    // none.
    const QStringList open = receiving::openExceptions(m_db, noteId);
    m_exceptions->setText(open.isEmpty()
                              ? QString()
                              : QStringLiteral("未结的异常：\n") + open.join(QLatin1Char('\n')));
    // Amounts are in fen. Each paid field starts at its due and is disabled when that due is zero,
    // so handOver sends no payment for it.
    const money::Due due = money::dueOf(m_db, noteId);
    m_due->setText(due.total() == 0
                       ? QStringLiteral("没有应收的款。")
                       : QStringLiteral("应收：运费 %1 元，代收货款 %2 元，合计 %3 元")
                             .arg(money::fenText(due.freightFen), money::fenText(due.codFen),
                                  money::fenText(due.total())));
    m_freightPaid->setText(due.freightFen ? money::fenText(due.freightFen) : QString());
    m_codPaid->setText(due.codFen ? money::fenText(due.codFen) : QString());
    m_freightPaid->setEnabled(due.freightFen > 0);
    m_codPaid->setEnabled(due.codFen > 0);
    m_reference->clear();
    m_shortfall->clear();
    m_method->setCurrentIndex(0); // cash, unless this consignee pays otherwise
    // With pieces left, the count runs from 1 to remaining and starts at all of them: 4 left gives
    // 1..4 at 4. With none left it is 0..0.
    m_pieces->setRange(remaining > 0 ? 1 : 0, qMax(remaining, 0));
    m_pieces->setValue(remaining);
    clearForm();
    // 交付 needs the Dispatch right, status Arrived and pieces left. 登记异常 needs only the right.
    // Printing needs any handover already made.
    const bool may = m_session.allowed(Right::Dispatch);
    m_handOver->setEnabled(may && arrived && remaining > 0);
    m_exception->setEnabled(may);
    m_print->setEnabled(receiving::handedOverAny(m_db, noteId));
    // The focus goes to the signer only when a handover can be made.
    if (m_handOver->isEnabled())
        m_signer->setFocus(Qt::OtherFocusReason);
}

bool HandoverWindow::handOver() {
    if (!m_note)
        return false;
    receiving::Handover h;
    h.noteId = m_note;
    h.mode = m_mode->currentText();
    h.driver = m_driver->currentText();
    h.signer = m_signer->text();
    h.signerId = m_signerId->text();
    h.pieces = m_pieces->value();
    h.at = m_at->dateTime();
    h.remark = m_remark->text();
    // A payment is built only from an enabled, non-blank money field. Both payments share the one
    // method and reference.
    for (const auto& [kind, field] :
         {qMakePair(money::kind::Freight, m_freightPaid), qMakePair(money::kind::Cod, m_codPaid)})
        if (field->isEnabled() && !field->text().trimmed().isEmpty()) {
            money::Payment p;
            p.kind = kind;
            p.amount = field->text();
            p.method = m_method->currentText();
            p.reference = m_reference->text();
            h.payments << p;
        }
    h.shortfallReason = m_shortfall->text();
    QString err;
    std::optional<qint64> id;
    // The session is labelled with this window's title for the trail.
    id = receiving::handOver(m_db, m_session.at(windowTitle()), h, &err);
    if (!id) {
        // what was typed stays: only the reason is new
        say(this, PromptKind::Warning, QStringLiteral("没有交付：") + err);
        // The focus follows words in the core's message, checked in this order: signer, ID,
        // driver, reference, COD, freight. With no match the focus stays where it is.
        if (err.contains(QStringLiteral("签收人")))
            m_signer->setFocus(Qt::OtherFocusReason);
        else if (err.contains(QStringLiteral("身份证")))
            m_signerId->setFocus(Qt::OtherFocusReason);
        else if (err.contains(QStringLiteral("司机")))
            m_driver->setFocus(Qt::OtherFocusReason);
        else if (err.contains(QStringLiteral("流水号")))
            m_reference->setFocus(Qt::OtherFocusReason);
        else if (err.contains(money::kind::Cod))
            m_codPaid->setFocus(Qt::OtherFocusReason);
        else if (err.contains(money::kind::Freight))
            m_freightPaid->setFocus(Qt::OtherFocusReason);
        return false;
    }
    m_lastHandover = *id;
    const receiving::PieceCount count = receiving::pieceCount(m_db, m_note);
    // missing is the pieces neither handed, lost nor still to hand over. Total 10, handed 8, lost
    // 0 and none to hand over give 2 missing.
    const int missing = count.total - count.handed - count.lost - count.toHandOver();
    QString after;
    if (count.toHandOver() > 0)
        after = QStringLiteral("还有 %1 件未交付。").arg(count.toHandOver());
    else if (missing > 0)
        after =
            QStringLiteral(
                "到货的件已全部交付；另有 %1 件到货时短少，在异常登记里结案后这张托运单才算完成。")
                .arg(missing);
    else
        after = QStringLiteral("已全部交付。");
    // and the money taken with them, so the clerk checks it against the drawer
    QStringList paid;
    // Only amounts that parseFen reads as above zero are listed, each with its kind and method.
    for (const money::Payment& p : std::as_const(h.payments))
        if (const std::optional<qint64> fen = money::parseFen(p.amount, QString()); fen && *fen > 0)
            paid << QStringLiteral("%1 %2 元（%3）").arg(p.kind, money::fenText(*fen), p.method);
    if (!paid.isEmpty())
        after = QStringLiteral("收%1。").arg(paid.join(QStringLiteral("、"))) + after;
    say(this, PromptKind::Information,
        QStringLiteral("托运单 %1 交付 %2 件，%3 签收。%4")
            .arg(documentNumber(m_note))
            .arg(h.pieces)
            .arg(h.signer.trimmed(), after));
    // showNote re-reads counts, money and buttons for the same note before the print button takes
    // the focus.
    showNote(m_note);
    m_print->setFocus(Qt::OtherFocusReason);
    return true;
}

// A local modal dialog for the shown note, so no code is asked for. It uses the same
// receiving::raiseException as RaiseExceptionDialog.
bool HandoverWindow::raiseException() {
    if (!m_note)
        return false;
    QDialog d(this);
    d.setObjectName(QStringLiteral("dlg_RaiseException"));
    d.setWindowTitle(QStringLiteral("登记异常 %1").arg(documentNumber(m_note)));
    auto* kind = new QComboBox(&d);
    kind->setObjectName(QStringLiteral("cbx_kind"));
    kind->addItems(receiving::kind::all());
    auto* count = new QSpinBox(&d);
    count->setObjectName(QStringLiteral("spn_quantity"));
    count->setRange(1, 99999);
    auto* remark = new QLineEdit(&d);
    remark->setObjectName(QStringLiteral("edt_remark"));
    remark->setMinimumWidth(320);
    auto* f = new QFormLayout(&d);
    f->addRow(QStringLiteral("类型(&K)"), kind);
    f->addRow(QStringLiteral("件数(&N)"), count);
    f->addRow(QStringLiteral("说明(&R)"), remark);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    box->setObjectName(QStringLiteral("box_buttons"));
    f->addRow(box);
    connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    // A failed raise reopens the dialog with its fields intact. Cancel ends the loop, and the
    // method returns false.
    while (d.exec() == QDialog::Accepted) {
        receiving::Exception e;
        e.noteId = m_note;
        e.kind = kind->currentText();
        e.quantity = count->value();
        e.remark = remark->text();
        QString err;
        std::optional<qint64> id;
        id = receiving::raiseException(m_db, m_session.at(windowTitle()), e, &err);
        // On success, showNote refreshes the open-exceptions text and the rest of the form.
        if (id) {
            showNote(m_note);
            return true;
        }
        say(&d, PromptKind::Warning,
            QStringLiteral("没有登记：") + err); // the dialog stays with what was typed
    }
    return false;
}

} // namespace freight
