// SPDX-License-Identifier: GPL-3.0-or-later
#include "Shell.h"
#include "Paths.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace korlin {

OpenOutcome DesktopShell::openDocument(const std::string& path)
{
    // A relative name ("Help9327/Tabl/emfk_c.pdf") may be the build tree's or the installed one.
    const QFileInfo info(QString::fromStdString(findDataFile(path).string()));
    // A path that is missing or names a folder gives NoFile.
    if (!info.isFile())
        return OpenOutcome::NoFile;
    // xdg-open starts on any file and fails later, unseen, when no program
    // takes its type: the desktop is asked first.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // The type comes from QMimeDatabase. With no default program for that type nothing is started
    // and the result is NoViewer, the same as when openUrl fails.
    if (defaultApplicationFor(type.name().toStdString()).empty())
        return OpenOutcome::NoViewer;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? OpenOutcome::Opened
                                                                                   : OpenOutcome::NoViewer;
}

std::string defaultApplicationFor(const std::string& mimeType)
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return {};
    QProcess p;
    // xdg-mime is run directly with its arguments, not through a shell.
    p.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QString::fromStdString(mimeType)});
    // Waits three seconds. On a timeout the process is killed and given one more second to end,
    // and the answer is empty.
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    // A crash or a nonzero exit counts as no default. Otherwise the output, trimmed of its line
    // end, is the answer, empty when xdg-mime prints nothing.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
}

std::string programFor(const std::string& name)
{
    // Case is ignored, so "PYRLEN.EXE" also maps to korlin-pyrlen.
    if (QString::fromStdString(name).compare(QStringLiteral("Pyrlen.exe"), Qt::CaseInsensitive) == 0)
        return "korlin-pyrlen";
    if (QString::fromStdString(name).compare(QStringLiteral("Ohmvit.exe"), Qt::CaseInsensitive) == 0)
        return "korlin-ohmvit";
    return name;
}

std::string findProgram(const std::string& name, const std::string& besideDir)
{
    const QString n = QString::fromStdString(name);
    if (!besideDir.empty()) {
        const QFileInfo beside(QDir(QString::fromStdString(besideDir)).filePath(n));
        if (beside.isFile() && beside.isExecutable())
            return beside.absoluteFilePath().toStdString();
    }
    // A name with a slash is taken as a path, relative to the working folder, and is never looked
    // up on the search path.
    if (n.contains(QLatin1Char('/')))
        return QFileInfo(n).isFile() && QFileInfo(n).isExecutable() ? QFileInfo(n).absoluteFilePath().toStdString()
                                                                    : std::string();
    return QStandardPaths::findExecutable(n).toStdString();
}

void DesktopShell::startProgram(const std::string& name)
{
    // Beside korlin first, then the search path; the program gets no arguments.
    const std::string found = findProgram(programFor(name), QCoreApplication::applicationDirPath().toStdString());
    // When nothing is found nothing starts. The detached program is not waited for.
    if (!found.empty())
        QProcess::startDetached(QString::fromStdString(found), {});
}

} // namespace korlin
