#pragma once

// The calls the program makes into the two report libraries. Strings are UTF-16 and
// zero-terminated; an empty pdfPath asks for a print preview on screen.

class QTableView;
class QWidget;

#define FREIGHT_REPORT_EXPORT extern "C" __attribute__((visibility("default")))

// Prints the head row of headTable whose keyField equals keyValue, with the rows of
// detailTable that have the same value, read over the named connection; printedBy names who
// printed it at the foot, beside when.
using HeadDetailRpFn = bool (*)(const char16_t* headTable, const char16_t* detailTable,
                                const char16_t* keyField, const char16_t* keyValue,
                                const char16_t* connectionName, QWidget* parent,
                                const char16_t* pdfPath, const char16_t* printedBy);

// Prints the rows and visible columns of a grid under a title. about: what the list is of,
// lines under the title (its criteria, when printed and by whom); totals: a last row under
// the columns, its cells separated by tabs. Either may be empty.
using DbgridWFn = bool (*)(QTableView* grid, const char16_t* title, const char16_t* about,
                           const char16_t* totals, QWidget* mainWindow, const char16_t* pdfPath);
