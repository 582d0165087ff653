/*
 * Builds captioned form layouts on a panel: captionFor makes each caption label and ties it to its
 * control, and the two layout functions set these pairs in a grid or in a vertical stack.
 */
#include "ui/common/field_layout.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace freight {

QLabel* captionFor(const QString& caption, QWidget* control, QWidget* parent) {
    auto* l = new QLabel(caption, parent);
    l->setBuddy(control);
    control->setAccessibleName(caption);
    return l;
}

QGridLayout* layoutCaptioned(QWidget* panel, const CaptionedFields& fields, int perRow) {
    auto* g = new QGridLayout(panel);
    for (int i = 0; i < fields.size(); ++i) {
        // Each pair takes two grid columns, caption then control: with perRow 2, field 3 lands on
        // row 1, caption in column 2 and control in column 3.
        const int row = i / perRow, col = (i % perRow) * 2;
        g->addWidget(captionFor(fields[i].first, fields[i].second, panel), row, col,
                     Qt::AlignRight);
        g->addWidget(fields[i].second, row, col + 1);
    }
    // Only the odd columns, which hold controls, stretch, so captions keep their natural width.
    for (int c = 0; c < perRow; ++c)
        g->setColumnStretch(c * 2 + 1, 1);
    return g;
}

QVBoxLayout* stackCaptioned(QWidget* panel, const CaptionedFields& fields) {
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(4, 4, 4, 4);
    for (const auto& [caption, control] : fields) {
        l->addWidget(captionFor(caption, control, panel));
        l->addWidget(control);
    }
    return l;
}

} // namespace freight
