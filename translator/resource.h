// Identifiers of the Windows program's resources (corvane.rc) and of the
// system file dialog's controls that the program changes.
#pragma once

// String table.
#define IDS_FONT_FAMILY 200
#define IDS_BROWSE_TITLE 201
#define IDS_CAPTION 202
#define IDS_START 203
#define IDS_EXIT 204
#define IDS_OUTPUT_LABEL 205
#define IDS_CANCELLING 206

// The progress dialog.
#define IDD_PROGRESS 300
#define IDC_FILE_NAME 102
#define IDC_PROGRESS_BAR 103
#define IDC_PERCENT 104

// The child template added to the file dialog.
#define IDD_FILE_EXTRA 301
#define IDC_OUTPUT_FOLDER 100
#define IDC_BROWSE 101

// The palette: 256 little-endian colour values.
#define IDR_PALETTE 128

// Controls of the system's Explorer-style file dialog.
#define IDC_FILE_TYPE_LABEL 1089 // stc2
#define IDC_FILE_NAME_LABEL 1090 // stc3
#define IDC_FILE_TYPE_LIST 1136  // cmb1
#define IDC_FILE_NAME_COMBO 1148 // cmb13, the file name box of newer systems
#define IDC_FILE_NAME_BOX 1152   // edt1
