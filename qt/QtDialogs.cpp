// The window's two modal dialogs: the error box and the open-file dialog.
#include "window/WindowLayout.h"
#include "QtUpdateWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

using namespace quorvel;

void QtUpdateWindow::showError(const std::string& message)
{
    if (m_errorHook) {
        m_errorHook(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString::fromStdString(message), QMessageBox::Ok,
                    this);
    box.exec();
}

bool QtUpdateWindow::runOpenDialog(std::string& fileName)
{
    if (m_openDialogHook)
        return m_openDialogHook(fileName);

    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QString::fromLatin1(WindowLayout::FirmwareExtension));
    // One entry, shown as "Quorvel Firmware File[*.QVF]" (the pattern list in
    // parentheses is hidden). File names on Linux are case-sensitive, and a copy
    // of an image there is often "update.qvf": the lower-case spelling is matched too.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(QStringLiteral("%1 (%2 %3)")
                             .arg(QString::fromLatin1(WindowLayout::FirmwareFilterName),
                                  QString::fromLatin1(WindowLayout::FirmwareFilterPattern),
                                  QString::fromLatin1(WindowLayout::FirmwareFilterPattern).toLower()));
    if (!fileName.empty()) {
        const QFileInfo previous(QString::fromStdString(fileName));
        dialog.setDirectory(previous.absolutePath());
        dialog.selectFile(previous.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = QDir::toNativeSeparators(dialog.selectedFiles().constFirst()).toStdString();
    return true;
}
