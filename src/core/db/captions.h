#pragma once

#include <QMetaType>
#include <QString>

namespace freight {

// What kind of values a result column holds, as the query dialog sees it.
enum class ColumnKind { Text, Integer, Float, DateTime, Other };

// The kind of a column: from the schema when a table has a field of that name (dates are
// stored as text by the embedded engine), otherwise from the type the driver reports.
ColumnKind columnKind(const QString& field, QMetaType driverType);

// The Chinese caption of a known field ("Send_name" -> "发货人"), or the field name itself.
QString fieldCaption(const QString& table, const QString& field);

// What a table holds, as the windows call it ("O_Trans_order" -> "托运单"), or the name itself.
QString tableCaption(const QString& table);

// The change log's "field: old → new" lines with each field under its caption: with the
// stored name beside it ("收货人电话（Rece_tel）: …") or instead of it ("收货人电话: …"),
// joined by separator.
QString captionedChanges(const QString& table, const QString& changes, bool withFieldName,
                         const QString& separator = QStringLiteral("\n"));

} // namespace freight
