#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace freight {

// A field a barcode scanner types into: the code, then Enter. Enter there is the field's own
// (a form's Enter-moves-on leaves it alone), and each read selects the text so that the next
// scan replaces it.
QLineEdit* makeScanField(QWidget* parent,
                         const QString& placeholder = QStringLiteral("扫描条码或输入单号"));
bool isScanField(const QWidget* w);
// The code just read, trimmed (empty: nothing was read); the field is ready for the next.
QString takeScan(QLineEdit* field);

} // namespace freight
