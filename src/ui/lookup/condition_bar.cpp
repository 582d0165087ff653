/*
 * Builds the condition editor of a result lookup: a row of connective, field, operator and value,
 * some option switches, and a list of the conditions already added. setFields loads the columns
 * and resets everything. Changing the field or operator picks the value editor and, while 选取 is
 * checked, refills the value combo with up to 1000 distinct values of the column. The buttons and
 * keys only emit signals, while public methods such as checkOperator, takeValue, appendCondition
 * and removeSelected change the list. m_conditions and the rows of m_list stay index-aligned, and
 * conditions, filterText and conditionTexts read them back.
 */
#include "ui/lookup/condition_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/common/db_combo_box.h"
#include "ui/common/field_layout.h"
#include "ui/common/prompts.h"

namespace freight {

namespace {

// Pairs an SQL word with its caption; the connective combo shows the caption and keeps the SQL
// word as item data.
struct Entry {
    const char* sql;
    const char* caption;
};
const Entry kConnectives[] = {{"AND", "并且"}, {"OR", "或"}};
// in the order of conditionOperators(), 包含 first
const char* const kOperatorCaptions[] = {"包含", ">", ">=", "<", "<=", "<>", "="};

// The most distinct values the value combo offers for one column.
const int kMostValuesOffered = 1000;
const int kFirstOrderOperator = 2; // ">=": what a number or a date gets instead of 包含

} // namespace

// Both buttons start disabled. Add turns on once the value has non-blank text; remove turns on
// only through setRemoveEnabled.
ConditionBar::ConditionBar(Database& db, const ResultQuery& query, QWidget* parent)
    : QWidget(parent), m_db(db), m_query(query) {
    m_connective = new QComboBox(this);
    m_connective->setObjectName(QStringLiteral("x_ljf_ComboBox"));
    for (const Entry& e : kConnectives)
        m_connective->addItem(QString::fromUtf8(e.caption), QString::fromUtf8(e.sql));
    m_field = new QComboBox(this);
    m_field->setObjectName(QStringLiteral("x_xm_ComboBox"));
    m_field->setMinimumWidth(120);
    m_operator = new QComboBox(this);
    m_operator->setObjectName(QStringLiteral("x_ysf_ComboBox"));
    // One item per entry of conditionOperators(), with the caption at the same index and the
    // operator as item data, which appendCondition reads back. The caption table must keep the
    // same length and order.
    for (int i = 0; i < conditionOperators().size(); ++i)
        m_operator->addItem(QString::fromUtf8(kOperatorCaptions[i]), conditionOperators()[i]);
    m_value = new QLineEdit(this);
    m_value->setObjectName(QStringLiteral("x_tj_EDIT"));
    m_value->setMinimumWidth(140);
    m_values = new TQVRDBComboBox(this);
    m_values->setObjectName(QStringLiteral("cbo_tj"));
    m_values->Connection = &m_db;
    // the values of one column for one look: not read again on every save
    m_values->FollowSaves = false;
    m_values->setMinimumWidth(140);
    m_values->setAccessibleName(QStringLiteral("条件值"));
    // The date editor starts on today and hidden; fieldOrOperatorChanged shows it only for
    // date-time columns.
    m_date = new QDateEdit(QDate::currentDate(), this);
    m_date->setObjectName(QStringLiteral("cal_tj"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_date->setAccessibleName(QStringLiteral("日期"));
    m_date->hide();
    m_pick = new QCheckBox(QStringLiteral("选取"), this);
    m_pick->setObjectName(QStringLiteral("chk_sele"));
    m_pick->setChecked(true);
    m_sum = new QCheckBox(QStringLiteral("合计"), this);
    m_sum->setObjectName(QStringLiteral("CheckBox_Sum"));
    m_single = new QRadioButton(QStringLiteral("单项"), this);
    m_single->setObjectName(QStringLiteral("x_dx"));
    m_single->setChecked(true);
    m_combined = new QRadioButton(QStringLiteral("组合"), this);
    m_combined->setObjectName(QStringLiteral("x_zh"));
    m_add = new QPushButton(QStringLiteral("&E确认并继续"), this);
    m_add->setObjectName(QStringLiteral("x_ok_Button"));
    m_add->setEnabled(false);
    m_remove = new QPushButton(QStringLiteral("&D删除本条件"), this);
    m_remove->setObjectName(QStringLiteral("x_del_Button"));
    m_remove->setEnabled(false);
    // Not auto-default, so a focused button does not become the default one; Enter is handled by
    // the event filter.
    for (QPushButton* b : {m_add, m_remove})
        b->setAutoDefault(false);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("x_tj_ListBox"));
    m_list->setAccessibleName(QStringLiteral("条件列表"));
    m_list->setMaximumHeight(72);

    auto* grid = new QGridLayout;
    grid->addWidget(captionFor(QStringLiteral("连接符"), m_connective, this), 0, 0);
    grid->addWidget(m_connective, 1, 0);
    grid->addWidget(captionFor(QStringLiteral("字段名"), m_field, this), 0, 1);
    grid->addWidget(m_field, 1, 1);
    grid->addWidget(captionFor(QStringLiteral("运算符"), m_operator, this), 0, 2);
    grid->addWidget(m_operator, 1, 2);
    grid->addWidget(captionFor(QStringLiteral("条件"), m_value, this), 0, 3);
    auto* valueRow = new QHBoxLayout;
    // The value edit, value combo and date editor share one cell. Which of the last two shows
    // depends on 选取 and on the column kind.
    for (QWidget* w : std::initializer_list<QWidget*>{m_value, m_values, m_date})
        valueRow->addWidget(w);
    grid->addLayout(valueRow, 1, 3);
    auto* options = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_pick, m_sum, m_single, m_combined, m_add, m_remove})
        options->addWidget(w);
    options->addStretch();
    grid->addLayout(options, 2, 0, 1, 4);
    grid->setColumnStretch(3, 1);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(6);
    top->addLayout(grid);
    top->addWidget(m_list);

