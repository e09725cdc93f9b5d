// Every text that tessera shows to a user, in one place.  Texts with printf
// conversions are formatted by the caller with the arguments named beside them.  Each is
// marked for translation (Translate.h); a new text gets the same marker.
#pragma once

#include "Translate.h"

#include <string_view>

namespace tessera::text {

// String table entries (see Resource.h for their ids).
inline constexpr std::string_view AboutBox = TESSERA_TEXT("tessera", "&About tessera...");  // IDS_ABOUTBOX
inline constexpr std::string_view ComInitFailed =
    TESSERA_TEXT("tessera", "Unable to initialize the COM runtime");  // IDS_COM_INIT_FAILED
inline constexpr std::string_view DomError =
    TESSERA_TEXT("tessera", "Unable to create XML processing object, error %#08X");  // IDS_DOM_ERROR: status code

// Status line.
inline constexpr std::string_view FileOpened = TESSERA_TEXT("tessera", "XML file opened.");
inline constexpr std::string_view CannotOpen = TESSERA_TEXT("tessera", "Cann't open XML file.");
inline constexpr std::string_view PictureExtracted = TESSERA_TEXT("tessera", "\"%s\" extracted.");  // picture name
inline constexpr std::string_view PictureNotExtracted =
    TESSERA_TEXT("tessera", "\"%s\" not extracted.");  // picture name
inline constexpr std::string_view PictureOutside =
    TESSERA_TEXT("tessera", "\"%s\" not extracted: outside the document's folder.");  // picture name
inline constexpr std::string_view PictureFolderMissing =
    TESSERA_TEXT("tessera", "\"%s\" not extracted: its folder is missing.");  // picture name
inline constexpr std::string_view PictureFolderAtName =
    TESSERA_TEXT("tessera", "\"%s\" not extracted: a folder stands at its name.");  // picture name
inline constexpr std::string_view PictureUnwritable =
    TESSERA_TEXT("tessera", "\"%s\" not extracted: it cannot be written (%s).");  // picture name, system's reason
inline constexpr std::string_view ExtractedCount = TESSERA_COUNT_TEXT("tessera", "Extracted %d file(s).");  // count
inline constexpr std::string_view EmbeddedCount = TESSERA_COUNT_TEXT("tessera", "Embedded %d file(s).");  // count
inline constexpr std::string_view NotSaved = TESSERA_TEXT("tessera", "XML file not saved.");

// Warnings about single pictures, where a front end has room for them.
inline constexpr std::string_view PictureMissing =
    TESSERA_TEXT("tessera", "\"%s\" not embedded: it is missing.");  // picture name
inline constexpr std::string_view PictureNotRegular =
    TESSERA_TEXT("tessera", "\"%s\" not embedded: it is not a regular file.");  // picture name
inline constexpr std::string_view PictureTooLarge =
    TESSERA_TEXT("tessera", "\"%s\" not embedded: it is 4 GiB or larger.");  // picture name
inline constexpr std::string_view PictureUnreadable =
    TESSERA_TEXT("tessera", "\"%s\" not embedded: it cannot be read (%s).");  // picture name, system's reason
// A document's image and binary elements in a namespace, which are passed over:
// document path, their number, the namespace.
inline constexpr std::string_view NamespacedPictures =
    TESSERA_TEXT("tessera", "\"%s\" has %d picture elements in the namespace \"%s\"; they are not handled.");
// picture name, bytes written
inline constexpr std::string_view PictureDamaged =
    TESSERA_TEXT("tessera", "\"%s\" holds damaged picture text; only its first %zu bytes were written.");
inline constexpr std::string_view DamagedPictureKept =
    TESSERA_TEXT("tessera", "\"%s\" holds damaged picture text; it stays in the document.");  // picture name

// A copy of the document's old content that an in-place save cut short left beside it:
// the copy's path.
inline constexpr std::string_view OldCopyLeft = TESSERA_TEXT(
    "tessera",
    "\"%s\" holds this document as it was before a save of it was cut short; the document may be half-written.");

// Error box of a failed save.
inline constexpr std::string_view SaveFailed =
    TESSERA_TEXT("tessera", "Unable to save \"%s\": %s");  // document path, system's reason
// The reason of a save that Embed refused: the pictures it wrote out first are not surely
// on the disk.
inline constexpr std::string_view PicturesNotFlushed =
    TESSERA_TEXT("tessera", "the pictures written out for it could not be flushed to disk (%s)");  // system's reason

}  // namespace tessera::text

namespace tessera::text {

// The Load command's file dialog: title and filters, the first one selected.
inline constexpr std::string_view LoadTitle = TESSERA_TEXT("tessera", "Load XML Document");
inline constexpr std::string_view XmlFilesFilter = TESSERA_TEXT("tessera", "xml files (*.xml)");
inline constexpr std::string_view AllFilesFilter = TESSERA_TEXT("tessera", "All files (*.*)");

// The window menu's own entry; the About entry is IDS_ABOUTBOX.
inline constexpr std::string_view CloseCommand = TESSERA_TEXT("tessera", "&Close");

}  // namespace tessera::text

