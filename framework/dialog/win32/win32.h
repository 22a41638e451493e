// The Windows headers for the Win32 back end, after the framework's own: those declare names
// (TRUE, WM_PAINT, ...) that the platform defines as macros with the same values, and the
// macros must come last. Then the platform's A/W macros that would rename the framework's
// members are undone, and text crosses the boundary in UTF-16.
#pragma once

#include "framework/dialog/app.h"
#include "framework/dialog/controls.h"
#include "framework/dialog/dialog.h"
#include "framework/dialog/file_dialog.h"
#include "framework/dialog/resources.h"
#include "framework/dialog/types.h"
#include "framework/dialog/wnd.h"

#ifndef UNICODE
#define UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#undef AppendMenu
#undef DefWindowProc
#undef SendMessage
#undef SetWindowText

#include <string>
#include <string_view>

namespace win32 {

// UTF-8 inside, UTF-16 at every call to the platform. Invalid sequences become U+FFFD.
std::wstring ToUtf16(std::string_view text);
std::string ToUtf8(std::wstring_view text);

}  // namespace win32