    connect(m_field, &QComboBox::currentIndexChanged, this, &ConditionBar::fieldOrOperatorChanged);
    connect(m_operator, &QComboBox::currentIndexChanged, this,
            &ConditionBar::fieldOrOperatorChanged);
    // A value picked in the combo is copied into the value edit, the one text that valueText and
    // takeValue read. A cleared combo (index -1) leaves that text alone.
    connect(m_values, &QComboBox::currentIndexChanged, this, [this] {
        if (m_values->currentIndex() >= 0)
            m_value->setText(m_values->currentText());
    });
    connect(m_date, &QDateEdit::dateChanged, this, [this] {
        if (m_date->isVisible() || !m_date->isHidden())
            m_value->setText(m_date->date().toString(QStringLiteral("yyyy-MM-dd")));
    });
    // 选取 shows or hides the value combo directly; when unchecked, fieldOrOperatorChanged also
    // stops refilling it.
    connect(m_pick, &QCheckBox::toggled, m_values, &QWidget::setVisible);
    connect(m_value, &QLineEdit::textChanged, this,
            [this] { m_add->setEnabled(!m_value->text().trimmed().isEmpty()); });
    connect(m_add, &QPushButton::clicked, this, &ConditionBar::addRequested);
    connect(m_remove, &QPushButton::clicked, this, &ConditionBar::removeRequested);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_connective, m_field, m_operator, m_value, m_list})
        w->installEventFilter(this);
}

// The signal blocker stops fieldOrOperatorChanged from running for every added item. It runs once
// at the end instead, after the list, value and date have been reset.
void ConditionBar::setFields(const QList<GridColumnInfo>& columns) {
    m_columns = columns;
    {
        const QSignalBlocker block(m_field);
        m_field->clear();
        for (const GridColumnInfo& c : columns)
            m_field->addItem(c.caption, c.field);
        // A non-empty list starts on index 0 and an empty one on -1. For -1, fieldKind gives Other
        // and no values are fetched.
        m_field->setCurrentIndex(columns.isEmpty() ? -1 : 0);
    }
    clearConditions();
    m_value->clear();
    m_date->setDate(QDate::currentDate());
    fieldOrOperatorChanged();
}