namespace tessera::text {

// The contents view: the pictures a document names and holds, opened from the window menu.
inline constexpr std::string_view ContentsCommand = TESSERA_TEXT("tessera", "&Contents...");
inline constexpr std::string_view ContentsTitle = TESSERA_TEXT("tessera", "Contents");
inline constexpr std::string_view ContentsTitleOf = TESSERA_TEXT("tessera", "%s - Contents");  // document file name
inline constexpr std::string_view ContentsName = TESSERA_TEXT("tessera", "Name");
inline constexpr std::string_view ContentsKind = TESSERA_TEXT("tessera", "Kind");
inline constexpr std::string_view ContentsState = TESSERA_TEXT("tessera", "State");
inline constexpr std::string_view ContentsSize = TESSERA_TEXT("tessera", "Size (bytes)");
// What the picture's first bytes show it to be, and its size in pixels where they tell it.
inline constexpr std::string_view ContentsType = TESSERA_TEXT("tessera", "Format");
inline constexpr std::string_view ContentsImage = TESSERA_TEXT("tessera", "image");  // a picture an image element names
inline constexpr std::string_view ContentsBinary =
    TESSERA_TEXT("tessera", "binary");  // a picture a binary element stores
inline constexpr std::string_view ContentsOpenFolder = TESSERA_TEXT("tessera", "&Open folder");
inline constexpr std::string_view ContentsTableName = TESSERA_TEXT("tessera", "Pictures");
inline constexpr std::string_view ContentsTableDescription =
    TESSERA_TEXT("tessera", "The pictures the document names and stores, with their sizes and previews");
inline constexpr std::string_view ContentsOpenFolderDescription =
    TESSERA_TEXT("tessera", "Opens the document's folder in the file manager");
// The state of a row, in the words tessera-cli's list uses.
inline constexpr std::string_view ContentsPresent = TESSERA_TEXT("tessera", "present");
inline constexpr std::string_view ContentsMissing = TESSERA_TEXT("tessera", "missing");
inline constexpr std::string_view ContentsNotRegular = TESSERA_TEXT("tessera", "not a regular file");
inline constexpr std::string_view ContentsDamaged = TESSERA_TEXT("tessera", "damaged text");
// What can be done with the selected rows, as buttons and in the rows' context menu.
inline constexpr std::string_view ContentsSaveAs = TESSERA_TEXT("tessera", "&Save picture as...");
inline constexpr std::string_view ContentsOpen = TESSERA_TEXT("tessera", "Op&en");
inline constexpr std::string_view ContentsExtractSelected = TESSERA_TEXT("tessera", "E&xtract selected");
inline constexpr std::string_view ContentsSaveAsDescription =
    TESSERA_TEXT("tessera", "Saves the selected picture as a file of the name you choose");
inline constexpr std::string_view ContentsOpenDescription =
    TESSERA_TEXT("tessera", "Opens a copy of the selected picture in the desktop's program for it");
inline constexpr std::string_view ContentsExtractSelectedDescription =
    TESSERA_TEXT("tessera", "Writes the selected stored pictures into the document's folder, as Extract does");
// The file dialog of Save picture as.
inline constexpr std::string_view ContentsSaveAsTitle = TESSERA_TEXT("tessera", "Save Picture As");
// The picture's bytes could not be had: its file is gone or unreadable, or the document
// changed under the window.
inline constexpr std::string_view ContentsUnreadable = TESSERA_TEXT("tessera", "\"%s\" cannot be read.");  // picture name
// A copy of a picture could not be written: the file's path, the system's reason.
inline constexpr std::string_view ContentsNotWritten = TESSERA_TEXT("tessera", "Unable to write \"%s\": %s");

}  // namespace tessera::text

namespace tessera::text {

// A run off the window's thread: its progress row, and how a cancelled run ends.
inline constexpr std::string_view CancelRun = TESSERA_TEXT("tessera", "&Cancel");
// pictures done, pictures in all, bytes done, bytes in all (as sizes: "1.5 MB")
inline constexpr std::string_view RunProgress = TESSERA_TEXT("tessera", "%d of %d pictures, %s of %s");
inline constexpr std::string_view RunProgressName = TESSERA_TEXT("tessera", "Progress");
inline constexpr std::string_view ExtractCancelled =
    TESSERA_COUNT_TEXT("tessera", "Extract cancelled; %d file(s) extracted.");  // count
inline constexpr std::string_view LoadCancelled = TESSERA_TEXT("tessera", "Load cancelled.");

// The details of the last run: every line it told, opened from the window menu and from
// the button beside the status line.
inline constexpr std::string_view DetailsCommand = TESSERA_TEXT("tessera", "&Details...");
inline constexpr std::string_view DetailsTitle = TESSERA_TEXT("tessera", "Details");
inline constexpr std::string_view DetailsWarnings =
    TESSERA_COUNT_TEXT("tessera", "%d warning(s) or failure(s) in the last run");  // count
inline constexpr std::string_view DetailsNoRun = TESSERA_TEXT("tessera", "Nothing has run yet.");

}  // namespace tessera::text
