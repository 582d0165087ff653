// The layout designer of the record forms: the design bar under the toolbar, dragging the
// field controls while the switch is on, and storing or deleting a window's layout.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSqlRecord>
#include <QVBoxLayout>

#include "core/db/paged_list.h"
#include "core/forms/layout_store.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/frames/record_form.h"
#include "ui/lookup/find_edit.h"

namespace freight {

// Builds the thin design strip. It is a fixed 8-pixel panel whose right-click opens a three-item
// menu for saving, opening and deleting a layout. It also holds the hidden design switch, whose
// toggling installs or removes the drag filter on the field controls.
void Tfrm_o::buildDesignBar() {
    // right-click for the layout menu
    m_designBar = new QWidget(this);
    m_designBar->setObjectName(QStringLiteral("Panel2"));
    m_designBar->setFixedHeight(8);
    m_designBar->setAutoFillBackground(true);
    m_designBar->setToolTip(QStringLiteral("右键：保存设计、打开设计、删除设计"));
    // The menu is parented to the strip, so it is deleted with it; the popup lambda keeps only a
    // raw pointer to it.
    auto* designMenu = new QMenu(m_designBar);
    designMenu->setObjectName(QStringLiteral("PopupMenu_DESIGN"));
    auto* n1 = designMenu->addAction(QStringLiteral("保存设计"));
    n1->setObjectName(QStringLiteral("N1"));
    auto* n2 = designMenu->addAction(QStringLiteral("打开设计"));
    n2->setObjectName(QStringLiteral("N2"));
    auto* n3 = designMenu->addAction(QStringLiteral("删除设计"));
    n3->setObjectName(QStringLiteral("N3"));
    m_designBar->setContextMenuPolicy(Qt::CustomContextMenu);
    // With the custom context-menu policy, Qt emits the request with a point in bar coordinates,
    // so the point is mapped to global coordinates before the popup.
    connect(
        m_designBar, &QWidget::customContextMenuRequested, this,
        [this, designMenu](const QPoint& p) { designMenu->popup(m_designBar->mapToGlobal(p)); });
    connect(n1, &QAction::triggered, this, [this] { N1Click(); });
    connect(n2, &QAction::triggered, this, &Tfrm_o::N2Click);
    connect(n3, &QAction::triggered, this, [this] { N3Click(); });
    // The switch starts hidden; chk_designClick runs on every toggle, both on and off.
    m_design = new QCheckBox(QStringLiteral("设计"), m_designBar);
    m_design->setObjectName(QStringLiteral("chk_design"));
    m_design->hide();
    connect(m_design, &QCheckBox::toggled, this, &Tfrm_o::chk_designClick);
}

// Drag step of the event filter. While the switch is checked, mouse events on direct children of
// m_panel other than m_find are consumed and turned into moves. Every other event returns false,
// so normal handling goes on.
bool Tfrm_o::designDrag(QObject* watched, QEvent* e) {
    if (m_design->isChecked() && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->parentWidget() == m_panel && w != m_find) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (e->type() == QEvent::MouseButtonPress) {
                // m_grab is the press point in the control's own coordinates, so subtracting it
                // keeps the same spot under the cursor. For example, a press at (10,4) with the
                // cursor at panel point (200,50) puts the control's corner at (190,46).
                m_dragged = w;
                m_grab = me->position().toPoint();
                return true;
            }
            // Only the control that took the press follows the mouse, so passing over another
            // control does not move it.
            if (e->type() == QEvent::MouseMove && m_dragged == w) {
                w->move(m_panel->mapFromGlobal(me->globalPosition().toPoint()) - m_grab);
                return true;
            }
            // The release places the control one last time and ends the drag, so later moves are
            // ignored until the next press.
            if (e->type() == QEvent::MouseButtonRelease && m_dragged == w) {
                w->move(m_panel->mapFromGlobal(me->globalPosition().toPoint()) - m_grab);
                m_dragged = nullptr;
                return true;
            }
        }
    }
    return false;
}

