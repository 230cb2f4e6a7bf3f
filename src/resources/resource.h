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
#define IDD_RESIZE                  285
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
#define IDR_LICENSE_TEXT            340
#define IDR_NOTICES_TEXT            341

// The tool windows (ToolWindows.rc).

// The slide-show and capture dialogs (SlideShowCapture.rc).

// Printing (Printing.rc).
