/*
 * Keeps the file dialog's settings as given, each null string argument taken as an empty string,
 * for DoModal to use.
 */
#include "framework/dialog/file_dialog.h"

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName, std::uint32_t flags,
                         const char* filter, CWnd* parentWnd)
    : m_bOpenFileDialog(openFileDialog),
      m_strDefExt(defaultExt ? defaultExt : ""),
      m_strFileName(fileName ? fileName : ""),
      m_dwFlags(flags),
      m_strFilter(filter ? filter : ""),
      m_pParentWnd(parentWnd)
{
}
