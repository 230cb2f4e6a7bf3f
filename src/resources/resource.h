// Resource identifiers of Lumora.exe.
#pragma once

#define IDI_LUMORA            101   // the program's icon
// Stored under the custom resource type "JPG", so it is found by that type name together with this
// number.
#define IDR_STARTUP_PICTURE   319   // the start-up picture, resource type "JPG"

// The open dialog's preview panel (Document.rc).
#define IDD_OPEN_PREVIEW        144
// These control ids need to differ only within the open dialog's preview panel; a value changed
// here must match the control in Document.rc, as the code and the template meet only through the
// number.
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
#define IDD_RESIZE                  285
// No two IDD_ values in this header are equal, across every dialog group, because dialog templates
// are found by number; a new dialog needs a number not yet used by any of them.
#define IDD_DITHER                  287
#define IDD_DECREASE_DEPTH          289
#define IDD_FILE_INFO               293
#define IDD_BRIGHTNESS_CONTRAST     297
#define IDD_IMAGE_MIXER             299
#define IDD_IMAGE_COMBINER          303
#define IDD_ROTATE_BY_ANGLE         336
#define IDD_WARP                    337
// The box every previewing dialog draws its picture in.
#define IDC_DIALOG_PREVIEW          1017
// Resize Image.
#define IDC_RESIZE_HEIGHT           1072
#define IDC_RESIZE_WIDTH            1073
#define IDC_KEEP_ASPECT             1093
#define IDC_BILINEAR                1074
// 1038 recurs below for controls of other dialogs and sheet pages; a control id needs to be unique
// only inside its own template, so a new Resize Image control must avoid the numbers already in
// that template, not those of other dialogs.
#define IDC_NEAREST_PIXEL           1038
#define IDC_BICUBIC                 1075
// Rotate By Angle and Warp.
#define IDC_ANGLE_LABEL             1119
#define IDC_ANGLE_TRACKBAR          1120
#define IDC_WARP_TRACKBAR           1121
#define IDC_WARP_LABEL              1122
// Adjust Brightness/Contrast/Gamma.
#define IDC_BRIGHTNESS_TRACKBAR     1043
#define IDC_CONTRAST_TRACKBAR       1091
#define IDC_GAMMA_TRACKBAR          1090
// Decrease Color Debth and Dither.
#define IDC_QUANTIZER               1036
#define IDC_ERROR_DIFFUSION         1079
#define IDC_DEPTH_1BPP              1077
#define IDC_DEPTH_4BPP              1038
#define IDC_DEPTH_8BPP              1039
#define IDC_FLOYD_STEINBERG         1076
#define IDC_ORDERED_DITHERING       1038
// Image Mixer and Image Combiner.
#define IDC_MIX_LIST                1028
#define IDC_PREVIEW_BUTTON          1097
#define IDC_SOURCE1_PATH            1095
#define IDC_SOURCE1_BROWSE          1094
#define IDC_SOURCE2_PATH            1096
#define IDC_SOURCE2_BROWSE          1070
#define IDC_RED_PATH                1111
#define IDC_GREEN_PATH              1112
#define IDC_BLUE_PATH               1113
#define IDC_ALPHA_PATH              1114
#define IDC_RED_BROWSE              1107
#define IDC_GREEN_BROWSE            1108
#define IDC_BLUE_BROWSE             1109
#define IDC_ALPHA_BROWSE            1110
#define IDC_RED_CHANNEL             1103
#define IDC_GREEN_CHANNEL           1104
#define IDC_BLUE_CHANNEL            1105
#define IDC_ALPHA_CHANNEL           1106
// File Information.
#define IDC_FILE_INFO_TEXT          1082
#define IDC_FILE_HIDDEN             1080
#define IDC_FILE_READ_ONLY          1081
// The text boxes of the About sheet's pages (Sheets.rc) and the notices the
// License page shows.
#define IDC_ABOUT_TEXT              1115
#define IDC_CREDITS_TEXT            3
#define IDC_LICENSE_TEXT            1116
#define IDC_HELP_TEXT               1117
// Resources are found by type and number together, so these text resources may share 340 and 341
// with the dialogs IDD_MAGNIFY and IDD_BROWSER.
#define IDR_LICENSE_TEXT            340
#define IDR_NOTICES_TEXT            341

