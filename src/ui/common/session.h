#pragma once

#include <QString>

namespace freight {

// Who is logged in: the name documents print as their operator.
QString currentOperator();
void setCurrentOperator(const QString& name);

} // namespace freight
