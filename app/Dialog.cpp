/*
 * Turns a dialog template into live widgets, then runs the dialog with its own handling of focus,
 * Enter, Escape and the window menu. The constructor sets the font, derives the base units from it
 * and creates the controls in template order; that order, kept in m_tabOrder, also drives tabbing,
 * descriptions and the initial focus. DoModal initialises once, which by default pushes the
 * members into the controls, and then enters the event loop. Closing commands end in the virtual
 * OnOK and OnCancel, so a derived dialog can step in.
 */
#include "Dialog.h"

#include "ControlDescriptions.h"
#include "FocusStyle.h"
#include "Icons.h"
#include "QtText.h"
#include "Shell.h"
#include "StatusLine.h"
#include "Strings.h"
#include "Translations.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <stdexcept>

namespace res = tessera::res;

namespace {

// Throws for an unknown id while the constructor's initialisers run, before any control is made.
// The dialog keeps the reference in m_template, so the template must outlive it.
const res::DialogTemplate& TemplateOf(int id) {
    const res::DialogTemplate* t = res::FindDialogTemplate(id);
    if (!t) throw std::invalid_argument("no dialog template of that id");
    return *t;
}

QFont TemplateFont(const res::DialogTemplate& t) {
    QFont font(ToQt(t.fontFace));
    font.setPointSize(t.fontPointSize);
    // Where the template's face is missing, the desktop's sans-serif face stands in.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QWidget* StandardControl(const res::ControlTemplate& c, QWidget* parent) {
    switch (c.kind) {
    case res::ControlKind::PushButton: return new QPushButton(parent);
    case res::ControlKind::Edit: return new QLineEdit(parent);
    case res::ControlKind::Icon: {
        auto* label = new QLabel(parent);
        label->setPixmap(LoadIcon(c.iconId).pixmap(kStandardIconSize, kStandardIconSize));
        return label;
    }
    case res::ControlKind::StaticText: break;
    }
    auto* label = new QLabel(parent);
    // Static texts show their text as it is, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void SetControlText(QWidget* w, const QString& text) {
    // The status line is tested first, so its text goes through SetFullText even if it would also
    // match one of the classes below. ControlText tests in the same order, so that a text is read
    // back the way it was written.
    if (auto* status = qobject_cast<CStatusLine*>(w))
        status->SetFullText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
    else if (auto* button = qobject_cast<QPushButton*>(w))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
}

QString ControlText(const QWidget* w) {
    if (auto* status = qobject_cast<const CStatusLine*>(w)) return status->FullText();
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
    if (auto* button = qobject_cast<const QPushButton*>(w)) return button->text();
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    return {};
}

void ApplyStyles(QWidget* w, const res::ControlTemplate& c) {
    w->setEnabled((c.style & res::style::Disabled) == 0);
    w->setAcceptDrops((c.exStyle & res::exstyle::AcceptFiles) != 0);
    const bool tabStop = (c.style & res::style::TabStop) != 0;
    if (c.kind == res::ControlKind::StaticText || c.kind == res::ControlKind::Icon)
        w->setFocusPolicy(Qt::NoFocus);
    else
        w->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        // Only the template names a default button; Enter on a focused one is
        // keyPressEvent's affair.
        button->setAutoDefault(false);
        button->setDefault((c.style & res::style::DefPushButton) != 0);
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setReadOnly((c.style & res::style::ReadOnly) != 0);
        edit->setFrame((c.style & res::style::Border) != 0);
    }
}

// A button's text as a screen reader says it: the mnemonic marker is not read ("&&" is a
// literal "&").
QString WithoutMnemonic(QString text) {
    // After a removal the next character slides into position i and the loop steps over it, which
    // is what keeps the second "&" of a pair. "Save && &Close" loses the "&" at 5, keeps the one
    // that moves there, then loses the "&" now at 7: "Save & Close".
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'&') text.remove(i, 1);
    return text;
}

void Describe(QWidget* w, const res::ControlTemplate& c, const res::ControlDescription& d) {
    QString name = Tr(d.name.empty() ? c.text : d.name);
    // Only the button's own text can carry a mnemonic marker to strip; a name given by the
    // description is used as written.
    if (d.name.empty() && c.kind == res::ControlKind::PushButton) name = WithoutMnemonic(name);
    if (auto* status = qobject_cast<CStatusLine*>(w))
        status->SetEmptyName(name);
    else
        w->setAccessibleName(name);
    w->setAccessibleDescription(Tr(d.description));
}

}  // namespace

