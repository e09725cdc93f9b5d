// The dialog templates: each dialog's caption, font, size and controls as data, with
// positions and sizes in dialog units.  app/ turns a template into widgets.  Texts are
// marked for translation; the program's name, the main dialog's caption, is not.
#pragma once

#include "Resource.h"
#include "Translate.h"

#include <span>
#include <string_view>

namespace tessera::res {

enum class ControlKind {
    StaticText,  // left-aligned label
    PushButton,
    Edit,        // one-line text field
    Icon,        // the icon named by the control's text, as a resource id
};

// Window styles that the dialog code acts on; all others are left out.
namespace style {
inline constexpr unsigned Group = 1u << 0;          // starts a group for arrow keys
inline constexpr unsigned TabStop = 1u << 1;        // reached with Tab
inline constexpr unsigned Disabled = 1u << 2;       // starts disabled
inline constexpr unsigned Border = 1u << 3;         // framed
inline constexpr unsigned ReadOnly = 1u << 4;       // text not editable by the user
inline constexpr unsigned AutoHScroll = 1u << 5;    // scrolls for text wider than the field
inline constexpr unsigned DefPushButton = 1u << 6;  // the dialog's default button
inline constexpr unsigned NoPrefix = 1u << 7;       // "&" is shown, not a mnemonic
inline constexpr unsigned Visible = 1u << 8;        // the dialog is shown when created
inline constexpr unsigned Caption = 1u << 9;        // title bar
inline constexpr unsigned SysMenu = 1u << 10;       // window menu and close box
inline constexpr unsigned ModalFrame = 1u << 11;    // fixed-size dialog frame
}  // namespace style

// Extended window styles.
namespace exstyle {
inline constexpr unsigned AcceptFiles = 1u << 0;  // takes files dropped on it
inline constexpr unsigned AppWindow = 1u << 1;    // has its own task-bar entry
}  // namespace exstyle

// One control.  For an Icon control, iconId names the icon and text is unused.
struct ControlTemplate {
    int id;
    ControlKind kind;
    std::string_view text;
    int x, y, cx, cy;  // dialog units
    unsigned style = 0;
    unsigned exStyle = 0;
    int iconId = 0;
};

struct DialogTemplate {
    int id;
    std::string_view caption;
    std::string_view fontFace;
    int fontPointSize;
    int cx, cy;  // client area, dialog units
    unsigned style;
    unsigned exStyle;
    std::span<const ControlTemplate> controls;  // in tab order
};

inline constexpr ControlTemplate kMainDialogControls[] = {
    {IDC_STATUS, ControlKind::StaticText, TESSERA_TEXT("tessera", "started."), 31, 57, 212, 8, style::Group},
    {IDC_EMBED, ControlKind::PushButton, TESSERA_TEXT("tessera", "&Embed pictures to XML file"),
     5, 33, 116, 14, style::TabStop | style::Disabled},
    {IDC_EXTRACT, ControlKind::PushButton, TESSERA_TEXT("tessera", "E&xtract pictures from XML file"),
     131, 33, 113, 14, style::TabStop | style::Disabled},
    {IDC_LOAD, ControlKind::PushButton, TESSERA_TEXT("tessera", "&Load"), 221, 7, 23, 14, style::TabStop},
    {IDC_PATH, ControlKind::Edit, "", 5, 7, 215, 14, style::Border | style::TabStop | style::ReadOnly | style::AutoHScroll,
     exstyle::AcceptFiles},
    {IDC_STATIC, ControlKind::StaticText, TESSERA_TEXT("tessera", "Status:"), 5, 57, 21, 8, style::Group},
};

inline constexpr DialogTemplate kMainDialog{
    IDD_MAIN_DIALOG, "tessera", "MS Sans Serif", 8, 251, 74,
    style::Visible | style::Caption | style::SysMenu | style::ModalFrame, exstyle::AppWindow, kMainDialogControls};

inline constexpr ControlTemplate kAboutBoxControls[] = {
    {IDC_STATIC, ControlKind::Icon, "", 11, 17, 20, 20, 0, 0, IDR_MAINFRAME},
    {IDC_STATIC, ControlKind::StaticText, TESSERA_TEXT("tessera", "tessera Version 1.0"),
     40, 10, 119, 8, style::NoPrefix | style::Group},
    {IDC_STATIC, ControlKind::StaticText, TESSERA_TEXT("tessera", "Copyright (C) the tessera developers"),
     40, 25, 119, 8, style::Group},
    {IDOK, ControlKind::PushButton, TESSERA_TEXT("tessera", "OK"),
     178, 7, 50, 14, style::DefPushButton | style::TabStop | style::Group},
};

inline constexpr DialogTemplate kAboutBox{
    IDD_ABOUTBOX, TESSERA_TEXT("tessera", "About tessera"), "MS Sans Serif", 8, 235, 55,
    style::Caption | style::SysMenu | style::ModalFrame, 0, kAboutBoxControls};

// The template of a dialog id, or null when there is none.
constexpr const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate* t : {&kMainDialog, &kAboutBox})
        if (t->id == id) return t;
    return nullptr;
}

}  // namespace tessera::res