// The tool windows (ToolWindows.rc).
#define IDD_EDIT_TOOLS          335
#define IDD_HISTOGRAM           338
#define IDD_COLOR_PICKER        339
#define IDD_MAGNIFY             340
#define IDD_BROWSER             341
#define IDC_HISTOGRAM_RED       1123
#define IDC_HISTOGRAM_GREEN     1124
#define IDC_HISTOGRAM_BLUE      1125
#define IDC_HISTOGRAM_LOG       1127
#define IDC_HISTOGRAM_GRAY      1128
#define IDC_PICKER_SWATCH       1129
#define IDC_PICKER_RED          1130
#define IDC_PICKER_GREEN        1131
#define IDC_PICKER_BLUE         1132
#define IDC_PICKER_ENABLE       1133
#define IDC_PICKER_TEXT         1134
#define IDC_MAGNIFY_BOX         1135
#define IDC_MAGNIFY_AREA        1137

// The controls of the Options pages (Sheets.rc). Ids repeat across pages.
#define IDC_OPT_ON_TOP              1030
#define IDC_OPT_AUTO_CENTER         1031
#define IDC_OPT_AUTO_RESIZE         1032
#define IDC_OPT_CAPTION             1033
#define IDC_OPT_ASPECT              1034
#define IDC_OPT_SINGLE_INSTANCE     1035
#define IDC_OPT_GIF_QUANTIZER       1036
#define IDC_OPT_GIF_LZW             1038
#define IDC_OPT_GIF_RLE             1039
#define IDC_OPT_GIF_NONE            1040
#define IDC_OPT_JPEG_QUALITY        1046
#define IDC_OPT_JPEG_QUALITY_TEXT   1048
#define IDC_MORE_DEFAULT_PATH       2000
#define IDC_MORE_BROWSE             1098
#define IDC_MORE_RESIZE_PERCENT     1043
#define IDC_MORE_WINDOW_PERCENT     1099
#define IDC_MORE_SIZING_TEXT        1101
#define IDC_MORE_CONFIRM_DELETE     1100
#define IDC_MORE_USE_DEFAULT_PATH   1102
// IDC_ASSOC_BMP, IDC_ASSOC_JPEG and IDC_ASSOC_PNG share 1038, 1055 and 1056 with IDC_CAPTURE_BMP,
// IDC_CAPTURE_JPEG and IDC_CAPTURE_PNG; the pages are separate dialogs, each with its own
// notifications, so the repeat is allowed.
#define IDC_ASSOC_BMP               1038
#define IDC_ASSOC_JPEG              1055
#define IDC_ASSOC_JPEG2K            1060
#define IDC_ASSOC_GIF               1061
#define IDC_ASSOC_PNG               1056
#define IDC_ASSOC_TIFF              1063
#define IDC_ASSOC_ICO               1035
#define IDC_ASSOC_PCX               1036
#define IDC_ASSOC_WBMP              1064
#define IDC_ASSOC_EMF               1065
#define IDC_ASSOC_PGX               1066
#define IDC_ASSOC_PNM               1067
#define IDC_ASSOC_RAS               1068
#define IDC_ASSOC_SELECT_ALL        1069
#define IDC_ASSOC_SELECT_NONE       1070
#define IDC_CAPTURE_PATH            1057
#define IDC_CAPTURE_BROWSE          1054
#define IDC_CAPTURE_AUTO_SAVE       1053
#define IDC_CAPTURE_BMP             1038
#define IDC_CAPTURE_JPEG            1055
#define IDC_CAPTURE_PNG             1056

// The slide-show and capture dialogs (SlideShowCapture.rc).
#define IDD_SLIDE_SHOW              294
// 1017 is also IDC_DIALOG_PREVIEW and IDC_PRINT_PREVIEW, and 1022 and 1024 repeat as
// IDC_PRINT_STRETCH and IDC_PRINT_CENTER; these belong to different dialogs.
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
#define IDD_PRINTING                251   // "Printing...", while the page is spooled
// Created modeless over the disabled main window once the setup dialog returns a printer; pressing
// Print destroys it and brings up IDD_PRINTING while the page is sent.
#define IDD_PRINT_OPTIONS           254   // "Printing Options:"
// The options dialog draws its preview only for WM_DRAWITEM whose wParam equals this id; other
// owner-drawn items go to default handling.
#define IDC_PRINT_PREVIEW           1017
#define IDC_PRINT_PRINT             1019
// CheckRadioButton in Print.cpp checks one id and clears every id from IDC_PRINT_BEST_FIT to
// IDC_PRINT_ORIGINAL_SIZE, so these three must stay consecutive (1021-1023) with no other control
// numbered between them.
#define IDC_PRINT_BEST_FIT          1021
#define IDC_PRINT_STRETCH           1022
#define IDC_PRINT_ORIGINAL_SIZE     1023
// Both check boxes start unchecked each time the options dialog opens, and their state is read
// back with IsDlgButtonChecked on every click.
#define IDC_PRINT_CENTER            1024
#define IDC_PRINT_FILE_INFO         1025
