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
#define IDD_SLIDE_SHOW              294
#define IDC_SLIDE_INTERVAL          1017
#define IDC_SLIDE_STRETCH           1022
#define IDC_SLIDE_CENTER            1024
#define IDC_SLIDE_TILE              1039
#define IDC_SLIDE_SELECT            1083
#define IDC_SLIDE_RANDOM            1084
#define IDC_SLIDE_RECURSIVE         1085
#define IDC_SLIDE_REPEAT            1086
#define IDC_SLIDE_INTERVAL_TEXT     1087
#define IDC_SLIDE_PATH              1089
#define IDD_CAPTURE_WINDOW          296
#define IDC_CAPTURE_LIST            1027

// Printing (Printing.rc).
