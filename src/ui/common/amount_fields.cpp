/*
 * Amount checks for note and bill fields: one re-checks a list of fields and stops at the first
 * bad one, the other fills in zeros and sets the unpaid freight.
 */
#include "ui/common/amount_fields.h"

#include <QLineEdit>

#include "core/text/number_check.h"
#include "core/workflow/consignment.h"
#include "ui/common/prompts.h"

namespace freight {

bool amountsStand(QWidget* owner, std::initializer_list<AmountField> fields) {
    for (const AmountField& f : fields) {
        const QString problem = amountProblem(f.edit->text(), f.total, f.decimals);
        if (!problem.isEmpty()) {
            informAndFocus(owner, problem, f.edit);
            return false;
        }
    }
    return true;
}

bool prepaidFieldLeft(QWidget* owner, QLineEdit* total, QLineEdit* prepaid, QLineEdit* unpaid) {
    // Zeros go in before the checks, so an emptied field counts as 0 and not as a failure.
    if (unpaid->text().isEmpty())
        unpaid->setText(QStringLiteral("0"));
    if (prepaid->text().isEmpty())
        prepaid->setText(QStringLiteral("0"));
    if (!CheckNumberText(prepaid->text(), 8, 2))
        return false;
    const consignment::Prepaid p = consignment::prepaidRule(total->text(), prepaid->text());
    if (!p.ok) {
        ShowPrompt(owner, p.message, QStringLiteral("I"));
        return false;
    }
    // The unpaid field is rewritten only when the rule returns a value.
    if (p.unpaid)
        unpaid->setText(*p.unpaid);
    return true;
}

} // namespace freight
