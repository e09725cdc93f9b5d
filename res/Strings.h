// Every text that tessera shows to a user, in one place.  Texts with printf
// conversions are formatted by the caller with the arguments named beside them.
#pragma once

#include <string_view>

namespace tessera::text {

// String table entries (see Resource.h for their ids).
inline constexpr std::string_view AboutBox = "&About tessera...";                      // IDS_ABOUTBOX
inline constexpr std::string_view ComInitFailed = "Unable to initialize the COM runtime";  // IDS_COM_INIT_FAILED
inline constexpr std::string_view DomError = "Unable to create XML processing object, error %#08X";  // IDS_DOM_ERROR: status code

// Status line.
inline constexpr std::string_view FileOpened = "XML file opened.";
inline constexpr std::string_view CannotOpen = "Cann't open XML file.";
inline constexpr std::string_view PictureExtracted = "\"%s\" extracted.";                       // picture name
inline constexpr std::string_view PictureNotExtracted = "\"%s\" not extracted.";                // picture name
inline constexpr std::string_view PictureOutside = "\"%s\" not extracted: outside the document's folder.";  // picture name
inline constexpr std::string_view ExtractedCount = "Extracted %d file(s).";                     // count
inline constexpr std::string_view EmbeddedCount = "Embedded %d file(s).";                       // count
inline constexpr std::string_view NotSaved = "XML file not saved.";

// Warnings about single pictures, where a front end has room for them.
inline constexpr std::string_view PictureUnreadable = "\"%s\" cannot be read; not embedded.";  // picture name
inline constexpr std::string_view PictureDamaged =
    "\"%s\" holds damaged picture text; only its first %zu bytes were written.";  // picture name, bytes written
inline constexpr std::string_view DamagedPictureKept =
    "\"%s\" holds damaged picture text; it stays in the document.";  // picture name

// Error box of a failed save.
inline constexpr std::string_view SaveFailed = "Unable to save \"%s\": %s";  // document path, system's reason

}  // namespace tessera::text

namespace tessera::text {

// The Load command's file dialog: title and filters, the first one selected.
inline constexpr std::string_view LoadTitle = "Load XML Document";
inline constexpr std::string_view XmlFilesFilter = "xml files (*.xml)";
inline constexpr std::string_view AllFilesFilter = "All files (*.*)";

// The window menu's own entry; the About entry is IDS_ABOUTBOX.
inline constexpr std::string_view CloseCommand = "&Close";

}  // namespace tessera::text
