#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include "core/workflow/pieces.h"

class QPainter;
class QWidget;

namespace freight {

class AppSettings;

// The size of a piece label, from [Label] WidthMm and HeightMm (100 × 60 mm: the common roll
// of a thermal label printer).
struct LabelSize {
    double widthMm = 100;
    double heightMm = 60;
};
LabelSize labelSize(const AppSettings& settings);

// Draws a label into the page rectangle (device units): the note's number and the piece's
// place among its pieces, the places, the consignee and phone, the goods, the date, a Code
// 128 barcode and a QR code of the piece code, both drawn as vectors.
void paintLabel(QPainter& p, const QRectF& page, const pieces::Label& label);

// Prints the labels, one a page of the label's size: into a PDF file when pdfPath is given,
// otherwise through a print preview. False when the symbols could not be made.
bool printLabels(const QList<pieces::Label>& labels, LabelSize size, QWidget* parent,
                 const QString& pdfPath, QString* error = nullptr);

} // namespace freight
