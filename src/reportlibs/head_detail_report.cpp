// The head/detail report library: one document (a consignment note, a transport bill, a
// job ticket) with its detail lines.
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>

#include "core/db/captions.h"
#include "core/db/dialect.h"
#include "print/document_printer.h"
#include "reportlibs/report_abi.h"

using namespace freight;

namespace {

QString str(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }

bool isIdentifier(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

QString titleOf(const QString& table) {
    const QString t = table.toLower();
    if (t == QLatin1String("o_trans_order"))
        return QStringLiteral("托运单");
    if (t == QLatin1String("move_order"))
        return QStringLiteral("运输单");
    if (t == QLatin1String("p_task_ticket"))
        return QStringLiteral("作业票");
    return table;
}

QString valueText(const QString& field, const QVariant& v) {
    if (v.isNull())
        return {};
    if (columnKind(field, v.metaType()) == ColumnKind::DateTime) {
        const QDateTime dt = Dialect::dateFrom(v);
        return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : v.toString();
    }
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'f', 2);
    return v.toString();
}

} // namespace

FREIGHT_REPORT_EXPORT bool HeadDetailRp(const char16_t* headTable, const char16_t* detailTable,
                                        const char16_t* keyField, const char16_t* keyValue,
                                        const char16_t* connectionName, QWidget* parent, const char16_t* pdfPath) {
    const QString head = str(headTable), detail = str(detailTable), key = str(keyField), value = str(keyValue);
    if (!isIdentifier(head) || !isIdentifier(detail) || !isIdentifier(key))
        return false;
    QSqlDatabase db = QSqlDatabase::database(str(connectionName), true);
    if (!db.isOpen())
        return false;

    // an empty key (a list with no rows) matches nothing: an empty document, on every engine
    const QVariant bound = value.trimmed().isEmpty() ? QVariant() : QVariant(value);

    print::HeadDetailDocument doc;
    doc.title = titleOf(head);
    QSqlQuery h(db);
    h.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(head, key));
    h.addBindValue(bound);
    if (!h.exec())
        return false;
    if (h.next()) {
        const QSqlRecord r = h.record();
        for (int i = 0; i < r.count(); ++i)
            doc.head << qMakePair(fieldCaption(head, r.fieldName(i)), valueText(r.fieldName(i), r.value(i)));
    }

    QSqlQuery d(db);
    if (detail.compare(QLatin1String("Move_ticket"), Qt::CaseInsensitive) == 0) {
        // a bill's lines name job tickets: print what each ticket carries
        d.prepare(QStringLiteral(
            "SELECT m.Move_ticket_ID, m.ticket_id, t.Otrans_id, t.Send_name, t.Rece_name, t.Rece_tel, "
            "t.Rece_unit, t.Total_amount, t.freight, t.Volume FROM Move_ticket m "
            "LEFT JOIN P_Task_ticket t ON t.ticket_id = m.ticket_id WHERE m.Move_ID = ? ORDER BY m.Move_ticket_ID"));
    } else {
        d.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(detail, key));
    }
    d.addBindValue(bound);
    if (!d.exec())
        return false;
    const QSqlRecord dr = d.record();
    QList<int> columns;
    for (int i = 0; i < dr.count(); ++i) {
        if (dr.fieldName(i).compare(key, Qt::CaseInsensitive) == 0)
            continue; // every line has the document's own key
        columns << i;
        doc.detailHeaders << fieldCaption(detail, dr.fieldName(i));
    }
    while (d.next()) {
        QStringList row;
        for (int i : columns)
            row << valueText(dr.fieldName(i), d.value(i));
        doc.detailRows << row;
    }
    doc.footer = QStringLiteral("共 %1 行").arg(doc.detailRows.size());
    return print::printHtml(print::headDetailHtml(doc), doc.title, parent, str(pdfPath), 15.0);
}
