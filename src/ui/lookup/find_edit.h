#pragma once

#include <QLineEdit>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "ui/lookup/query_dialog.h"

namespace freight {

class Database;
class UiSession;

// An edit that runs a lookup: the query's rows are offered in the query dialog when there
// is more than one, and the chosen row comes back in Recordset and in the sibling controls
// named "Edt_", "Cal_" or "Cbo_" + field.
class TQVRFINDEDIT : public QLineEdit {
    Q_OBJECT
public:
    explicit TQVRFINDEDIT(QWidget* parent = nullptr);

    bool AutoFetch = false;
    QString Caption;
    QString FieldsDisplayName;
    QStringList FieldsDisplayNames;
    QString SubFieldsDisplayName;
    Database* Connection = nullptr;
    // The one at work: the lookup prints their name and keeps its sort with them.
    UiSession* Session = nullptr;
    QStringList SQL;
    QStringList ReturnSQL;
    QStringList ReturnSubSQL;
    QStringList SubSQL;
    QVariant DefaultValues;
    QString PRIMARY_KEY;
    // The column that tells the lookup's rows apart; with it a big result is read in pages.
    QString RowKey;
    QString ReturnPRIMARY_KEY_value;
    RowFilter Filter;
    bool Filtered = false;
    // The field code; with four or more digits the typed text filters the lookup.
    int Tag = 0;

    // [row][column], rows 0..Recordcount and columns 0..Fieldcount (the last of each empty).
    QList<QVariantList> Recordset() const { return m_recordset; }
    QVariant value(int row, int column) const;
    int Recordcount() const { return m_recordcount; }
    int Fieldcount() const { return m_fieldcount; }

    void ShowLookup();
    // The error of the last lookup that could not run its query.
    QString lastError() const { return m_lastError; }

    // Runs instead of showing the dialog modally; lets tests play the user's part.
    using DialogDriver = std::function<void(Tfrm_find&)>;
    static void setDialogDriver(DialogDriver driver);

    // The parts of the last lookup query, as split from its lines.
    const FindSql& findSql() const { return m_findSql; }
    static FindSql splitSql(const QStringList& lines);

private:
    void buildResult(Tfrm_find& dialog);
    void distribute(const QSqlRecord& fields, const QVariantList& row);

    QList<QVariantList> m_recordset;
    int m_recordcount = 0;
    int m_fieldcount = 0;
    FindSql m_findSql;
    QString m_lastError;
};

} // namespace freight
