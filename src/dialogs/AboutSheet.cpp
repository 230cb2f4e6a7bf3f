/*
 * Builds the texts of the About sheet's four pages and fills each page's edit control when that
 * page receives WM_INITDIALOG. Each page procedure returns FALSE for every other message. The
 * About and Credits texts are fixed line arrays joined with CR LF, and Help is a fixed string. The
 * License text is read from two RCDATA resources of the module held in App().moduleInstance.
 * Initialising the About page also changes the parent sheet: it hides the sheet's OK button and
 * renames Cancel to "Close".
 */
#include "dialogs/AboutSheet.h"

#include "app/AppState.h"
#include "resources/resource.h"

namespace lumora {

namespace {

// Each entry becomes one line of the edit. An empty string gives a blank line, because JoinLines
// puts CR LF between all entries.
const char* const kAboutLines[] = {
    "Lumora 1.0",
    "",
    "A fast and simple image viewer and editor",
    "for Windows.",
    "",
    "Lumora shows one picture at a time and draws",
    "it through DirectDraw 4 (DirectX 6 or later),",
    "so even large pictures open and move quickly.",
    "",
    "There is no multi-document layout: every",
    "setting and tool lives in a small dialog of",
    "its own, reached from the right-button menu,",
    "a few keys and five floating tool windows.",
    "",
    "It reads BMP, JPEG, GIF, PNG, TIFF, ICO, PCX,",
    "WBMP, TGA, WMF/EMF, JPEG-2000, PGX, PNM and",
    "Sun raster pictures, and saves BMP, JPEG,",
    "PNG and GIF, with about fifty effects and a",
    "ten-step undo in between.",
    "",
    "Lumora is free software under the MIT licence.",
    "The Lumora developers",
};

const char* const kCreditsLines[] = {
    "Thank you to the people behind the libraries",
    "that Lumora is built on:",
    "",
    "libjpeg-turbo - JPEG reading and writing",
    "The libjpeg-turbo Project and D. R. Commander.",
    "This software is based in part on the work",
    "of the Independent JPEG Group",
    "(Thomas G. Lane, Guido Vollbeding).",
    "",
    "libpng - PNG reading and writing",
    "The PNG Reference Library Authors,",
    "Cosmin Truta and Glenn Randers-Pehrson.",
    "",
    "zlib - compression",
    "Jean-loup Gailly and Mark Adler.",
    "",
    "libtiff - TIFF reading and writing",
    "Sam Leffler and Silicon Graphics, Inc.",
    "",
    "OpenJPEG - JPEG-2000 reading and writing",
    "Universite catholique de Louvain (UCL),",
    "Professor Benoit Macq and the OpenJPEG",
    "contributors.",
    "",
    "Their licences and notices are on the",
    "License page and in THIRD-PARTY-NOTICES.txt.",
};

// Joins the N entries with CR LF between them and none after the last, so {"a", "", "b"} gives
// "a\r\n\r\nb". N comes from the array's type, so a line can be added to either array without
// keeping a count.
template <size_t N>
std::string JoinLines(const char* const (&lines)[N]) {
    std::string text;
    for (size_t i = 0; i < N; ++i) {
        if (i) text += "\r\n";
        text += lines[i];
    }
    return text;
}

// A text resource (UTF-8) as wide text with CR LF line ends.
std::wstring TextResource(HMODULE module, int id) {
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));  // RT_RCDATA
    // A missing resource, a failed load or an empty resource each give an empty string rather than
    // an error.
    if (!found) return std::wstring();
    HGLOBAL loaded = LoadResource(module, found);
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    const DWORD size = SizeofResource(module, found);
    if (!bytes || size == 0) return std::wstring();
    // The first call only measures the UTF-16 length of the size bytes; the length is passed, so
    // no terminating zero is needed. The second call writes into a string of exactly that length.
    // A count of 0 on invalid input leaves both strings empty.
    const int count = MultiByteToWideChar(CP_UTF8, 0, bytes, int(size), nullptr, 0);
    std::wstring wide(size_t(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes, int(size), &wide[0], count);
    std::wstring text;
    // Leaves room for one added CR per 40 characters, since a CR is inserted before each LF.
    text.reserve(wide.size() + wide.size() / 40);
    // Normalises line ends by dropping every CR and writing each LF as CR LF. LF-only and CR LF
    // files therefore both come out as CR LF, and a lone CR disappears.
    for (wchar_t c : wide) {
        if (c == L'\r') continue;
        if (c == L'\n') text += L'\r';
        text += c;
    }
    return text;
}

void FillEdit(HWND page, int id, const std::string& text) { SetDlgItemTextA(page, id, text.c_str()); }

BOOL OnAboutInit(HWND page) {
    FillEdit(page, IDC_ABOUT_TEXT, AboutText());
    // The sheet only informs: one button, "Close".
    HWND sheet = GetParent(page);
    ShowWindow(GetDlgItem(sheet, IDOK), SW_HIDE);
    SetDlgItemTextA(sheet, IDCANCEL, "Close");
    return TRUE;
}

BOOL OnLicenseInit(HWND page) {
    HWND edit = GetDlgItem(page, IDC_LICENSE_TEXT);
    // EM_SETLIMITTEXT with 0 raises the edit's limit to its maximum. This must happen before the
    // text is set, or the licence and notices could be cut at the default limit.
    SendMessageA(edit, EM_SETLIMITTEXT, 0, 0);
    // Uses the wide call because the UTF-8 resources were converted to UTF-16, which keeps
    // characters outside the ANSI code page.
    SetWindowTextW(edit, LicenseText(reinterpret_cast<HMODULE>(App().moduleInstance)).c_str());
    return TRUE;
}

}  // namespace

std::string AboutText() { return JoinLines(kAboutLines); }
std::string CreditsText() { return JoinLines(kCreditsLines); }
std::string HelpText() { return "Comming Soon."; }

std::wstring LicenseText(HMODULE module) {
    // The licence, a blank line, then the notices. A part whose resource cannot be read is empty,
    // but the separator is still there.
    return TextResource(module, IDR_LICENSE_TEXT) + L"\r\n\r\n" + TextResource(module, IDR_NOTICES_TEXT);
}

INT_PTR CALLBACK AboutPageProc(HWND page, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? OnAboutInit(page) : FALSE;
}

INT_PTR CALLBACK CreditsPageProc(HWND page, UINT msg, WPARAM, LPARAM) {
    if (msg != WM_INITDIALOG) return FALSE;
    FillEdit(page, IDC_CREDITS_TEXT, CreditsText());
    return TRUE;
}

INT_PTR CALLBACK LicensePageProc(HWND page, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? OnLicenseInit(page) : FALSE;
}

INT_PTR CALLBACK HelpPageProc(HWND page, UINT msg, WPARAM, LPARAM) {
    if (msg != WM_INITDIALOG) return FALSE;
    FillEdit(page, IDC_HELP_TEXT, HelpText());
    return TRUE;
}

}  // namespace lumora
