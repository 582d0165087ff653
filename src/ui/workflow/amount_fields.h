#pragma once

class QLineEdit;
class QWidget;

namespace freight {

// Leaving 预收运费 in the note and bill headers: empty amounts become 0, the prepaid text
// must be a number, and 未付运费 becomes total minus prepaid ("预付款大于计金额" when the
// prepaid amount is larger). False keeps the focus in the field.
bool prepaidFieldLeft(QWidget* owner, QLineEdit* total, QLineEdit* prepaid, QLineEdit* unpaid);

} // namespace freight
