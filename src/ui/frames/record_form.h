#pragma once

#include <QHash>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantList>
#include <QWidget>
#include <functional>

#include "core/db/paged_list.h"
#include "core/forms/record_table.h"

class QLineEdit;
class QCheckBox;
class QLabel;
class QMenu;
class QSqlQueryModel;
class QTableView;
class QToolBar;
class QToolButton;

namespace freight {

class UiSession;

class AppSettings;
class Database;
class ListRefresher;
class TQVRFINDEDIT;

// The common base of the record forms: the title panel, Esc closing the window, and the key
// filters of the field codes.
class Tfrm_base : public QWidget {
    Q_OBJECT
public:
    explicit Tfrm_base(QWidget* parent = nullptr);
    QLabel* titlePanel() const { return m_title; }
    // Installs the key filter of an edit's field code on it.
    static void attachKeyFilter(QWidget* edit, int fieldCode);

protected:
    void closeByEscape();
    bool m_closingByEscape = false;
    QLabel* m_title = nullptr;
};

// A record form over one table: controls named after the table's fields behind a type
// prefix ("edt_", "cbo_", "cal_", "mmo_", labels "lbl_"), field codes in the edits' "tag"
// property, the toolbar and its states, numbering, checks, saving in one transaction,
// deleting, finding and the list of rows. The layout designer's bar sits under the toolbar.
class Tfrm_o : public Tfrm_base {
    Q_OBJECT
public:
    Tfrm_o(Database& db, UiSession& session, AppSettings& settings, QWidget* parent = nullptr);

    // Set up by the concrete window before it is shown.
    // The list's rows (sql without ORDER BY where order is given) and the order they are read
    // in, a page at a time; without an order the table's key orders them.
    void setMainSql(const QString& sql, const QVariantList& binds = {},
                    const QList<OrderKey>& order = {}) {
        m_mainSql = sql;
        m_mainBinds = binds;
        m_mainOrder = order;
    }
    QString mainSql() const { return m_mainSql; }
    void setDetailSql(const QString& sql, int detailIndex = 0, const QVariantList& binds = {});
    // Shows or hides a toolbar button (hidden buttons are also disabled for good).
    void setButtonShown(const QString& name, bool shown);
    QString detailTitles;    // the list grid's titles, "|"-separated, first piece ignored
    QString keyField;        // handed to the find edit as PRIMARY_KEY
    QStringList listColumns; // the fields the list grid shows; empty: all
    QHash<QString, QString> listTitles; // own titles of list columns, by field (lower case)

    QWidget* fieldPanel() const { return m_panel; }
    QTableView* listGrid() const { return m_grid; }
    TQVRFINDEDIT* findEdit() const { return m_find; }
    QToolButton* button(const QString& name) const;
    QWidget* designBar() const { return m_designBar; }
    QCheckBox* designSwitch() const { return m_design; }
    Database& database() { return m_db; }

    bool isBrowsing() const { return m_browsing; }
    int addFlag() const { return m_addFlag; }
    // The table named after FROM in the main query, upper case.
    QString tableName() const;
    // Every row of the main query (fetches them all; the windows themselves use hasRows).
    int rowCount() const;
    // Whether the main query has a row; only the first rows are fetched.
    bool hasRows() const;
    int currentRow() const { return m_row; }
    QSqlRecord currentRecord() const;
    // The column that tells the rows apart: the table's key, else its first column.
    QString rowKeyField() const;
    // Reads the list again after other windows or programs wrote, keeping the current row
    // where it is still among about as many rows as were read before.
    virtual void refreshList();
    // Moves to the row whose field equals the value; false when there is none.
    bool locate(const QString& field, const QVariant& value);

    // Toolbar handlers; concrete windows override them and call these.
    virtual void btn_addClick();
    virtual void btn_editClick();
    virtual void btn_saveClick();
    virtual void btn_cancelClick();
    virtual void btn_delClick();
    virtual void btn_findClick();
    virtual void btn_printClick() {}
    void btn_quitClick();

