// A dialog built from a template in res/: its controls, fixed size and window menu, the
// data exchange between member strings and controls, and the modal run.
#pragma once

#include "DialogTemplates.h"
#include "DialogUnits.h"

#include <QDialog>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CFocusStyle;
class QMenu;

// One direction of a data exchange: save true moves control texts into members.
struct CDataExchange {
    bool m_bSaveAndValidate;
};

class CDialog : public QDialog {
    Q_OBJECT

public:
    // Makes the widget for a control, or null to let the dialog make its standard one.
    using ControlFactory = std::function<QWidget*(const tessera::res::ControlTemplate&, QWidget* parent)>;

    // Builds the dialog and its controls from the template of templateId, which must exist.
    CDialog(int templateId, QWidget* parent, const ControlFactory& factory = {});

    // Initialises the dialog once (OnInitDialog and the initial focus), then runs it
    // modally.  Gives QDialog::Accepted or Rejected.
    virtual int DoModal();
    // Initialises the dialog unless that was done already: runs OnInitDialog and, when it
    // gives true, gives the focus to the first enabled tab stop.
    void InitDialog();

    // The control of an id, or null.
    QWidget* GetDlgItem(int id) const;
    // The control at index in template order, or null past the last one.
    QWidget* ControlAt(std::size_t index) const;
    // The window menu: the platform's entries; dialogs append their own.  Null without
    // a window menu in the template.
    QMenu* GetSystemMenu() const { return m_systemMenu; }
    // The dialog's base units, from its font.
    DialogBaseUnits BaseUnits() const { return m_baseUnits; }

    // Moves every exchanged member into its control (false) or back (true).  Control
    // notifications raised meanwhile are not acted on.
    bool UpdateData(bool bSaveAndValidate = true);
    // True while a data exchange runs.
    bool NotificationsLocked() const { return m_lockNotify > 0; }

    // A window-menu command; the lowest four bits of id are ignored.
    virtual void OnSysCommand(int id, int param);

protected:
    // Runs once before the modal run; the base pushes the members into the controls.
    // True lets the dialog give the initial focus.
    virtual bool OnInitDialog();
    // Exchanges members with controls in the direction of dx; the base exchanges nothing.
    virtual void DoDataExchange(CDataExchange& dx);
    virtual void OnOK();
    virtual void OnCancel();

    // Exchanges value with the text of the control id (a field or a label).
    void DDX_Text(CDataExchange& dx, int id, std::string& value);
    // Connects a control's notification to a handler that runs only outside data exchange.
    template <typename Sender, typename Signal, typename Handler>
    void OnNotify(Sender* sender, Signal signal, Handler handler) {
        connect(sender, signal, this, [this, handler] {
            if (!NotificationsLocked()) handler();
        });
    }

    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* CreateControl(const tessera::res::ControlTemplate& control, const ControlFactory& factory);
    void BuildSystemMenu();
    // Shows the window menu at the global position and runs the chosen command.
    void TrackSystemMenu(const QPoint& globalPos);

    const tessera::res::DialogTemplate& m_template;
    DialogBaseUnits m_baseUnits;
    std::map<int, QWidget*> m_controls;       // by id; controls without an id are left out
    std::vector<std::pair<QWidget*, unsigned>> m_tabOrder;  // every control and its styles, in template order
    QMenu* m_systemMenu = nullptr;
    CFocusStyle* m_focusStyle = nullptr;  // a child; the buttons and fields draw with it
    int m_lockNotify = 0;
    bool m_initDone = false;
};
