/*
 * Shows facts about the current document and sets its Hidden and Read Only attributes. On opening,
 * the check boxes come from GetFileAttributesA and the text from FileInfoText. That text joins
 * ReadFileFacts for the file on disk with the width, height, memory size, depth and colour kind of
 * the picture in memory. OK writes the boxes back through AttributesFor. The file lines read
 * "unknown" when the file cannot be opened or its size or times cannot be read.
 */
#include "dialogs/FileInfoDialog.h"

#include <cstdio>

#include "app/AppState.h"
#include "app/ScopedWin.h"
#include "dialogs/ParameterDialog.h"
#include "resources/resource.h"

namespace lumora {

namespace {

bool LocalTime(const FILETIME& utc, SYSTEMTIME* local) {
    FILETIME localFile;
    // Converts UTC to local file time, then splits it into fields; returns false if either step
    // fails.
    return FileTimeToLocalFileTime(&utc, &localFile) && FileTimeToSystemTime(&localFile, local);
}

std::string DateText(const SYSTEMTIME& t) {
    char text[40];
    // Writes day, month and year, two spaces, then hour and minute. Day, month, hour and minute
    // are padded to two digits; the year is not.
    std::snprintf(text, sizeof text, "%02d/%02d/%d  %02d:%02d", t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute);
    return text;
}

// Only kinds 4 and 2 get their own line; any other value, 0 included, is reported as Palette.
const char* ColorTypeLine(BYTE kind) {
    switch (kind) {
    case 4: return "Image Color Type: Alpha";
    case 2: return "Image Color Type: RGB";
    default: return "Image Color Type: Palette";
    }
}

BOOL OnInitDialog(HWND dialog) {
    const AppState& app = App();
    const DWORD attributes = GetFileAttributesA(app.documentPath);
    // When the attributes cannot be read, both boxes start unticked.
    const bool known = attributes != INVALID_FILE_ATTRIBUTES;
    CheckDlgButton(dialog, IDC_FILE_HIDDEN,
                   known && (attributes & FILE_ATTRIBUTE_HIDDEN) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_FILE_READ_ONLY,
                   known && (attributes & FILE_ATTRIBUTE_READONLY) ? BST_CHECKED : BST_UNCHECKED);
    const std::string text = FileInfoText(app.documentTitle, ReadFileFacts(app.documentPath), app.currentImage);
    SetDlgItemTextA(dialog, IDC_FILE_INFO_TEXT, text.c_str());
    return TRUE;
}

void OnOk(HWND dialog) {
    AppState& app = App();
    // A file that cannot take the attributes (gone, or on a read-only
    // medium) keeps its own: nothing to tell the user that the dialog
    // did not show.
    SetFileAttributesA(app.documentPath, AttributesFor(IsDlgButtonChecked(dialog, IDC_FILE_HIDDEN) == BST_CHECKED,
                                                       IsDlgButtonChecked(dialog, IDC_FILE_READ_ONLY) == BST_CHECKED));
    EndParameterDialog(app, dialog);
}

INT_PTR CALLBACK FileInfoDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOk(dialog); return TRUE;
        case IDCANCEL: EndParameterDialog(App(), dialog); return TRUE;
        }
        return FALSE;
    case WM_CLOSE: EndParameterDialog(App(), dialog); return TRUE;
    }
    return FALSE;
}

}  // namespace

FileFacts ReadFileFacts(const char* path) {
    FileFacts facts;
    // Opened for reading while sharing only read access. A file that another program holds open
    // for writing may fail to open, and its facts then read "unknown".
    ScopedHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.IsValid()) return facts;
    LARGE_INTEGER size;
    FILETIME created, written;
    if (!GetFileSizeEx(file.Get(), &size) || !GetFileTime(file.Get(), &created, nullptr, &written)) return facts;
    // opened is set only after the size and both times have been read. Any failure along the way
    // leaves it false, and all three file lines print "unknown".
    if (!LocalTime(created, &facts.created) || !LocalTime(written, &facts.modified)) return facts;
    facts.size = ULONGLONG(size.QuadPart);
    facts.opened = true;
    return facts;
}

std::string FileInfoText(const char* title, const FileFacts& facts, const Image& picture) {
    std::string text = std::string("File Name: ") + title + "\n";
    char line[128];
    if (facts.opened) {
        text += "File Created On: " + DateText(facts.created) + "\n";
        text += "File Last Modified On: " + DateText(facts.modified) + "\n";
        // Rounds down to whole kilobytes: a 1,500-byte file shows 1kb, and anything under 1024
        // bytes shows 0kb.
        std::snprintf(line, sizeof line, "File Size: %llukb\n", facts.size / 1024);
        text += line;
    } else {
        text += "File Created On: unknown\nFile Last Modified On: unknown\nFile Size: unknown\n";
    }
    // The memory size is also GetSize() divided by 1024 and rounded down. Output longer than the
    // 128-character buffer is cut off, not overflowed.
    std::snprintf(
        line, sizeof line, "\nImage Width: %i\nImage Height: %i\nImage Size in Memory: %ukb\nImage Color Debth: %i\n",
        int(picture.GetWidth()), int(picture.GetHeight()), unsigned(picture.GetSize() / 1024), int(picture.GetBpp()));
    text += line;
    text += ColorTypeLine(picture.ColorKind());
    return text;
}

DWORD AttributesFor(bool hidden, bool readOnly) {
    // Example: hidden alone gives FILE_ATTRIBUTE_HIDDEN, both give READONLY | HIDDEN, and neither
    // would give 0.
    const DWORD attributes = (readOnly ? FILE_ATTRIBUTE_READONLY : 0) | (hidden ? FILE_ATTRIBUTE_HIDDEN : 0);
    // "Normal" stands for no attribute at all.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

void OpenFileInfoDialog(AppState& app) { OpenParameterDialog(app, IDD_FILE_INFO, FileInfoDialogProc); }

}  // namespace lumora
