// Resource and control ids of the desktop program.
#pragma once

#include "framework/dialog/types.h"

inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDS_ABOUTBOX = 101;
inline constexpr UINT IDD_CONVERTER_DIALOG = 102;
inline constexpr UINT IDR_MAINFRAME = 128;

inline constexpr UINT IDC_TSFILE = 1000;
inline constexpr UINT IDC_PROGRESS = 1001;
inline constexpr UINT IDC_SCRAMBLER = 1002;
inline constexpr UINT IDC_INTERLEAVE = 1003;
inline constexpr UINT IDC_RATE_1_2 = 1006;
inline constexpr UINT IDC_RATE_2_3 = 1007;
inline constexpr UINT IDC_RATE_3_4 = 1008;
inline constexpr UINT IDC_RATE_5_6 = 1009;
inline constexpr UINT IDC_RATE_7_8 = 1010;

// System-menu command; the low four bits are the platform's.
inline constexpr UINT IDM_ABOUTBOX = 0x0010;