// Out-of-range indexes, -1 included, count as Other.
ColumnKind ConditionBar::fieldKind(int index) const {
    return index >= 0 && index < m_columns.size() ? m_columns[index].kind : ColumnKind::Other;
}

int ConditionBar::currentField() const {
    return m_field->currentIndex();
}

QString ConditionBar::valueText() const {
    return m_value->text();
}

// For a date-time column, the value takes the picked date as yyyy-MM-dd. A non-text column cannot
// keep 包含 at index 0, so the operator moves to >= (index 2) while blocked, without running this
// slot again.
void ConditionBar::fieldOrOperatorChanged() {
    const int f = m_field->currentIndex();
    const ColumnKind kind = fieldKind(f);
    const bool date = kind == ColumnKind::DateTime;
    m_date->setVisible(date);
    if (date)
        m_value->setText(m_date->date().toString(QStringLiteral("yyyy-MM-dd")));
    if (kind != ColumnKind::Text && m_operator->currentIndex() == 0) {
        const QSignalBlocker block(m_operator);
        m_operator->setCurrentIndex(kFirstOrderOperator);
    }
    if (!m_pick->isChecked() || f < 0)
        return;
    // The combo is filled from the distinct-values query of the current column, with that column
    // as both the shown and the returned field. The value edit then takes the combo's current
    // text.
    const QString field = m_columns[f].field;
    const PageStatement values = m_query.distinct(field, kMostValuesOffered);
    m_values->DisplayDataField = field;
    m_values->ResultDataField = field;
    m_values->setSQL(values.sql);
    m_values->setBindValues(values.binds);
    m_values->RefreshItems();
    m_value->setText(m_values->currentText());
}

// Returns true when the column is text or the operator caption is not 包含. Otherwise it warns,
// moves the operator to >= and returns false.
bool ConditionBar::checkOperator() {
    if (fieldKind(m_field->currentIndex()) == ColumnKind::Text ||
        m_operator->currentText().trimmed() != QStringLiteral("包含"))
        return true;
    PromptSeam::current().show(Prompt{PromptKind::Warning, QStringLiteral("数据合法性检查"),
                                      QStringLiteral("数值和日期不能用包含"), this});
    m_operator->setCurrentIndex(kFirstOrderOperator);
    return false;
}

bool ConditionBar::replacesConditions() const {
    return m_single->isChecked();
}

void ConditionBar::clearConditions() {
    m_list->clear();
    m_conditions.clear();
}

// The value is trimmed, upper-cased and written back, so the edit shows what gets stored; " abc "
// becomes "ABC".
QString ConditionBar::takeValue() {
    const QString value = m_value->text().trimmed().toUpper();
    m_value->setText(value);
    return value;
}

// Needs a current field. For LIKE, the shown value gets % on both sides unless it already starts
// with % or the column is a date, while the stored condition keeps the raw value; ABC is shown as
// %ABC%.
void ConditionBar::appendCondition(const QString& value) {
    const int f = m_field->currentIndex();
    const GridColumnInfo& col = m_columns[f];
    const QString op = m_operator->currentData().toString();
    QString shown = value;
    if (op == QLatin1String("LIKE") && !shown.startsWith(QLatin1Char('%')) &&
        col.kind != ColumnKind::DateTime)
        shown = QLatin1Char('%') + shown + QLatin1Char('%');
    // The first condition has no connective, neither stored nor shown.
    const bool first = m_conditions.isEmpty();
    m_conditions << Shown{
        ResultCondition{first ? QString() : m_connective->currentData().toString(), col.field, op,
                        value, col.kind},
        first ? QString() : m_connective->currentText(), col.caption, m_operator->currentText(),
        shown};
    m_list->addItem(listText(int(m_conditions.size()) - 1));
}

// Removes the selected row, or row 0 when none is selected, from both the list and m_conditions.
// With nothing listed, it turns remove off and returns false.
bool ConditionBar::removeSelected() {
    if (m_conditions.isEmpty()) {
        m_remove->setEnabled(false);
        return false;
    }
    const int row = qMax(0, m_list->currentRow());
    delete m_list->takeItem(row);
    m_conditions.removeAt(row);
    // the new first one joins nothing: its connective is no longer listed
    if (!m_conditions.isEmpty())
        m_list->item(0)->setText(listText(0));
    return true;
}

