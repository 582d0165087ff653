#pragma once

#include <QList>
#include <QSqlRecord>
#include <QString>

namespace freight {

// A report template of the print manager: a title, the page, and the columns to print.
// Stored as a small JSON text (see docs/report-templates.md):
//   {"format": "freightdesk-report", "version": 1, "title": "…",
//    "page": {"orientation": "portrait" | "landscape", "margin_mm": 15},
//    "columns": [{"field": "client_id", "caption": "客户编号", "width": 10}, …]}
// Column widths are relative weights; columns print in the order listed.
struct ReportTemplate {
    struct Column {
        QString field;
        QString caption;
        int width = 10;
    };
    QString title;
    bool landscape = false;
    int marginMm = 15;
    QList<Column> columns;

    // Reads a template; false with the reason when the file is missing or not a template.
    bool load(const QString& path, QString* error = nullptr);
    bool save(const QString& path, QString* error = nullptr) const;
    // Every column of a table's rows, captioned with the fields' Chinese names.
    static ReportTemplate defaultFor(const QString& table, const QSqlRecord& fields);
};

} // namespace freight