    void btn_state(bool browsing);
    void clear_inputs();
    void data_load();
    virtual void pbtn_check(bool flag);
    void qrymain_to_qryfind();
    void lbl_to_grid();
    void reopenMain();
    // The list's first page, read ahead with the next statement (a save's COMMIT).
    void readListAhead();
    // The window read its list itself (after its own save): the reading the commit asked for
    // is not done a second time.
    void listJustRead();
    void reopenDetail();

    // Layout designer (stored in fee_fieldtype).
    void N1Click(); // 保存设计
    void N2Click(); // 打开设计: nothing
    void N3Click(); // 删除设计
    void chk_designClick();

private:
    // The design bar under the toolbar, with its menu and switch (record_form_design.cpp).
    void buildDesignBar();
    // Moves a field control dragged while designing; true when the event was such a drag.
    bool designDrag(QObject* watched, QEvent* e);

protected:
    enum class Variant { Single, MasterDetail };
    Tfrm_o(Database& db, UiSession& session, AppSettings& settings, Variant variant,
           QWidget* parent);

    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

    // The one at work; the window's calls into core are given at(windowTitle()) of it, so that
    // what a command writes is this window's work in the trail of changes.
    UiSession& session() const { return m_session; }
    // A plain message box titled with the window's caption (warning icon).
    void message(const QString& text);
    // The same for work done (information icon): a success is no warning.
    void inform(const QString& text);
    // The caption of lbl_ + field, or the field name when there is no such label.
    QString labelCaption(const QString& field) const;
    QWidget* bound(const char* prefix, const QString& field) const;
    int fieldCode(QWidget* control) const;
    // The table the form writes, over the list's columns.
    forms::RecordTable table() const;
    // The bound controls as the table reads them (and the controls, in the same order).
    QList<forms::Field> fields(QList<QWidget*>* controls = nullptr) const;
    // The detail rows of a master/detail record, tied to it by edt_ORDER_ID.
    forms::Lines detailLines(bool withRows) const;
    QString detailTable() const;

    Database& m_db;
    UiSession& m_session;
    AppSettings& m_settings;
    Variant m_variant;
    QString m_mainSql;
    QVariantList m_mainBinds;
    QString m_detailSql;
    QVariantList m_detailBinds;
    QHash<QString, QAction*> m_buttonActions;
    int m_detailIndex = 0;
    PagedListModel* m_main = nullptr;
    QList<OrderKey> m_mainOrder;
    QList<OrderKey> mainOrder() const;
    QString tableKey() const; // the key column of the list's table, when it has one
    QSqlQueryModel* m_detail = nullptr;
    int m_row = -1;
    int m_addFlag = 0;
    bool m_browsing = true;
    ListRefresher* m_refresher = nullptr;
    bool m_shown = false;
    bool m_listMode = false;
    QVariant m_editedKey;                        // the key of the row being edited, as it was
    QHash<QLineEdit*, QString> m_previewNumbers; // key edits and the numbers shown at 增加

    QToolBar* m_toolBar = nullptr;
    QWidget* m_panel = nullptr;         // pnl_main
    QTableView* m_grid = nullptr;       // grd_detail
    QTableView* m_masterGrid = nullptr; // grd_main (master/detail form)
    QWidget* m_filterArea = nullptr;    // Panel3 (master/detail form)
    TQVRFINDEDIT* m_find = nullptr;
    QCheckBox* m_clear = nullptr;
    QWidget* m_designBar = nullptr;
    QCheckBox* m_design = nullptr;
    // dragging in design mode
    QWidget* m_dragged = nullptr;
    QPoint m_grab;
};

// The master/detail record form: a master list with a filter area on the left, the header
// panel on top of the right side and the detail grid below it. Saves check every bound
// edit ("字段值不能为空") and have no duplicate-key check.
class Tfrm_o2 : public Tfrm_o {
    Q_OBJECT
public:
    Tfrm_o2(Database& db, UiSession& session, AppSettings& settings, QWidget* parent = nullptr);

    QWidget* filterArea() const { return m_filterArea; }
    QTableView* masterGrid() const { return m_masterGrid; }
    QTableView* detailGrid() const { return m_grid; }

    void btn_cancelClick() override;
    void btn_delClick() override;
    void pbtn_check(bool flag) override;
};

} // namespace freight
