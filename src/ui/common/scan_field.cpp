/*
 * Builds the scanner field and tags it with a dynamic property that isScanField looks for;
 * takeScan returns the trimmed code and selects the text, so the next scan overwrites it.
 */
#include "ui/common/scan_field.h"

#include <QLineEdit>

namespace freight {

namespace {
const char* const kScanField = "scanField";
}

QLineEdit* makeScanField(QWidget* parent, const QString& placeholder) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QStringLiteral("edt_scan"));
    e->setPlaceholderText(placeholder);
    e->setProperty(kScanField, true);
    return e;
}

bool isScanField(const QWidget* w) {
    return w && w->property(kScanField).toBool();
}

QString takeScan(QLineEdit* field) {
    const QString code = field->text().trimmed();
    field->selectAll();
    return code;
}

} // namespace freight
