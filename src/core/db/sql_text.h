#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

namespace freight {

// Small operations on SQL text and on delimited lists, used by the record forms and the
// query dialog to find their way around a query.

// The table named after FROM ("client" for "select * from client\n").
QString GetTableFromSQL(const QString& sql);
// The FROM part, upper case, up to WHERE.
QString GetFromClause(const QString& sql);
// The WHERE condition, upper case, up to ORDER; empty when there is none.
QString GetWhereClause(const QString& sql);
// The table or alias written before ".column", upper case.
QString GetColumnQualifier(const QString& sql, const QString& column);
// Piece n (from 0) of a delimited list; empty when there are fewer pieces.
QString GetListItem(const QString& delimiter, const QString& list, int n);
// The caption and the aggregate of a column: no description table is kept, so the caption
// is the column name trimmed in upper case and there is no aggregate.
QString LookupFieldCaption(const QString& column, const QString& table = {});
QString LookupFieldAggregate(const QString& column, const QString& table = {});

// The bound value of "column LIKE ? ESCAPE '\\'" that matches the text anywhere: the
// text's own % and _ are matched as themselves.
// A typed 包含 value as a LIKE pattern (with ESCAPE '\\'): its % and _ are wildcards, a
// backslash is itself; wrapped in % unless it starts with one.
QString likePattern(const QString& typed);
// "?, ?, ?" for n values bound into an IN (…), and the ids as those values.
QString placeholders(qsizetype n);
QVariantList idValues(const QList<qint64>& ids);
QString likeContaining(const QString& text);

} // namespace freight
