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

} // namespace freight
