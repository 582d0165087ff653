/*
 * RoadPanel lists a note's road, one line per step with its time, and above the list it shows a
 * label naming the step that concerns a scanned piece. showNote resets both widgets, reads the
 * steps through receiving::roadOf and makes the last line current. lines and whereText read back
 * what is shown. RoadDialog wraps one panel for a single note in its own window, which deletes
 * itself on close.
 */
#include "ui/workflow/road_panel.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/db/counters.h"
#include "core/workflow/receiving.h"

namespace freight {

RoadPanel::RoadPanel(Database& db, QWidget* parent)
    : QGroupBox(QStringLiteral("货物跟踪"), parent), m_db(db) {
    setObjectName(QStringLiteral("pnlRoad"));
    m_where = new QLabel(this);
    m_where->setObjectName(QStringLiteral("lbl_road_where"));
    m_where->setWordWrap(true);
    m_where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_where->hide();
    m_steps = new QListWidget(this);
    m_steps->setObjectName(QStringLiteral("lst_road"));
    m_steps->setAccessibleName(QStringLiteral("货物跟踪"));
    // a step's text can be long (who checked, the differences): it wraps rather than hides
    m_steps->setWordWrap(true);
    m_steps->setTextElideMode(Qt::ElideNone);
    m_steps->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 4);
    l->addWidget(m_where);
    l->addWidget(m_steps, 1);
}

void RoadPanel::showNote(qint64 noteId, int piece) {
    m_noteId = noteId;
    m_steps->clear();
    m_where->clear();
    m_where->hide();
    // A note id of 0 or less clears the panel back to its bare title and reads nothing, which is
    // how callers blank it.
    if (noteId <= 0) {
        setTitle(QStringLiteral("货物跟踪"));
        return;
    }
    setTitle(QStringLiteral("货物跟踪：托运单 %1").arg(documentNumber(noteId)));
    const QList<receiving::RoadStep> steps = receiving::roadOf(m_db, noteId);
    for (const receiving::RoadStep& s : steps) {
        // A step with no recorded time still gets a line, with a placeholder in place of the date.
        const QString at = s.at.isValid() ? s.at.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                          : QStringLiteral("（时间未记）");
        m_steps->addItem(at + QStringLiteral("  ") + s.what);
    }
    if (steps.isEmpty())
        m_steps->addItem(QStringLiteral("托运单 %1 没有找到。").arg(documentNumber(noteId)));
    else
        m_steps->setCurrentRow(int(steps.size()) - 1);
    if (piece > 0 && !steps.isEmpty()) {
        // where a scanned piece is: the last step of its note's road that concerns it (an
        // exception about another piece, or about the note as a whole, does not)
        QString where = steps.first().what;
        // For steps A (about the note), B (an exception about piece 2) and C (an exception about
        // piece 3) and scanned piece 3, where ends as C. For piece 2 it ends as B, because C is
        // skipped.
        for (const receiving::RoadStep& s : steps)
            if (!s.exception || s.piece == piece)
                where = s.what;
        m_where->setText(QStringLiteral("第 %1 件现在：%2").arg(piece).arg(where));
        m_where->show();
    }
}

QStringList RoadPanel::lines() const {
    QStringList out;
    for (int i = 0; i < m_steps->count(); ++i)
        out << m_steps->item(i)->text();
    return out;
}

QString RoadPanel::whereText() const {
    // Gives the label's text only when it is visible or holds text, so a panel that shows no piece
    // yields an empty string.
    return m_where->isVisible() || !m_where->text().isEmpty() ? m_where->text() : QString();
}

RoadDialog::RoadDialog(Database& db, qint64 noteId, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlg_Road"));
    setWindowTitle(QStringLiteral("货物跟踪"));
    // The dialog frees itself and its panel when closed, so callers need not keep it.
    setAttribute(Qt::WA_DeleteOnClose);
    m_panel = new RoadPanel(db, this);
    m_panel->showNote(noteId);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close =
        buttons->addButton(QStringLiteral("关闭(&C)"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btn_close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* l = new QVBoxLayout(this);
    l->addWidget(m_panel, 1);
    l->addWidget(buttons);
    resize(620, 360);
}

} // namespace freight
