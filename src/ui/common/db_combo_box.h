#pragma once

#include <QComboBox>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace freight {

class Database;

// A combo box whose entries come from a query: each entry shows the text of one column
// (DisplayDataField) and carries the text of another (ResultDataField) as its value.
class TQVRDBComboBox : public QComboBox {
    Q_OBJECT
public:
    // Lets the owner compute an entry's text from the display column's value; the text
    // variable still holds the previous entry's text when the handler is called.
    using DisplayHandler = std::function<void(const QVariant& fieldValue, QString& newDisplayText)>;

    explicit TQVRDBComboBox(QWidget* parent = nullptr);

    bool AutoFetch = false;
    QString DisplayDataField;
    QString ResultDataField;
    Database* Connection = nullptr;
    QVariant DefaultValue;
    bool HaveBlankItem = false;
    DisplayHandler BeforeDisplayItem;
    // Once filled from the database, the list is read again after every save of the program
    // (at once while shown, else when next shown) and whenever it drops down (another program
    // may have written), keeping the entry chosen and the entries the owner added after the
    // query's (such as 全部). Off for lists built for one look, such as a query's values.
    bool FollowSaves = true;

    QStringList SQL() const { return m_sql; }
    void setSQL(const QStringList& lines) { m_sql = lines; } // does not run the query
    void setSQL(const QString& text) { m_sql = QStringList{text}; }
    // Values bound to the query's placeholders.
    void setBindValues(const QVariantList& values) { m_binds = values; }

    // Runs the query and rebuilds the list; a query without rows keeps the old list.
    // False on a database error, with the reason in lastError().
    bool FetchItems();
    // FetchItems, then selects the earlier index if still in range, else the entry whose
    // value equals DefaultValue (the last such), else the last entry.
    bool RefreshItems();
    void Clear();

    QVariant Value() const;
    // Selects the last entry whose value equals v; leaves the selection when none does.
    void setValue(const QVariant& v);

    QString lastError() const { return m_lastError; }

    // Values compare as variants: empty equals only empty, a number equals its text.
    static bool sameValue(const QVariant& a, const QVariant& b);

    void showPopup() override;

protected:
    bool event(QEvent* e) override;

private:
    // fresh: read from the server even when this session holds the rows already
    bool fetch(bool quiet, bool fresh = false);
    void follow(); // after a save: now while shown, else when shown
    void reread(bool fresh = false); // the query again, the choice and the owner's entries kept

    QStringList m_sql;
    // The table a plain query lists, in lower case; empty when it is not that plain.
    QString sourceTable() const;
    QVariantList m_binds;
    QString m_lastError;
    bool m_loaded = false;
    bool m_following = false; // connected to the connection's saves
    bool m_stale = false;     // a save came while hidden
    int m_fetched = -1;       // entries the last fill made (blank one included); -1: never filled
    bool m_rereading = false;
    bool m_rebuilt = false; // the last fill replaced the entries
};

} // namespace freight
