/*
 * Prints the pick-up or delivery slip for the note shown in HandoverWindow, from its newest
 * handover row and the note's own columns. printReceipt reads both by m_note and fills a head of
 * label–value pairs. It copies the goods grid the window already shows as the detail rows, then
 * prints through print::printHtml to the target PromptSeam gives for the title. With no note, or
 * no handover yet, it warns or returns false without printing.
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

// 提货单/送货单: the receipt of a note's last handover.

namespace freight {

namespace {

// What the receipt reads, as it reads it; the money on it is core's (money::codOf,
// collectedByKind).
namespace shown {
// This reads the newest handover only (highest handover_id), so the slip is for the last handover
// even when earlier ones exist.
const QString LastHandover = QStringLiteral(
    "SELECT handover_id, mode, driver, signer, signer_id, pieces, handed_at, clerk, remark "
    "FROM handover WHERE Otrans_id = ? ORDER BY handover_id DESC LIMIT 1");
const QString ReceiptNote = QStringLiteral(
    "SELECT Send_addr, Send_name, Send_tel, Rece_addr, Rece_name, Rece_tel, Rece_unit, Paytype, "
    "Result_fund, Total_amount FROM O_Trans_order WHERE Otrans_id = ?");
} // namespace shown

bool say(QWidget* owner, PromptKind kind, const QString& text) {
    // Every prompt goes through PromptSeam, with the window's title as its caption.
    return PromptSeam::current().show(Prompt{kind, QStringLiteral("提货/送货"), text, owner});
}

QString yuanText(const QVariant& v) {
    // Null gives empty text rather than a formatted zero. Otherwise fenOf turns the stored value
    // into fen, which fenText formats.
    return v.isNull() ? QString() : money::fenText(money::fenOf(v));
}

} // namespace

bool HandoverWindow::printReceipt() {
    if (!m_note)
        return false;
    const QList<QSqlRecord> rows = m_db.rows(shown::LastHandover, {m_note});
    const QList<QSqlRecord> note = m_db.rows(shown::ReceiptNote, {m_note});
    if (rows.isEmpty() || note.isEmpty()) {
        say(this, PromptKind::Warning,
            QStringLiteral("这张托运单还没有交付记录，没有提货单可打印。"));
        return false;
    }
    const QSqlRecord& h = rows.first();
    const QSqlRecord& n = note.first();
    // The mode decides the slip. receiving::Delivery gives 送货单 and adds the driver; any other mode
    // gives 提货单.
    const bool delivery = h.value(1).toString() == receiving::Delivery;
    print::HeadDetailDocument doc;
    doc.title = delivery ? QStringLiteral("送货单") : QStringLiteral("提货单");
    // The head reads the two queries by column index. The 本次交付 line puts this handover's pieces
    // against the note's total: 3 of 10 prints "3 件（共 10 件）".
    doc.head = {
        {QStringLiteral("托运单号"), documentNumber(m_note)},
        {QStringLiteral("发货地"), n.value(0).toString()},
        {QStringLiteral("到达地"), n.value(3).toString()},
        {QStringLiteral("发货人"), n.value(1).toString()},
        {QStringLiteral("发货人电话"), n.value(2).toString()},
        {QStringLiteral("付款方式"), n.value(7).toString()},
        {QStringLiteral("收货人"), n.value(4).toString()},
        {QStringLiteral("收货人电话"), n.value(5).toString()},
        {QStringLiteral("收货详址"), n.value(6).toString()},
        {QStringLiteral("交付方式"), h.value(1).toString()},
        {QStringLiteral("本次交付"),
         QStringLiteral("%1 件（共 %2 件）").arg(h.value(5).toInt()).arg(n.value(9).toInt())},
        {QStringLiteral("交付时间"),
         Dialect::dateFrom(h.value(6)).toString(QStringLiteral("yyyy-MM-dd HH:mm"))}};
    if (delivery)
        doc.head << qMakePair(QStringLiteral("送货司机"), h.value(2).toString());
    // Freight due is printed only for the 货到付 pay type, from the note's Result_fund.
    if (n.value(7).toString() == QStringLiteral("货到付"))
        doc.head << qMakePair(QStringLiteral("应收运费"),
                              yuanText(n.value(8)) + QStringLiteral(" 元"));
    // A COD line appears only when codOf finds one. Payments follow, one line per kind, summed
    // over all handovers.
    if (const std::optional<money::Cod> cod = money::codOf(m_db, m_note))
        doc.head << qMakePair(QStringLiteral("代收货款"),
                              money::fenText(cod->amountFen) + QStringLiteral(" 元"));
    // what the consignee has paid for this note, all handovers together
    for (const auto& [kind, fen] : money::collectedByKind(m_db, m_note))
        doc.head << qMakePair(QStringLiteral("已收") + kind,
                              money::fenText(fen) + QStringLiteral(" 元"));
    // The remark line is left out when empty.
    if (!h.value(8).toString().isEmpty())
        doc.head << qMakePair(QStringLiteral("备注"), h.value(8).toString());
    doc.detailHeaders = {QStringLiteral("货品名称"), QStringLiteral("单位"), QStringLiteral("数量"),
                         QStringLiteral("重量"), QStringLiteral("体积")};
    // Detail rows are copied from m_goods as showNote loaded it for this same note. A missing cell
    // prints empty.
    for (int r = 0; r < m_goods->rowCount(); ++r) {
        QStringList line;
        for (int c = 0; c < m_goods->columnCount(); ++c)
            line << (m_goods->item(r, c) ? m_goods->item(r, c)->text() : QString());
        doc.detailRows << line;
    }
    // Without a recorded ID number, the slip prints a blank underscore line in its place.
    doc.footer =
        QStringLiteral(
            "签收人：%1　　身份证号：%2　　签字：________________　　经办：%3　　打印：%4 %5")
            .arg(h.value(3).toString(),
                 h.value(4).toString().isEmpty() ? QStringLiteral("________________")
                                                 : h.value(4).toString(),
                 h.value(7).toString(), m_session.operatorName(),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    // Returns printHtml's result, so the caller learns whether printing went through.
    return print::printHtml(print::headDetailHtml(doc), doc.title, this,
                            PromptSeam::current().printTarget(doc.title));
}

} // namespace freight
