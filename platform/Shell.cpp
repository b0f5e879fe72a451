#include "Shell.h"
#include "Paths.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace korlin {

void DesktopShell::openDocument(const std::string& path)
{
    // A relative name ("Help9327/Tabl/emfk_c.pdf") may be the build tree's or the installed one.
    const QFileInfo info(QString::fromStdString(findDataFile(path).string()));
    if (!info.isFile())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

std::string programFor(const std::string& name)
{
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
    if (n.contains(QLatin1Char('/')))
        return QFileInfo(n).isFile() && QFileInfo(n).isExecutable() ? QFileInfo(n).absoluteFilePath().toStdString()
                                                                    : std::string();
    return QStandardPaths::findExecutable(n).toStdString();
}

void DesktopShell::startProgram(const std::string& name)
{
    // Beside korlin first, then the search path; the program gets no arguments.
    const std::string found = findProgram(programFor(name), QCoreApplication::applicationDirPath().toStdString());
    if (!found.empty())
        QProcess::startDetached(QString::fromStdString(found), {});
}

} // namespace korlin
