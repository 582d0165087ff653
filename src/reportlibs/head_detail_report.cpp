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
#include "print/number_text.h"
#include "reportlibs/report_abi.h"

using namespace freight;

namespace {

QString str(const char16_t* s) {
    return s ? QString::fromUtf16(s) : QString();
}

// Table and field names are put into the SQL text rather than bound, so each must be a plain
// identifier: "O_Trans_order" passes, while "a b" or "1x" fails.
bool isIdentifier(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

// Known tables are matched case-insensitively; any other table is titled by its own name as passed
// in.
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

// Date-time columns read to the minute; a value the dialect cannot turn into a valid date prints
// as its plain text.
QString valueText(const QString& field, const QVariant& v) {
    if (v.isNull())
        return {};
    if (columnKind(field, v.metaType()) == ColumnKind::DateTime) {
        const QDateTime dt = Dialect::dateFrom(v);
        return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : v.toString();
    }
    // money with two decimals, a volume with the three it may have
    if (v.typeId() == QMetaType::Double)
        return numberText(v, field);
    return v.toString();
}

} // namespace

FREIGHT_REPORT_EXPORT bool HeadDetailRp(const char16_t* headTable, const char16_t* detailTable,
                                        const char16_t* keyField, const char16_t* keyValue,
                                        const char16_t* connectionName, QWidget* parent,
                                        const char16_t* pdfPath, const char16_t* printedBy) {
    const QString head = str(headTable), detail = str(detailTable), key = str(keyField),
                  value = str(keyValue);
    // One bad name ends the print before any connection is looked up.
    if (!isIdentifier(head) || !isIdentifier(detail) || !isIdentifier(key))
        return false;
    // The second argument asks Qt to open the named connection if it is closed; if it still is not
    // open, nothing prints.
    QSqlDatabase db = QSqlDatabase::database(str(connectionName), true);
    if (!db.isOpen())
        return false;

    // an empty key (a list with no rows) matches nothing: an empty document, on every engine
    const QVariant bound = value.trimmed().isEmpty() ? QVariant() : QVariant(value);

    print::HeadDetailDocument doc;
    doc.title = titleOf(head);
    QSqlQuery h(db);
    // Only the first matching head row is used; with none, the head stays empty and the detail
    // lines still print.
    h.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(head, key));
    h.addBindValue(bound);
    if (!h.exec())
        return false;
    if (h.next()) {
        const QSqlRecord r = h.record();
        for (int i = 0; i < r.count(); ++i)
            doc.head << qMakePair(fieldCaption(head, r.fieldName(i)),
                                  valueText(r.fieldName(i), r.value(i)));
    }
    // a note's money to collect for its shipper is kept beside it, in whole fen
    if (head.compare(QLatin1String("O_Trans_order"), Qt::CaseInsensitive) == 0 && !bound.isNull()) {
        QSqlQuery c(db);
        c.prepare(QStringLiteral("SELECT amount_fen, fee_fen FROM note_cod WHERE Otrans_id = ?"));
        c.addBindValue(bound);
        // Splits whole fen into yuan and a two-digit remainder: 12345 reads "123.45 元", 7 reads
        // "0.07 元".
        const auto yuan = [](qint64 fen) {
            return QStringLiteral("%1.%2 元")
                .arg(fen / 100)
                .arg(fen % 100, 2, 10, QLatin1Char('0'));
        };
        if (c.exec() && c.next())
            doc.head << qMakePair(QStringLiteral("代收货款"), yuan(c.value(0).toLongLong()))
                     << qMakePair(QStringLiteral("手续费"), yuan(c.value(1).toLongLong()));
    }

    QSqlQuery d(db);
    // For bill tickets the filter column is always Move_ID, whatever keyField names, and the
    // job-ticket columns come from the join.
    if (detail.compare(QLatin1String("Move_ticket"), Qt::CaseInsensitive) == 0) {
        // a bill's lines name job tickets: print what each ticket carries
        d.prepare(
            QStringLiteral("SELECT m.Move_ticket_ID, m.ticket_id, t.Otrans_id, t.Send_name, "
                           "t.Rece_name, t.Rece_tel, "
                           "t.Rece_unit, t.Total_amount, t.freight, t.Volume FROM Move_ticket m "
                           "LEFT JOIN P_Task_ticket t ON t.ticket_id = m.ticket_id WHERE m.Move_ID "
                           "= ? ORDER BY m.Move_ticket_ID"));
    } else {
        d.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(detail, key));
    }
    d.addBindValue(bound);
    if (!d.exec())
        return false;
    // The columns come from the query's record, so the headers exist even when no line matches.
    const QSqlRecord dr = d.record();
    QList<int> columns;
    for (int i = 0; i < dr.count(); ++i) {
        // The key column is matched case-insensitively and left out of both the headers and the
        // rows.
        if (dr.fieldName(i).compare(key, Qt::CaseInsensitive) == 0)
            continue; // every line has the document's own key
        columns << i;
        doc.detailHeaders << fieldCaption(detail, dr.fieldName(i));
    }
    // the pieces, weight, volume and insured value of the lines, summed exactly (in ten
    // thousandths: volumes have three decimals) under their columns
    static const QStringList summed = {QStringLiteral("total_amount"), QStringLiteral("freight"),
                                       QStringLiteral("volume"),       QStringLiteral("t_amount"),
                                       QStringLiteral("t_weight"),     QStringLiteral("bjje")};
    // Each sum is an integer count of ten-thousandths: a volume of 1.234 adds 12340, so adding
    // many lines does not collect double rounding error.
    QList<qint64> sums(columns.size(), 0);
    bool anySum = false;
    while (d.next()) {
        QStringList row;
        for (int k = 0; k < columns.size(); ++k) {
            const int i = columns[k];
            row << valueText(dr.fieldName(i), d.value(i));
            // Summed fields are matched by lowercased name; a null or non-numeric value converts
            // to 0 and adds nothing.
            if (summed.contains(dr.fieldName(i).toLower()))
                sums[k] += qRound64(d.value(i).toDouble() * 10000);
        }
        doc.detailRows << row;
    }
    for (int k = 0; k < columns.size(); ++k) {
        const QString field = dr.fieldName(columns[k]);
        if (summed.contains(field.toLower())) {
            // The integer is scaled back, for example 12340 becomes 1.234, and then formatted by
            // numberText under the column's own field name.
            doc.detailTotals << numberText(QVariant(double(sums[k]) / 10000.0), field);
            anySum = true;
        } else {
            // An unsummed first column carries the label; other unsummed columns stay blank so
            // each sum sits under its column. A summed first column gets no label.
            doc.detailTotals << (k == 0 ? QStringLiteral("合计") : QString());
        }
    }
    // The totals row is dropped when no column is summed or no line was read.
    if (!anySum || doc.detailRows.isEmpty())
        doc.detailTotals.clear();
    doc.footer = QStringLiteral("共 %1 行　　%2")
                     .arg(doc.detailRows.size())
                     .arg(print::printedStamp(str(printedBy)));
    // The document is rendered to HTML and printed, or written to pdfPath when one is given, under
    // the head table's title.
    return print::printHtml(print::headDetailHtml(doc), doc.title, parent, str(pdfPath), 15.0);
}
