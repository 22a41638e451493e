// The handful of platform types, message numbers and flags the dialog framework speaks.
// Numbers follow the usual numbering, so that ids such as ID_HELP (57670) read as expected.
#pragma once

#include <cstdint>

using BOOL = std::int32_t;  // a 32-bit boolean, as dialog data fields hold it
inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;

#if defined(_WIN32)
// The platform's own handles, declared as its headers declare them, so that both agree.
struct HWND__;
struct HICON__;
struct HMENU__;
using HWND = HWND__*;
using HICON = HICON__*;  // loaded as shared: valid for the life of the process
using HMENU = HMENU__*;
#else
class QWidget;
class QIcon;
class QMenu;
using HWND = QWidget*;
using HICON = const QIcon*;  // owned by the resource cache, valid for the life of the process
using HMENU = QMenu*;
#endif
using HCURSOR = HICON;

constexpr UINT LOWORD(WPARAM w) { return static_cast<UINT>(w & 0xFFFF); }
constexpr UINT HIWORD(WPARAM w) { return static_cast<UINT>((w >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(UINT low, UINT high) { return (WPARAM(high & 0xFFFF) << 16) | (low & 0xFFFF); }

// Messages.
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_ICONERASEBKGND = 0x0027;
inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT PBM_SETRANGE32 = 0x0406;
inline constexpr UINT PBM_SETPOS = 0x0402;

// Notification codes carried in the high word of a command.
inline constexpr UINT BN_CLICKED = 0;

// Standard command ids.
inline constexpr UINT IDOK = 1;
inline constexpr UINT IDCANCEL = 2;
inline constexpr UINT ID_HELP = 0xE146;  // 57670
inline constexpr UINT SC_CLOSE = 0xF060;

// Window, dialog and control styles used by dialog templates.
inline constexpr std::uint32_t WS_POPUP = 0x80000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_DISABLED = 0x08000000;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000;
inline constexpr std::uint32_t WS_BORDER = 0x00800000;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000;
inline constexpr std::uint32_t DS_MODALFRAME = 0x0080;
inline constexpr std::uint32_t DS_FIXEDSYS = 0x0008;
inline constexpr std::uint32_t WS_EX_APPWINDOW = 0x00040000;
inline constexpr std::uint32_t SS_NOPREFIX = 0x0080;

// Menu items.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;

// Message boxes.
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_ICONSTOP = 0x0010;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;

// Open-file dialog flags.
inline constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x0002;
inline constexpr std::uint32_t OFN_HIDEREADONLY = 0x0004;

// System metrics.
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
#if defined(_WIN32)
extern "C" __declspec(dllimport) int __stdcall GetSystemMetrics(int index);  // the platform's own
#else
int GetSystemMetrics(int index);
#endif
