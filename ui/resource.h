// Resource ids of the main dialog (ui/main_dialog.rc).
#pragma once

#define IDD_DOWNLOADER 102
#define IDI_MAIN 128

#define IDC_EDIT_FILE 1000
#define IDC_COMBO_PORT 1001
#define IDC_COMBO_SPEED 1002
#define IDC_BUTTON_BROWSE 1003
