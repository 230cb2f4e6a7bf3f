// Resource identifiers of Lumora.exe.
#pragma once

#define IDI_LUMORA            101   // the program's icon
#define IDR_STARTUP_PICTURE   319   // the start-up picture, resource type "JPG"

// The open dialog's preview panel (Document.rc).
#define IDD_OPEN_PREVIEW        144
#define IDC_PREVIEW_BOX         1010
#define IDC_PREVIEW_WIDTH       1013
#define IDC_PREVIEW_HEIGHT      1014
#define IDC_PREVIEW_DEPTH       1015
#define IDC_PREVIEW_COLOR_TYPE  1016

// The pages of the Options sheet and of the About sheet (Sheets.rc).
#define IDD_OPTIONS_PAGE            280
#define IDD_FILE_ASSOCIATIONS_PAGE  282
#define IDD_CAPTURE_OPTIONS_PAGE    283
#define IDD_MORE_OPTIONS_PAGE       302
#define IDD_ABOUT_PAGE              328
#define IDD_CREDITS_PAGE            329
#define IDD_LICENSE_PAGE            330
#define IDD_HELP_PAGE               331

// The effect parameter dialogs, Image Mixer and Combiner, File Information
// (ParameterDialogs.rc).

// The tool windows (ToolWindows.rc).

// The slide-show and capture dialogs (SlideShowCapture.rc).

// Printing (Printing.rc).
#define IDD_PRINTING                251   // "Printing...", while the page is spooled
#define IDD_PRINT_OPTIONS           254   // "Printing Options:"
#define IDC_PRINT_PREVIEW           1017
#define IDC_PRINT_PRINT             1019
#define IDC_PRINT_BEST_FIT          1021
#define IDC_PRINT_STRETCH           1022
#define IDC_PRINT_ORIGINAL_SIZE     1023
#define IDC_PRINT_CENTER            1024
#define IDC_PRINT_FILE_INFO         1025
