#pragma once

#include <QSqlQueryModel>
#include <QStringList>
#include <functional>

namespace freight {

class Database;

// A query's rows whose chosen columns can be edited in place. Each edit is handed to a
// writer, which stores it with bound values; the rows are then read again. A refused edit
// is reported through writeFailed.
class EditableQueryModel : public QSqlQueryModel {
    Q_OBJECT
public:
    using Writer = std::function<bool(const QSqlRecord& row, const QString& field,
                                      const QVariant& value, QString* error)>;

    EditableQueryModel(Database& db, QStringList editable, Writer writer,
                       QObject* parent = nullptr);

    void open(const QString& sql, const QVariantList& binds);
    void requery();
    // The row whose field holds the value, reading on as far as it; -1 when there is none.
    int rowOf(const QString& field, const QVariant& value);
    QString lastError() const { return m_error; }

    Qt::ItemFlags flags(const QModelIndex& i) const override;
    bool setData(const QModelIndex& i, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // An edit was refused; the window that shows the grid tells the user why.
    void writeFailed(const QString& reason);
    // An edit was stored and the rows read again; the view's current row went with them.
    void written(int row, int column);

private:
    Database& m_db;
    QStringList m_editable;
    Writer m_writer;
    QString m_sql, m_error;
    QVariantList m_binds;
};

} // namespace freight
