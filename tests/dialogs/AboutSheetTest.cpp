// The "About Lumora" sheet as the user meets it: one "Close" button, the
// four pages' texts, the licence and the libraries' notices.
#include "DialogTestSupport.h"

#include <prsht.h>

#include "dialogs/AboutSheet.h"
#include "resources/resource.h"

using namespace dialogtest;

namespace {

// Fixture with no members of its own: each test gets DialogTest's main window and document.
class AboutSheet : public DialogTest {};

// What the watcher records for one page: its edit's text and whether the edit has the ES_CENTER
// style.
struct PageSeen {
    std::string text;
    bool centred = false;
};

// GetWindowTextA needs room for the terminating zero, so the buffer holds length + 1 characters
// and is then cut back to length; a 5-character edit gets a 6-byte buffer that ends as a
// 5-character string.
std::string EditText(HWND edit) {
    const int length = GetWindowTextLengthA(edit);
    std::string text(size_t(length) + 1, '\0');
    GetWindowTextA(edit, &text[0], length + 1);
    text.resize(size_t(length));
    return text;
}

}  // namespace

TEST_F(AboutSheet, ShowsFourPagesAndOnlyACloseButton) {
    // Each default is the opposite of the outcome the checks below expect, so a field the watcher
    // never sets fails its check.
    struct Seen {
        bool found = false;
        bool okVisible = true;
        std::string cancelText;
        bool cancelVisible = false;
        PageSeen pages[4];
        bool closed = false;
    } seen;
    // The edit to read on each page, in page order; edits[i] belongs to page i.
    const int edits[4] = {IDC_ABOUT_TEXT, IDC_CREDITS_TEXT, IDC_LICENSE_TEXT, IDC_HELP_TEXT};
    {
        // The lambda does all the work on the sheet, and `seen` is read only after this block,
        // when the watcher object is gone.
        DialogWatcher watcher([&] {
            // A null window leaves found false, and the ASSERT below stops the test.
            HWND sheet = WaitForOwnDialog("About Lumora");
            if (!sheet) return;
            seen.found = true;
            seen.okVisible = IsWindowVisible(GetDlgItem(sheet, IDOK)) != FALSE;
            seen.cancelVisible = IsWindowVisible(GetDlgItem(sheet, IDCANCEL)) != FALSE;
            char text[64] = {};
            GetDlgItemTextA(sheet, IDCANCEL, text, sizeof text);
            seen.cancelText = text;
            for (int i = 0; i < 4; ++i) {
                // Each page is selected before its window is fetched, because a property sheet
                // creates a page's window only when that page is first shown.
                SendMessageA(sheet, PSM_SETCURSEL, WPARAM(i), 0);
                HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
                HWND edit = GetDlgItem(page, edits[i]);
                seen.pages[i].text = EditText(edit);
                seen.pages[i].centred = (GetWindowLongA(edit, GWL_STYLE) & ES_CENTER) != 0;
            }
            // The sheet is polled every 20 ms for up to 5000 ms; the unsigned subtraction still
            // gives the elapsed time if the tick count wraps.
            Press(sheet, IDCANCEL);
            const DWORD start = GetTickCount();
            while (IsWindow(sheet) && GetTickCount() - start < 5000) Sleep(20);
            seen.closed = !IsWindow(sheet);
        });
        // Chooses the command that opens the sheet, which the watcher above then drives and
        // closes.
        Command(10016);
    }
    ASSERT_TRUE(seen.found);
    EXPECT_FALSE(seen.okVisible);
    EXPECT_TRUE(seen.cancelVisible);
    EXPECT_EQ(seen.cancelText, "Close");
    EXPECT_TRUE(seen.closed);
    // Once the sheet has gone, the main window must take input again.
    EXPECT_TRUE(IsWindowEnabled(App().mainWindow));

    // About: the program, DirectDraw 4, the dialogs instead of documents.
    const std::string& about = seen.pages[0].text;
    EXPECT_EQ(about, lumora::AboutText());
    EXPECT_NE(about.find("DirectDraw 4 (DirectX 6 or later)"), std::string::npos);
    EXPECT_NE(about.find("The Lumora developers"), std::string::npos);
    EXPECT_TRUE(seen.pages[0].centred);
    // Credits: the libraries the program contains.
    const std::string& credits = seen.pages[1].text;
    for (const char* library : {"libjpeg-turbo", "libpng", "zlib", "libtiff", "OpenJPEG", "Independent JPEG Group"})
        EXPECT_NE(credits.find(library), std::string::npos) << library;
    EXPECT_TRUE(seen.pages[1].centred);
    // License: Lumora's licence and each library's notice, line ends as an
    // edit shows them.
    const std::string& license = seen.pages[2].text;
    for (const char* notice : {"MIT License", "Copyright (c) The Lumora developers",
                               "This software is based in part on the work of the Independent JPEG Group",
                               "The Modified (3-clause) BSD License", "PNG Reference Library License version 2",
                               "Jean-loup Gailly and Mark Adler", "Sam Leffler", "Silicon Graphics",
                               "Universite catholique de Louvain", "Redistributions in binary form must reproduce"})
        EXPECT_NE(license.find(notice), std::string::npos) << notice;
    // Line ends must be "\r\n" pairs: a blank line is then "\r\n\r\n", which holds neither "\n\n"
    // nor "\r\r".
    EXPECT_EQ(license.find("\n\n"), std::string::npos);
    EXPECT_EQ(license.find("\r\r"), std::string::npos);
    // Two neighbouring notice lines must be joined by a "\r\n" pair.
    EXPECT_NE(license.find("D. R. Commander.  All Rights Reserved.\r\nCopyright (C)2015 Viktor Szathm"),
              std::string::npos);
    // Help.
    EXPECT_EQ(seen.pages[3].text, "Comming Soon.");
}
