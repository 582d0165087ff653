/*
 * Keeps the operator's name in a function-local static that the getter and setter share.
 */
#include "ui/common/session.h"

namespace freight {

namespace {
QString& operatorName() {
    static QString name;
    return name;
}
} // namespace

QString currentOperator() {
    return operatorName();
}
void setCurrentOperator(const QString& name) {
    operatorName() = name;
}

} // namespace freight
