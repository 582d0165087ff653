#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QGridLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace freight {

using CaptionedFields = QList<QPair<QString, QWidget*>>; // caption, control

// A label that names its control: the control takes the caption as its accessible name
// and the label's mnemonic moves the focus to it.
QLabel* captionFor(const QString& caption, QWidget* control, QWidget* parent);

// Lays the controls out on the panel with their captions before them, perRow pairs to a
// row, the control columns taking the spare width.
QGridLayout* layoutCaptioned(QWidget* panel, const CaptionedFields& fields, int perRow);

// Stacks captions and controls down a narrow panel (a list's filters), each caption above
// its control.
QVBoxLayout* stackCaptioned(QWidget* panel, const CaptionedFields& fields);

} // namespace freight
