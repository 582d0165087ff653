/*
 * Helpers that put a named button, or a caption and its control, into a horizontal bar, and that
 * show a warning prompt, so the receiving station's lists and dialogs build these the same way.
 */
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/common/prompts.h"

// Small pieces the receiving station's lists and dialogs share.
namespace freight::receiving_parts {

inline QPushButton* addButton(QHBoxLayout* bar, QWidget* owner, const char* name,
                              const QString& caption) {
    // The button is owned by owner and is returned so that the caller can connect its clicked
    // signal.
    auto* b = new QPushButton(caption, owner);
    b->setObjectName(QLatin1String(name));
    bar->addWidget(b);
    return b;
}

inline void addCaptioned(QHBoxLayout* bar, QWidget* owner, const QString& caption,
                         QWidget* control) {
    auto* l = new QLabel(caption, owner);
    // As the label's buddy, the control takes the focus when the label's mnemonic is pressed.
    l->setBuddy(control);
    bar->addWidget(l);
    bar->addWidget(control);
}

inline void warn(QWidget* owner, const QString& title, const QString& text) {
    // The warning goes through the prompt seam that is current, owned by owner.
    PromptSeam::current().show(Prompt{PromptKind::Warning, title, text, owner});
}

} // namespace freight::receiving_parts
