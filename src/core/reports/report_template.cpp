/*
 * Reads and writes the print manager's report templates as JSON text, and builds a default
 * template from a table's fields. load checks the file's size and format marker, takes each value
 * with a default, and clamps the margin and the column widths into fixed ranges. It changes the
 * template only once the whole file has been read. save writes the same keys back through a file
 * that replaces the old one only on commit, and defaultFor gives every field a column.
 */
#include "core/reports/report_template.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "core/db/captions.h"

namespace freight {

bool ReportTemplate::load(const QString& path, QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("模板文件不存在"));
    // Files over 1 MiB are refused before anything is read into memory.
    if (f.size() > 1024 * 1024)
        return fail(QStringLiteral("模板文件太大"));
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    const QJsonObject o = doc.object();
    // A parse error or a format value other than the marker refuses the file, and the template is
    // left as it was.
    if (pe.error != QJsonParseError::NoError ||
        o.value(QStringLiteral("format")).toString() != QLatin1String("freightdesk-report"))
        return fail(QStringLiteral("不是报表模板文件"));
    ReportTemplate t;
    t.title = o.value(QStringLiteral("title")).toString();
    const QJsonObject page = o.value(QStringLiteral("page")).toObject();
    t.landscape =
        page.value(QStringLiteral("orientation")).toString() == QLatin1String("landscape");
    // A missing margin defaults to 15 mm, and any value is held within 0 to 60, so 80 becomes 60.
    t.marginMm = qBound(0, page.value(QStringLiteral("margin_mm")).toInt(15), 60);
    for (const QJsonValue& v : o.value(QStringLiteral("columns")).toArray()) {
        const QJsonObject c = v.toObject();
        const QString field = c.value(QStringLiteral("field")).toString();
        if (field.isEmpty())
            continue;
        // Entries without a field are skipped. The caption defaults to the field name, and the
        // width defaults to 10 and is held within 1 to 100.
        t.columns << Column{field, c.value(QStringLiteral("caption")).toString(field),
                            qBound(1, c.value(QStringLiteral("width")).toInt(10), 100)};
    }
    *this = t;
    return true;
}

bool ReportTemplate::save(const QString& path, QString* error) const {
    QJsonArray cols;
    for (const Column& c : columns)
        cols.append(QJsonObject{{QStringLiteral("field"), c.field},
                                {QStringLiteral("caption"), c.caption},
                                {QStringLiteral("width"), c.width}});
    const QJsonObject o{
        {QStringLiteral("format"), QStringLiteral("freightdesk-report")},
        {QStringLiteral("version"), 1},
        {QStringLiteral("title"), title},
        {QStringLiteral("page"),
         QJsonObject{{QStringLiteral("orientation"),
                      landscape ? QStringLiteral("landscape") : QStringLiteral("portrait")},
                     {QStringLiteral("margin_mm"), marginMm}}},
        {QStringLiteral("columns"), cols}};
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write keeps the previous template file whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(o).toJson()) < 0 || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

ReportTemplate ReportTemplate::defaultFor(const QString& table, const QSqlRecord& fields) {
    ReportTemplate t;
    t.title = table;
    // More than seven fields print landscape. Every column gets the same weight of 10, in the
    // record's field order.
    t.landscape = fields.count() > 7;
    for (int i = 0; i < fields.count(); ++i)
        t.columns << Column{fields.fieldName(i), fieldCaption(table, fields.fieldName(i)), 10};
    return t;
}

} // namespace freight
