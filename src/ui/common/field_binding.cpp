/*
 * Finds a window's controls by a prefix plus a field name, and fills or enables them from a row.
 * It also titles a grid's columns, shows a warning through the prompt seam, and limits line edits
 * to what a key function allows. That function is applied twice. An event filter judges each typed
 * key against the text so far. A validator runs any other text, such as pasted text, through the
 * same function one character at a time, and refuses the text when any character would have been
 * changed or dropped.
 */
#include "ui/common/field_binding.h"

#include <QValidator>

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>

#include "core/db/dialect.h"
#include "core/text/key_filters.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/prompts.h"

namespace freight {

// The first descendant in findChildren order wins; only the field is trimmed, not the prefix.
QWidget* findFieldControl(QWidget* window, const QString& prefix, const QString& field) {
    if (!window)
        return nullptr;
    const QString name = prefix + field.trimmed();
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return w;
    return nullptr;
}

namespace {

// A null or invalid value shows as empty; a date and time is written with seconds in a fixed
// format, whatever the locale.
QString fieldText(const QVariant& v) {
    if (v.isNull() || !v.isValid())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return v.toString();
}

// A control of any other type is left unchanged.
void setMemo(QWidget* w, const QString& text) {
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->setPlainText(text);
    else if (auto* t = qobject_cast<QTextEdit*>(w))
        t->setPlainText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
}

} // namespace

// Each field tries all four prefixes, so one field may fill several controls.
void ShowFieldsInControls(QWidget* window, const QSqlRecord& row) {
    for (int i = 0; i < row.count(); ++i) {
        const QString field = row.fieldName(i);
        const QVariant value = row.value(i);
        const QString text = fieldText(value);
        if (QWidget* w = findFieldControl(window, QStringLiteral("mmo_"), field))
            setMemo(w, text);
        if (auto* e =
                qobject_cast<QLineEdit*>(findFieldControl(window, QStringLiteral("edt_"), field)))
            e->setText(text);
        if (auto* d = qobject_cast<QDateTimeEdit*>(
                findFieldControl(window, QStringLiteral("cal_"), field))) {
            const QDateTime dt = Dialect::dateFrom(value);
            // A value the dialect cannot read as a date leaves the picker's date as it was.
            if (dt.isValid())
                d->setDateTime(dt);
        }
        QWidget* combo = findFieldControl(window, QStringLiteral("Cbo_"), field);
        if (auto* db = qobject_cast<TQVRDBComboBox*>(combo)) {
            // A null or empty value leaves the database combo box's list and choice untouched.
            if (!value.isNull() && !text.isEmpty()) {
                db->DefaultValue = value;
                db->RefreshItems();
                // the refresh keeps an earlier choice: the row's own value is what is shown,
                // or an edit saved unchanged would store another row's value
                db->setValue(value);
            }
        } else if (auto* c = qobject_cast<QComboBox*>(combo)) {
            // A text not in the list makes findText return -1, which clears the choice; a null
            // value leaves it as it was.
            if (!value.isNull())
                c->setCurrentIndex(c->findText(text, Qt::MatchExactly));
        }
    }
}

void EnableFieldControls(QWidget* window, const QSqlRecord& row, bool enabled) {
    for (int i = 0; i < row.count(); ++i) {
        const QString field = row.fieldName(i);
        for (const char* prefix : {"mmo_", "edt_", "cal_", "Cbo_"}) {
            QWidget* w = findFieldControl(window, QLatin1String(prefix), field);
            // A control found under a prefix is switched only if it is an edit, memo, date picker
            // or combo box.
            if (w && (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                      qobject_cast<QTextEdit*>(w) || qobject_cast<QDateTimeEdit*>(w) ||
                      qobject_cast<QComboBox*>(w)))
                w->setEnabled(enabled);
        }
    }
}

bool SetGridTitles(QTableView* grid, const QString& titles) {
    if (titles.isEmpty() || !grid || !grid->model())
        return false;
    QAbstractItemModel* m = grid->model();
    for (int i = 0; i < m->columnCount(); ++i) {
        // Piece i+1 titles column i, so "x|Id|Name" gives column 0 "Id" and column 1 "Name"; a
        // column without a piece gets an empty title.
        const QString piece = titles.split(QLatin1Char('|')).value(i + 1);
        m->setHeaderData(i, Qt::Horizontal, piece);
        // A column of width 0, hidden already, keeps its width.
        if (grid->columnWidth(i) > 0)
            grid->setColumnWidth(i, 90);
    }
    // The first column is hidden whatever titles were given.
    grid->setColumnHidden(0, true);
    grid->viewport()->update();
    return true;
}

bool ShowAdminWarning(const QString& text) {
    PromptSeam::current().show(Prompt{PromptKind::Warning, QStringLiteral("Kelvo Administration"),
                                      text, QApplication::activeWindow()});
    return true;
}

namespace {

// Feeds typed characters of an edit through a key filter.
class KeyFilter : public QObject {
public:
    using Fn = std::function<QChar(const QString& text, QChar ch)>;
    KeyFilter(QLineEdit* edit, Fn fn) : QObject(edit), m_edit(edit), m_fn(std::move(fn)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        if (ke->text().size() != 1 || ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            return false; // navigation, shortcuts and editing keys pass
        const QChar ch = ke->text().at(0);
        // Control characters pass unfiltered, except backspace (8), which goes to the key
        // function.
        if (ch.unicode() < 32 && ch.unicode() != 8)
            return false;
        // A null result swallows the key; a different character is inserted in its place; the same
        // character lets the edit handle the key itself.
        const QChar out = m_fn(m_edit->text(), ch);
        if (out.isNull())
            return true;
        if (out != ch) {
            m_edit->insert(QString(out));
            return true;
        }
        return false;
    }

private:
    QLineEdit* m_edit;
    Fn m_fn;
};

// Pasted text, text from the input method and the edit menu never pass the key filter: this
// takes only text that typing it key by key would have given.
class TypedTextValidator : public QValidator {
public:
    TypedTextValidator(QObject* parent, KeyFilter::Fn fn)
        : QValidator(parent), m_fn(std::move(fn)) {}
    State validate(QString& input, int&) const override {
        // The text is rebuilt from empty, so each character is judged against what typing before
        // it would have left; a character that typing would change makes the whole input Invalid.
        QString typed;
        for (const QChar ch : input) {
            const QChar out = m_fn(typed, ch);
            if (out != ch)
                return Invalid;
            typed += out;
        }
        return Acceptable;
    }

private:
    KeyFilter::Fn m_fn;
};

void installKeyFilter(QLineEdit* edit, const KeyFilter::Fn& fn) {
    // The filter and the validator both have the edit as their QObject parent, so they are deleted
    // with it.
    edit->installEventFilter(new KeyFilter(edit, fn));
    edit->setValidator(new TypedTextValidator(edit, fn));
}

} // namespace

void installNumberKeyFilter(QLineEdit* edit, int decimals, int total) {
    installKeyFilter(edit, [decimals, total](const QString& text, QChar ch) {
        return FilterKeyToNumber(text, ch, decimals, total);
    });
}

void installSetKeyFilter(QLineEdit* edit, const QString& allowed) {
    installKeyFilter(edit, [allowed](const QString& text, QChar ch) {
        return FilterKeyToSet(text, allowed, ch);
    });
}

} // namespace freight
