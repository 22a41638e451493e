// The file dialog: Qt's own.
#include "framework/dialog/file_dialog.h"

#include <QFileDialog>
#include <QStringList>

std::string CFileDialog::ConvertFilter(const char* filter)
{
    // Pairs separated by '|': description, then patterns separated by ';'.
    QStringList parts = QString::fromUtf8(filter ? filter : "").split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i];
        if (description.isEmpty()) break;  // the "||" that ends the list
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString shown = QStringLiteral("(%1)").arg(patterns);
        // The toolkit reads the patterns from the last parentheses of the description.
        filters << (description.endsWith(shown) ? description : description + QLatin1Char(' ') + shown);
    }
    return filters.join(QLatin1Char('\n')).toStdString();
}

INT_PTR CFileDialog::DoModal()
{
    QFileDialog dialog(m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr);
    // The toolkit's own dialog, the same on every desktop, so it behaves as described here.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // The user may type the name of a file that is not there: opening it says so.
    dialog.setFileMode(QFileDialog::AnyFile);
    // Asking before overwriting only means something when saving.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(m_dwFlags & OFN_OVERWRITEPROMPT));
    QString ext = QString::fromUtf8(m_strDefExt);
    if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    dialog.setDefaultSuffix(ext);
    const std::string filters = ConvertFilter(m_strFilter.c_str());
    if (!filters.empty()) dialog.setNameFilters(QString::fromStdString(filters).split(QLatin1Char('\n')));
    if (!m_strFileName.empty()) dialog.selectFile(QString::fromUtf8(m_strFileName));
    dialog.setWindowModality(Qt::WindowModal);

    if (dialog.exec() != QDialog::Accepted) return IDCANCEL;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return IDCANCEL;
    m_strPathName = files.first().toStdString();
    return IDOK;
}
