// Resource identifiers shared by the dialogs, the string table and the commands.
#pragma once

// Dialog templates.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_MAIN_DIALOG = 102;

// String table.
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDS_COM_INIT_FAILED = 104;
inline constexpr int IDS_DOM_ERROR = 106;

// Icon.
inline constexpr int IDR_MAINFRAME = 128;

// Controls of the main dialog.
inline constexpr int IDC_STATUS = 1000;
inline constexpr int IDC_PATH = 1006;
inline constexpr int IDC_LOAD = 1007;
inline constexpr int IDC_EMBED = 1037;
inline constexpr int IDC_EXTRACT = 1038;

// Commands.
inline constexpr int IDM_ABOUTBOX = 0x0010;
inline constexpr int IDM_CONTENTS = 0x0020;
inline constexpr int IDM_DETAILS = 0x0030;
inline constexpr int ID_HELP = 0xE146;

// Controls without an id of their own, and the platform's standard ids.
inline constexpr int IDC_STATIC = -1;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Window-menu commands; the lowest four bits of a command id are free for the platform.
inline constexpr int SC_CLOSE = 0xF060;
