/*
 * Two modal dialogs for the exceptions list. CloseExceptionDialog settles one exception with an
 * outcome, an optional compensation amount and a remark. RaiseExceptionDialog records a new
 * exception against the note or piece named by a typed or scanned code. Both build their form with
 * captionedRow and okCancel, and both override accept so the dialog closes only after the
 * receiving core call succeeds. On failure the core's message is shown through warn and the focus
 * goes back to a field. Each gives the core a Session labelled with the title of the window it was
 * opened over, or with its own title when it has no parent.
 */
#include "ui/workflow/receiving_lists.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "core/accounts/dashboard.h"
#include "core/db/app_settings.h"
#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/paged_list.h"
#include "core/money/collections.h"
#include "core/workflow/pieces.h"
#include "core/workflow/receiving.h"
#include "print/document_printer.h"
#include "ui/common/grid_export.h"
#include "ui/common/list_refresh.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/workflow/receiving_parts.h"

// 结案 and 登记异常: the dialogs of the exceptions list.

namespace freight {

namespace {

// A row of the dialog's form: the caption, its shortcut leading to the field.
void captionedRow(QFormLayout* form, const QString& caption, QWidget* w) {
    auto* l = new QLabel(caption, form->parentWidget());
    // The buddy makes the caption's &-shortcut move the focus to w.
    l->setBuddy(w);
    form->addRow(l, w);
}

// 确定 (the default) and 取消 under a dialog.
QDialogButtonBox* okCancel(QDialog* d) {
    auto* buttons = new QDialogButtonBox(d);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定(&S)"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btn_ok"));
    // As the default button, Enter in any field of the dialog presses 确定, which runs the dialog's
    // own accept.
    ok->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("取消(&I)"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btn_cancel"));
    // accept is virtual, so the signal reaches each dialog's override with its checks rather than
    // the plain QDialog::accept.
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return buttons;
}

} // namespace

using receiving_parts::warn;

// exceptionId is kept in m_id for accept. about is shown as given, in a word-wrapped heading above
// the form.
CloseExceptionDialog::CloseExceptionDialog(Database& db, UiSession& session, qint64 exceptionId,
                                           const QString& about, QWidget* parent)
    : QDialog(parent), m_db(db), m_session(session), m_id(exceptionId) {
    setObjectName(QStringLiteral("dlg_CloseException"));
    setWindowTitle(QStringLiteral("结案"));
    auto* heading = new QLabel(about, this);
    heading->setObjectName(QStringLiteral("lbl_exception"));
    heading->setWordWrap(true);
    m_outcome = new QComboBox(this);
    m_outcome->setObjectName(QStringLiteral("cbo_outcome"));
    m_outcome->addItems(receiving::outcome::all());
    m_amount = new QLineEdit(this);
    m_amount->setObjectName(QStringLiteral("edt_amount"));
    // Admits 0 to 1e10 with at most two decimals in standard notation, so text like 12.345 or 1e3
    // cannot be typed. The amount still reaches core as text.
    auto* money = new QDoubleValidator(0, 1e10, 2, m_amount);
    money->setNotation(QDoubleValidator::StandardNotation);
    m_amount->setValidator(money);
    m_amount->setPlaceholderText(QStringLiteral("赔偿时填写"));
    m_remark = new QLineEdit(this);
    m_remark->setObjectName(QStringLiteral("edt_remark"));
    auto* form = new QFormLayout;
    const auto row = [&](const QString& caption, QWidget* w) { captionedRow(form, caption, w); };
    row(QStringLiteral("处理结果(&H)"), m_outcome);
    row(QStringLiteral("赔偿金额(&M)"), m_amount);
    row(QStringLiteral("说明(&R)"), m_remark);
    QDialogButtonBox* buttons = okCancel(this);
    // an amount only where the goods were paid for
    const auto follow = [this] {
        // Enabled only when the outcome text equals outcome::Compensated. Disabling does not clear
        // what was typed.
        m_amount->setEnabled(m_outcome->currentText() == receiving::outcome::Compensated);
    };
    connect(m_outcome, &QComboBox::currentIndexChanged, this, follow);
    // Run once so that the first item of outcome::all() sets the amount field's state before the
    // dialog shows.
    follow();
    auto* l = new QVBoxLayout(this);
    l->addWidget(heading);
    l->addLayout(form);
    l->addWidget(buttons);
    setMinimumWidth(380);
}

