#pragma once

#include <QDialog>
#include <functional>

#include "core/masterdata/goods.h"
#include "ui/frames/maintenance_frame.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;

namespace freight {

// "货品代码设置": the goods catalogue, an edit panel over the catalogue grid.
class TfrmFBSM : public TFBSM {
    Q_OBJECT
public:
    TfrmFBSM(Database& db, UiSession& session, AppSettings& settings, QWidget* parent = nullptr);

    void reload();
    void showRow(int row); // the edits show a catalogue row
    bool moveTo(qint64 id);
    int currentRow() const;

    void New_ToolButtonClick() override;
    void Edit_ToolButtonClick() override;
    void Save_ToolButtonClick() override;
    void Cancel_ToolButtonClick() override;
    void Delete_ToolButtonClick() override;
    void Find_ToolButtonClick() override;
    void Print_ToolButtonClick() override;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    goods::Item typed() const;
    void setEditing(bool on);
    bool fieldLeft(QWidget* field); // false keeps the focus there
    void refillBox(QComboBox* box);

    Database& m_db;
    AppSettings& m_settings;
    bool m_shown = false;
    QWidget* m_panel;
    QLineEdit *m_id, *m_name, *m_pym, *m_ggxh, *m_price, *m_volume, *m_weight, *m_storday;
    QComboBox *m_unit, *m_type, *m_scs;
    QPushButton* m_typeButton;
    QTableView* m_grid;
    QSqlQueryModel* m_model;
};

// "[查询]": finds goods by part of their pinyin code.
class TfrmGoodCX : public QDialog {
    Q_OBJECT
public:
    TfrmGoodCX(Database& db, std::function<void(qint64)> chosen, QWidget* parent = nullptr);

    void search(const QString& text);
    void chooseCurrent(); // Enter, a double click: the catalogue moves to the current result

private:
    Database& m_db;
    std::function<void(qint64)> m_chosen;
    QLineEdit* m_text;
    QTableView* m_grid;
    QSqlQueryModel* m_model;
};

} // namespace freight