CDialog::CDialog(int templateId, QWidget* parent, const ControlFactory& factory)
    : QDialog(parent), m_template(TemplateOf(templateId)) {
    // CustomizeWindowHint turns off the default title bar hints, so the window gets only the parts
    // that the template's styles add below.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if (m_template.style & res::style::Caption) flags |= Qt::WindowTitleHint;
    if (m_template.style & res::style::SysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setWindowTitle(Tr(m_template.caption));
    setFont(TemplateFont(m_template));
    // Must follow setFont and precede every MapDialogRect call: the dialog's size and each
    // control's place are scaled by these units.
    m_baseUnits = BaseUnitsOf(font());
    m_focusStyle = new CFocusStyle;
    // QWidget::setStyle does not take ownership, so the dialog owns the style that its controls
    // share.
    m_focusStyle->setParent(this);
    setFixedSize(MapDialogRect(QRect(0, 0, m_template.cx, m_template.cy), m_baseUnits).size());

    QWidget* previous = nullptr;
    for (const res::ControlTemplate& c : m_template.controls) {
        QWidget* w = CreateControl(c, factory);
        // Links each control to the one before it, which makes the Tab order the template order
        // even when a factory made the widget.
        if (previous) setTabOrder(previous, w);
        previous = w;
    }
    if (m_template.style & res::style::SysMenu) BuildSystemMenu();
}

QWidget* CDialog::CreateControl(const res::ControlTemplate& c, const ControlFactory& factory) {
    QWidget* w = factory ? factory(c, this) : nullptr;
    if (!w) w = StandardControl(c, this);
    QRect area = MapDialogRect(QRect(c.x, c.y, c.cx, c.cy), m_baseUnits);
    // An icon control takes the size of its icon, as the platform's icon statics do.
    if (c.kind == res::ControlKind::Icon) area.setSize(QSize(kStandardIconSize, kStandardIconSize));
    w->setGeometry(area);
    if (c.kind != res::ControlKind::Icon) SetControlText(w, Tr(c.text));
    ApplyStyles(w, c);
    // Only what takes the keyboard focus draws the ring; labels keep the dialog's style.
    if (c.kind == res::ControlKind::PushButton || c.kind == res::ControlKind::Edit) w->setStyle(m_focusStyle);
    const auto descriptions = res::FindControlDescriptions(m_template.id);
    // The size of m_tabOrder is this control's index in the template only until the control is
    // appended below, so this must come first. The third control, for example, finds two entries
    // and takes descriptions[2]. Controls past the end of the descriptions get none.
    if (m_tabOrder.size() < descriptions.size()) Describe(w, c, descriptions[m_tabOrder.size()]);
    // With a repeated id, emplace keeps the first control; later ones can be reached only through
    // ControlAt.
    if (c.id != IDC_STATIC) m_controls.emplace(c.id, w);
    m_tabOrder.emplace_back(w, c.style);
    return w;
}

void CDialog::BuildSystemMenu() {
    m_systemMenu = new QMenu(this);
    QAction* close = m_systemMenu->addAction(Tr(tessera::text::CloseCommand));
    close->setData(SC_CLOSE);
}

QWidget* CDialog::GetDlgItem(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

int CDialog::DoModal() {
    InitDialog();
    return exec();
}

// The shell's own modal run is defined with the dialog, so that the shell knows dialogs
// only by name.
int CShell::RunModal(CDialog& dlg) { return dlg.DoModal(); }

void CDialog::InitDialog() {
    if (m_initDone) return;
    // Set before OnInitDialog runs, so a call to InitDialog from inside it returns at once instead
    // of recursing.
    m_initDone = true;
    // False means that the override has placed the focus itself, and it is left there.
    if (!OnInitDialog()) return;
    for (auto [w, style] : m_tabOrder) {
        if ((style & res::style::TabStop) && w->isEnabled()) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(CDataExchange&) {}

bool CDialog::UpdateData(bool bSaveAndValidate) {
    CDataExchange dx{bSaveAndValidate};
    // A count rather than a flag: if an exchange starts another one, notifications stay locked
    // until the outer one ends.
    ++m_lockNotify;
    DoDataExchange(dx);
    --m_lockNotify;
    return true;
}

void CDialog::DDX_Text(CDataExchange& dx, int id, std::string& value) {
    QWidget* w = GetDlgItem(id);
    // An id without a control leaves value untouched in both directions.
    if (!w) return;
    if (dx.m_bSaveAndValidate)
        value = ControlText(w).toStdString();
    else
        SetControlText(w, QString::fromStdString(value));
}

void CDialog::OnSysCommand(int id, int) {
    // The mask clears the lowest four bits before the comparison, so 0x1234 is compared as 0x1230.
    // Commands other than closing do nothing here.
    if ((id & 0xFFF0) == SC_CLOSE) OnCancel();
}

void CDialog::OnOK() { accept(); }
void CDialog::OnCancel() { reject(); }

QWidget* CDialog::ControlAt(std::size_t index) const {
    return index < m_tabOrder.size() ? m_tabOrder[index].first : nullptr;
}

void CDialog::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_systemMenu) return QDialog::contextMenuEvent(event);
    TrackSystemMenu(event->globalPos());
}

void CDialog::TrackSystemMenu(const QPoint& globalPos) {
    // The chosen action carries its command id as its data, so entries that a derived dialog
    // appends reach its OnSysCommand override if they set their data likewise. Dismissing the menu
    // gives null and runs nothing.
    if (QAction* chosen = GetShell().TrackPopupMenu(*m_systemMenu, globalPos)) OnSysCommand(chosen->data().toInt(), 0);
}

void CDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A focused button is the default one while it has the focus; without any
        // default button, Enter is the dialog's OK.
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && focused->isEnabled()) {
            focused->click();
            return;
        }
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (button->isDefault() && button->isVisible()) {
                // A visible but disabled default button swallows Enter: the return below keeps the
                // key from falling through to OnOK.
                if (button->isEnabled()) button->click();
                return;
            }
        }
        return OnOK();
    case Qt::Key_Escape:
        // Goes through OnCancel rather than QDialog's own Escape handling, so that an override
        // sees the key like any other cancel.
        return OnCancel();
    case Qt::Key_F10:
        // Shift+F10 is the keyboard's other way to the menu, opened at the focused control
        // as the Menu key opens it.
        if (event->modifiers() == Qt::ShiftModifier && m_systemMenu) {
            // With nothing focused, the menu opens at the centre of the dialog itself.
            QWidget* at = focusWidget() ? focusWidget() : this;
            return TrackSystemMenu(at->mapToGlobal(at->rect().center()));
        }
        return QDialog::keyPressEvent(event);
    default:
        return QDialog::keyPressEvent(event);
    }
}