void CloseExceptionDialog::accept() {
    // paid uses the same comparison as follow, so an amount is sent exactly when the field is
    // enabled.
    const bool paid = m_outcome->currentText() == receiving::outcome::Compensated;
    QString err;
    bool ok = false;
    // the trail names the window the dialog was opened over
    const Session work =
        m_session.at(parentWidget() ? parentWidget()->windowTitle() : windowTitle());
    // a disabled amount is kept for a change of mind, never sent
    ok = receiving::closeException(m_db, work, m_id, m_outcome->currentText(),
                                   paid ? m_amount->text() : QString(), m_remark->text(), &err);
    // The dialog stays open. The focus goes to the amount for a compensation and to the outcome
    // otherwise.
    if (!ok) {
        warn(this, windowTitle(), err);
        (paid ? static_cast<QWidget*>(m_amount) : m_outcome)->setFocus();
        return;
    }
    // Only a successful closeException closes the dialog with Accepted.
    QDialog::accept();
}

// The quantity starts at 1 within 1..99999, so an exception always counts at least one piece.
RaiseExceptionDialog::RaiseExceptionDialog(Database& db, UiSession& session, QWidget* parent)
    : QDialog(parent), m_db(db), m_session(session) {
    setObjectName(QStringLiteral("dlg_RaiseException"));
    setWindowTitle(QStringLiteral("登记异常"));
    m_note = new QLineEdit(this);
    m_note->setObjectName(QStringLiteral("edt_note"));
    m_note->setPlaceholderText(QStringLiteral("托运单号或扫描件条码"));
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("cbo_kind"));
    m_kind->addItems(receiving::kind::all());
    m_quantity = new QSpinBox(this);
    m_quantity->setObjectName(QStringLiteral("spn_quantity"));
    m_quantity->setRange(1, 99999);
    m_remark = new QLineEdit(this);
    m_remark->setObjectName(QStringLiteral("edt_remark"));
    auto* form = new QFormLayout;
    const auto row = [&](const QString& caption, QWidget* w) { captionedRow(form, caption, w); };
    row(QStringLiteral("托运单号(&N)"), m_note);
    row(QStringLiteral("类型(&K)"), m_kind);
    row(QStringLiteral("件数(&Q)"), m_quantity);
    row(QStringLiteral("说明(&R)"), m_remark);
    QDialogButtonBox* buttons = okCancel(this);
    auto* l = new QVBoxLayout(this);
    l->addLayout(form);
    l->addWidget(buttons);
    setMinimumWidth(380);
}

void RaiseExceptionDialog::accept() {
    // The trimmed text is parsed into a note id and a piece, and both are copied into the
    // Exception as parseCode gives them.
    const std::optional<pieces::CodeRef> ref = pieces::parseCode(m_note->text().trimmed());
    if (!ref) {
        // Empty text gets a hint of what to type. Other text that does not parse gets
        // pieces::notFound's message, built from that text.
        warn(this, windowTitle(),
             m_note->text().trimmed().isEmpty()
                 ? QStringLiteral("请填写托运单号（如 NO.12）或扫描件的条码。")
                 : pieces::notFound(m_note->text().trimmed()));
        m_note->setFocus();
        // Selecting all lets the next scan or typing replace the code that failed.
        m_note->selectAll();
        return;
    }
    receiving::Exception e;
    e.noteId = ref->noteId;
    e.piece = ref->piece;
    e.kind = m_kind->currentText();
    e.quantity = m_quantity->value();
    e.remark = m_remark->text();
    QString err;
    std::optional<qint64> id;
    // the trail names the window the dialog was opened over
    id = receiving::raiseException(
        m_db, m_session.at(parentWidget() ? parentWidget()->windowTitle() : windowTitle()), e,
        &err);
    if (!id) {
        warn(this, windowTitle(), err);
        m_note->setFocus();
        return;
    }
    // m_raised keeps the new exception's id for the caller to read once exec returns Accepted.
    m_raised = *id;
    QDialog::accept();
}

} // namespace freight