// Walks only the direct children of m_panel, the same set designDrag accepts, and skips m_find so
// the find edit never becomes draggable.
void Tfrm_o::chk_designClick() {
    // with the switch on, the field controls can be dragged to new places
    for (QWidget* w : m_panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w == m_find)
            continue;
        if (m_design->isChecked())
            w->installEventFilter(this);
        else
            w->removeEventFilter(this);
    }
}

void Tfrm_o::N2Click() {}

// Deletes the stored layout of this form's table under the session value for the window title. On
// failure the error from layouts::remove is added to the message, and no success notice follows.
void Tfrm_o::N3Click() {
    const QString t = tableName();
    if (QString err; !layouts::remove(m_db, m_session.at(windowTitle()), t, &err)) {
        message(QStringLiteral("表设计没有删除\n") + err);
        return;
    }
    inform(QStringLiteral("成功删除表设计") + t);
}

// For each field of the main record, in field order, writes one label entry when an lbl_ label is
// bound and one control entry in every case. The whole list then goes to a single save.
void Tfrm_o::N1Click() {
    const QString t = tableName();
    const QSqlRecord rec = m_main->record();
    QList<layouts::StoredControl> controls;
    // what the previous field left, for a field without a control of its own
    QString kind;
    QRect geo;
    int tag = 0;
    for (int i = 0; i < rec.count(); ++i) {
        const QString field = rec.fieldName(i).trimmed();
        const QString F = field.toUpper();
        // When no control is bound, or the one found is not a QLabel, label stays null and no
        // label entry is written for the field.
        auto* label = qobject_cast<QLabel*>(bound("lbl_", field));
        if (label) {
            layouts::StoredControl l;
            // A label entry uses the upper-cased field name with the LBL_ prefix as both its name
            // and its caption.
            l.name = l.caption = QStringLiteral("LBL_") + F;
            l.kind = QStringLiteral("TLABEL");
            l.geometry = label->geometry();
            l.isLabel = true;
            controls << l;
        }
        layouts::StoredControl c;
        QWidget* control = nullptr;
        // The checks run edit, picker, combo in turn, so if a field has more than one bound
        // control, the later one wins for both control and kind.
        if (auto* e = qobject_cast<QLineEdit*>(bound("Edt_", field)))
            control = e, kind = QStringLiteral("TEDIT");
        if (auto* d = qobject_cast<QDateTimeEdit*>(bound("cal_", field)))
            control = d, kind = QStringLiteral("TDATETIMEPICKER");
        if (auto* combo = qobject_cast<QComboBox*>(bound("cbo_", field))) {
            control = combo;
            // A database combo stores its query lines joined by newlines, plus its display and
            // result fields. A plain combo stores every item followed by '|', so items A and B
            // give "A|B|".
            if (auto* db = qobject_cast<TQVRDBComboBox*>(combo)) {
                kind = QStringLiteral("TQVRDBCOMBOBOX");
                c.sql = db->SQL().join(QLatin1Char('\n'));
                c.displayField = db->DisplayDataField;
                c.resultField = db->ResultDataField;
            } else {
                kind = QStringLiteral("TCOMBOBOX");
                for (int k = 0; k < combo->count(); ++k)
                    c.defaults += combo->itemText(k) + QLatin1Char('|');
            }
        }
        // Without a control, kind, geo and tag keep the last values set by an earlier field. A
        // field with no control before any such field gets an empty kind, an empty rect and tag 0.
        if (control) {
            geo = control->geometry();
            tag = fieldCode(control);
        }
        c.name = F;
        // When no label is bound, the caption falls back to the upper-cased field name.
        c.caption = label ? label->text() : F;
        c.kind = kind;
        c.geometry = geo;
        c.tag = tag;
        controls << c;
    }
    // the whole layout is stored, or nothing of it
    if (QString err; !layouts::save(m_db, m_session.at(windowTitle()), t, controls, &err)) {
        message(QStringLiteral("界面设计没有保存\n") + err);
        return;
    }
    // the designer's own title, but the icon of work done
    PromptSeam::current().show(Prompt{PromptKind::Information,
                                      QStringLiteral("Kelvo Administration"),
                                      QStringLiteral("成功保存界面设计"), this});
}

} // namespace freight
