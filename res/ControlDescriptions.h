// What assistive technology says of each control: for every control of every dialog
// template, in the template's order, a name and a description.  An empty name means the
// control's own text (its mnemonic marker removed) names it.
#pragma once

#include "DialogTemplates.h"
#include "Translate.h"

#include <iterator>
#include <span>
#include <string_view>

namespace tessera::res {

struct ControlDescription {
    std::string_view name;         // empty: the control's text
    std::string_view description;  // never empty
};

inline constexpr ControlDescription kMainDialogDescriptions[] = {
    // The status line's name is the status it shows; this one stands while it is empty.
    {TESSERA_TEXT("tessera", "Status"), TESSERA_TEXT("tessera", "The result of the last command")},
    {"", TESSERA_TEXT("tessera", "Stores every picture the document names inside it and saves the document")},
    {"", TESSERA_TEXT("tessera", "Writes every picture stored in the document out as a file")},
    {"", TESSERA_TEXT("tessera", "Chooses an XML document to open")},
    {TESSERA_TEXT("tessera", "XML document"),
     TESSERA_TEXT("tessera", "The path of the open document; a file dropped on the window opens here")},
    {"", TESSERA_TEXT("tessera", "Labels the status line")},
};
static_assert(std::size(kMainDialogDescriptions) == std::size(kMainDialogControls));

inline constexpr ControlDescription kAboutBoxDescriptions[] = {
    {TESSERA_TEXT("tessera", "tessera icon"), TESSERA_TEXT("tessera", "The program's icon")},
    {"", TESSERA_TEXT("tessera", "The program's name and version")},
    {"", TESSERA_TEXT("tessera", "The program's notice")},
    {"", TESSERA_TEXT("tessera", "Closes the About box")},
};
static_assert(std::size(kAboutBoxDescriptions) == std::size(kAboutBoxControls));

// The descriptions of a dialog's controls, in template order; empty for an unknown id.
constexpr std::span<const ControlDescription> FindControlDescriptions(int dialogId) {
    if (dialogId == IDD_MAIN_DIALOG) return kMainDialogDescriptions;
    if (dialogId == IDD_ABOUTBOX) return kAboutBoxDescriptions;
    return {};
}

}  // namespace tessera::res
