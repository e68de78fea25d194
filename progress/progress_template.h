// The progress dialog's built-in layout, so that it needs no resource: an
// in-memory dialog template (the plain DLGTEMPLATE form, strings in UTF-16)
// with a status line, a percentage bar and a cancel button.
#pragma once

#include <windows.h>

#include <cstddef>

// Control ids in the built-in template.
enum : int {
    PROGRESS_TEMPLATE_CANCEL_ID = IDCANCEL,  // 2
    PROGRESS_TEMPLATE_BAR_ID = 1018,
    PROGRESS_TEMPLATE_STATUS_ID = 1026,
};

// The template, DWORD-aligned as the dialog box functions require.
const DLGTEMPLATE* ProgressDialogTemplate();
// Its length in bytes (202).
std::size_t ProgressDialogTemplateSize();
