#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include "core/db/result_query.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace freight {

class Database;
class TQVRDBComboBox;

// One column of a lookup result as the query dialog sees it.
struct GridColumnInfo {
    QString field;
    QString caption;
    bool visible = true;
    ColumnKind kind = ColumnKind::Other;
};

// The query dialog's conditions: the controls a condition is typed with (connective, field,
// operator, value, a value picked from the column's own or from a calendar) and the list of
// conditions in force, kept once, in the order typed.
class ConditionBar : public QWidget {
    Q_OBJECT
public:
    ConditionBar(Database& db, const ResultQuery& query, QWidget* parent);

    // The fields a condition may name; the list emptied, the value cleared.
    void setFields(const QList<GridColumnInfo>& columns);

    // Refuses 包含 on a number or a date (and says so); true when the current entry may be added.
    bool checkOperator();
    bool replacesConditions() const; // 单项: a new condition replaces those in force
    void clearConditions();
    // The typed value, trimmed and in upper case, as the value box then shows it.
    QString takeValue();
    // Adds the condition in the controls with the value taken.
    void appendCondition(const QString& value);
    // Removes the condition selected in the list (the first when none is); false when none.
    bool removeSelected();
    int conditionCount() const { return int(m_conditions.size()); }
    QList<ResultCondition> conditions() const;
    // After the conditions were applied: the value as it was typed, ready for the next.
    void restoreValue(const QString& value);

    // The conditions as listed, and as the filter texts they read as.
    QStringList conditionTexts() const;
    QStringList filterTexts() const;
    // All filter texts joined, left-trimmed, in upper case: the filter as it reads.
    QString filterText() const;

    int currentField() const;
    QString valueText() const;
    ColumnKind fieldKind(int index) const;
    QCheckBox* totalsBox() const { return m_sum; }
    void setRemoveEnabled(bool on);
    void setAddEnabled(bool on);
    void focusValue();

signals:
    void addRequested();    // 确认并继续, or Enter in the value
    void removeRequested(); // 删除本条件, or Delete in the list
    void gridWanted();      // an arrow key in the value moves to the rows
    void valueErased();     // a character erased from the value: look for the row again

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // A condition as typed: what it is, and the captions it was typed with.
    struct Shown {
        ResultCondition condition;
        QString connectiveCaption, caption, opCaption;
        QString value; // as listed: 包含's wrapped in %
    };
    QString listText(int index) const;
    void fieldOrOperatorChanged();

    Database& m_db;
    const ResultQuery& m_query;
    QList<GridColumnInfo> m_columns;
    QList<Shown> m_conditions;
    bool m_lastKeyEnter = false;

    QComboBox* m_connective = nullptr;
    QComboBox* m_field = nullptr;
    QComboBox* m_operator = nullptr;
    QLineEdit* m_value = nullptr;
    TQVRDBComboBox* m_values = nullptr;
    QDateEdit* m_date = nullptr;
    QCheckBox* m_pick = nullptr;
    QCheckBox* m_sum = nullptr;
    QRadioButton* m_single = nullptr;
    QRadioButton* m_combined = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QListWidget* m_list = nullptr;
};

} // namespace freight
