#pragma once

#include <initializer_list>

class QLineEdit;
class QWidget;

namespace freight {

// A typed amount and its digits (total, after the point); 0 and 0 for a telephone number.
struct AmountField {
    QLineEdit* edit;
    int total = 8;
    int decimals = 2;
};

// 确定 runs the rules of leaving each amount field once more: toolbar buttons take no focus,
// so a field may never have been left. The first failing field gets the message and the
// focus; false means nothing is to be stored.
bool amountsStand(QWidget* owner, std::initializer_list<AmountField> fields);

// Leaving 预收运费 in the note and bill headers: empty amounts become 0, the prepaid text
// must be a number, and 未付运费 becomes total minus prepaid ("预付款大于计金额" when the
// prepaid amount is larger). False keeps the focus in the field.
bool prepaidFieldLeft(QWidget* owner, QLineEdit* total, QLineEdit* prepaid, QLineEdit* unpaid);

} // namespace freight
