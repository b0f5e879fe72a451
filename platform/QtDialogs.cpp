// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace korlin {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A box is owned by the window while it is on screen.  While it is still
// hidden (the start-up asks before it shows it) a box of its own would make
// its native window early, and Qt would then take the window's saved position
// for its client area instead of its frame: the window would open one title
// bar higher at every start.
QWidget* parentFor(QWidget* owner) { return owner && owner->isVisible() ? owner : nullptr; }

void okBox(QWidget* owner, const std::string& caption, const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, q(caption), q(text), QMessageBox::Ok, parentFor(owner));
    // Above the splash, which stays on top while the start-up asks.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

} // namespace

std::string qtFilterFromPairs(const std::string& pairs)
{
    QStringList parts = q(pairs).split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        const QString pattern = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        if (!name.contains(QLatin1Char('(')))
            name += QStringLiteral(" (") + pattern + QLatin1Char(')');
        out << name;
    }
    return out.join(QStringLiteral(";;")).toStdString();
}

void QtDialogs::showMessage(const std::string& text) { okBox(owner_, appTitle_, text); }

void QtDialogs::messageBox(const std::string& text, const std::string& caption) { okBox(owner_, caption, text); }

bool QtDialogs::askYesNo(const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::Question, q(caption), q(text), QMessageBox::Yes | QMessageBox::No, parentFor(owner_));
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec() == QMessageBox::Yes;
}

SaveChoice QtDialogs::askSaveChanges(const std::string& text, const std::string& caption,
                                     const std::string& discardText)
{
    QMessageBox box(QMessageBox::Warning, q(caption), q(text), QMessageBox::NoButton, parentFor(owner_));
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QPushButton* save = box.addButton(QStringLiteral("Сохранить..."), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(q(discardText), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return SaveChoice::Save;
    if (box.clickedButton() == discard)
        return SaveChoice::Discard;
    return SaveChoice::Cancel;
}

static std::optional<std::string> runFileDialog(QWidget* owner, const FileDialogSpec& dialog, bool save)
{
    QFileDialog dlg(parentFor(owner), q(dialog.title));
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setNameFilter(q(qtFilterFromPairs(dialog.filter)));
    QString ext = q(dialog.defaultExt);
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    dlg.setDefaultSuffix(ext);
    dlg.selectFile(q(dialog.fileName));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().first().toStdString();
}

std::optional<std::string> QtDialogs::openFile(const FileDialogSpec& dialog) { return runFileDialog(owner_, dialog, false); }

std::optional<std::string> QtDialogs::saveFile(const FileDialogSpec& dialog) { return runFileDialog(owner_, dialog, true); }

void QtDialogs::sound(Sound)
{
    // The desktop has one bell; the stop, information and plain sounds share it.
    QApplication::beep();
}

} // namespace korlin