QList<ResultCondition> ConditionBar::conditions() const {
    QList<ResultCondition> out;
    for (const Shown& s : m_conditions)
        out << s.condition;
    return out;
}

// After an Enter in the value edit, the restored text is selected, so the next typing replaces it.
void ConditionBar::restoreValue(const QString& value) {
    m_value->setText(value);
    if (m_lastKeyEnter)
        m_value->selectAll();
}

// Joins the captions with no separator; row 0 leaves out its connective caption.
QString ConditionBar::listText(int index) const {
    const Shown& s = m_conditions[index];
    return (index == 0 ? QString() : s.connectiveCaption) + s.caption + s.opCaption + s.value;
}

QStringList ConditionBar::conditionTexts() const {
    QStringList l;
    for (int i = 0; i < m_list->count(); ++i)
        l << m_list->item(i)->text();
    return l;
}

// Text values go in single quotes and all others bare, and each uses the shown value. For example,
// two conditions give "NAME  LIKE  '%A%'" and "  AND  AGE  >=  3".
QStringList ConditionBar::filterTexts() const {
    // As the filter reads: "  AND  field  op  value", the first without its connective (one
    // that became first keeps the blank its connective left)
    const QString gap = QStringLiteral("  ");
    QStringList l;
    for (int i = 0; i < m_conditions.size(); ++i) {
        const Shown& s = m_conditions[i];
        const ResultCondition& c = s.condition;
        const QString value =
            c.kind == ColumnKind::Text ? QLatin1Char('\'') + s.value + QLatin1Char('\'') : s.value;
        const QString body = c.field + gap + c.op + gap + value;
        if (i > 0)
            l << gap + c.connective + gap + body;
        else
            l << (c.connective.isEmpty() ? body : QLatin1Char(' ') + body);
    }
    return l;
}

// Joins the pieces, drops leading blanks and upper-cases the result, so the example above becomes
// "NAME  LIKE  '%A%'  AND  AGE  >=  3".
QString ConditionBar::filterText() const {
    QString joined = filterTexts().join(QString());
    while (!joined.isEmpty() && joined.at(0).isSpace())
        joined.remove(0, 1);
    return joined.toUpper();
}

void ConditionBar::setRemoveEnabled(bool on) {
    m_remove->setEnabled(on);
}

void ConditionBar::setAddEnabled(bool on) {
    m_add->setEnabled(on);
}

void ConditionBar::focusValue() {
    m_value->setFocus();
}

// Enter moves from connective to field to operator to value, and in the value it emits
// addRequested. Up or Down in the value emits gridWanted. Delete in the list emits
// removeRequested, then focuses the list, or the value when the list is empty. Each of these keys
// is consumed.
bool ConditionBar::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
        // Records whether the latest key pressed in the value edit was Enter; restoreValue reads
        // it.
        if (watched == m_value)
            m_lastKeyEnter = enter;
        // Enter walks the controls of a condition, and adds it from the value
        if (enter && watched == m_connective)
            return m_field->setFocus(), true;
        if (enter && watched == m_field)
            return m_operator->setFocus(), true;
        if (enter && watched == m_operator)
            return m_value->setFocus(), true;
        if (enter && watched == m_value)
            return emit addRequested(), true;
        if (watched == m_value && (ke->key() == Qt::Key_Up || ke->key() == Qt::Key_Down))
            return emit gridWanted(), true;
        if (watched == m_list && ke->key() == Qt::Key_Delete) {
            emit removeRequested();
            if (m_list->count() > 0)
                m_list->setFocus();
            else
                m_value->setFocus();
            return true;
        }
    } else if (e->type() == QEvent::KeyRelease) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // On release of Backspace or Delete in the value edit, valueErased is emitted; the press
        // had already reached the edit, and the release is not consumed.
        if (watched == m_value && (ke->key() == Qt::Key_Backspace || ke->key() == Qt::Key_Delete))
            emit valueErased();
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace freight
