// The Open-file (or Save-as) dialog.
#pragma once

#include <cstdint>
#include <string>

#include "framework/dialog/wnd.h"

class CFileDialog {
public:
    // filter: pairs of "Description|pattern;pattern|", ending with an extra '|'.
    // defaultExt is appended (without its dot) to a typed name that has no extension.
    CFileDialog(BOOL openFileDialog, const char* defaultExt = nullptr, const char* fileName = nullptr,
                std::uint32_t flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                CWnd* parentWnd = nullptr);

    // IDOK or IDCANCEL.
    INT_PTR DoModal();
    // The chosen file's full path.
    std::string GetPathName() const { return m_strPathName; }

    // "Name (*.a)|*.a;*.b||" to the back end's form: Qt's name filters, one per line; on
    // Windows the same pairs with NULs for the bars.
    static std::string ConvertFilter(const char* filter);

private:
    BOOL m_bOpenFileDialog;
    std::string m_strDefExt;
    std::string m_strFileName;
    std::uint32_t m_dwFlags;
    std::string m_strFilter;
    CWnd* m_pParentWnd;
    std::string m_strPathName;
};
