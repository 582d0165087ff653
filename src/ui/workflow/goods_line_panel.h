#pragma once

#include <QGroupBox>
#include <functional>

#include "core/workflow/consignment.h"

class QModelIndex;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTableView;

namespace freight {

class UiSession;

class Database;
class TQVRDBComboBox;
class TQVRFINDEDIT;

// "货品明细" of the entry window: the goods line being typed, its 保存 (a new line) and 修改
// (the line clicked in the grid), the goods lookup on Enter in an empty name, and the grid of
// the note's lines with 删除 in its menu. It changes the lines of the window's draft; the
// checks are core's (checkLine and the line rules beside it).
class GoodsLinePanel : public QGroupBox {
    Q_OBJECT
public:
    // editable: whether the window's state lets the lines change (adding or editing a note).
    // The grid is made in gridParent, for the window to place.
    GoodsLinePanel(Database& db, UiSession& session, consignment::NoteDraft& draft,
                   std::function<bool()> editable, QWidget* parent, QWidget* gridParent);

    QTableView* grid() const { return m_lines; }
    QPushButton* saveButton() const { return m_saveLine; }
    bool chosenFromLookup() const { return m_fromLookup; }
    // Something typed into the line's fields and not saved as a line yet.
    bool lineTyped() const;
    // The fields whose rule runs when the focus leaves them.
    QList<QWidget*> ruledFields() const;
    // The field a check names, or nullptr when it is not one of the panel's.
    QWidget* field(consignment::Field f) const;

    // The draft's lines in the grid.
    void showLines();
    // Out of 修改, back to typing new lines (a note saved, dropped or shown anew).
    void endModify();
    // Enter in one of the panel's controls: true keeps the focus where it is.
    bool enterPressed(QWidget* control);
    // The rule of leaving one of the panel's fields: false keeps the focus there.
    bool fieldLeft(QWidget* field);

signals:
    // a line was added, changed or removed: the note's totals follow
    void linesChanged();

private:
    void goodsLookup();   // Enter in the goods name
    bool recomputeLine(); // Enter in 数量
    void saveLine();      // 保存
    void modifyLine();    // 修改
    void deleteLineUnderCursor();
    void lineClicked(const QModelIndex& index);
    consignment::GoodsLine line() const;
    void setLine(const consignment::GoodsLine& l);
    void clearLineFields();
    // The checks of 保存 and 修改, with the message shown and the focus on the field.
    bool lineStands();
    void lineStored();

    Database& m_db;
    UiSession& m_session;
    consignment::NoteDraft& m_draft;
    std::function<bool()> m_editable;
    int m_lineRow = -1; // the draft line clicked for 修改
    consignment::GoodsLine m_clicked;
    bool m_fromLookup = false;

    TQVRFINDEDIT *m_goodsName, *m_amount, *m_weight, *m_volume, *m_bjje;
    TQVRDBComboBox* m_unit = nullptr;
    TQVRDBComboBox* m_character = nullptr;
    QSpinBox* m_storday = nullptr;
    QPushButton* m_saveLine = nullptr;
    QPushButton* m_modifyLine = nullptr;
    QTableView* m_lines = nullptr;
    QStandardItemModel* m_linesModel = nullptr;
};

} // namespace freight
