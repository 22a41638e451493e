// The file dialog: the platform's common Open and Save As dialogs.
#include "framework/dialog/win32/win32.h"

#include <algorithm>
#include <vector>

std::string CFileDialog::ConvertFilter(const char* filter)
{
    // The platform takes the same pairs with NULs for the bars, ending with two.
    std::string converted = filter ? filter : "";
    std::replace(converted.begin(), converted.end(), '|', '\0');
    return converted;
}

INT_PTR CFileDialog::DoModal()
{
    const std::wstring filter = win32::ToUtf16(ConvertFilter(m_strFilter.c_str()));
    std::wstring ext = win32::ToUtf16(m_strDefExt);
    if (!ext.empty() && ext.front() == L'.') ext.erase(0, 1);
    std::vector<wchar_t> name(32768, L'\0');  // room for the longest path the platform knows
    const std::wstring initial = win32::ToUtf16(m_strFileName);
    std::copy_n(initial.begin(), std::min(initial.size(), name.size() - 1), name.begin());

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
    // The user may type the name of a file that is not there: opening it says so. The
    // process's current directory stays where it was.
    ofn.Flags = m_dwFlags | OFN_EXPLORER | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    const BOOL chosen = m_bOpenFileDialog ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    if (!chosen || name[0] == L'\0') return IDCANCEL;
    m_strPathName = win32::ToUtf8(name.data());
    return IDOK;
}
