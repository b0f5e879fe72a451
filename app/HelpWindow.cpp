// SPDX-License-Identifier: GPL-3.0-or-later
#include "HelpWindow.h"
#include "Palette.h"
#include "Paths.h"

#include <QUrl>

namespace korlin {

// Context 5 gives "context-5"; the help page must name its topic anchors this way.
QString helpAnchor(int context) { return QStringLiteral("context-%1").arg(context); }

std::filesystem::path helpPage(const std::filesystem::path& helpFile)
{
    std::filesystem::path p = helpFile;
    // Only the last extension is swapped; a name with none gets ".html" added.
    p.replace_extension(".html");
    return p;
}

HelpWindow::HelpWindow(QWidget* parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("Справка Korlin"));
    resize(640, 560);
    setPalette(formPalette(Qt::white));
    setOpenExternalLinks(false);
}

bool HelpWindow::showContext(const std::filesystem::path& helpFile, int context)
{
    // In the working directory, the build tree or the installed data, the first found.
    const std::filesystem::path page = findDataFile(helpPage(helpFile));
    std::error_code ec;
    // The error_code form does not throw; a missing file, a folder or a failed check all return
    // false before anything is shown.
    if (!std::filesystem::is_regular_file(page, ec))
        return false;
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(page).string()));
    url.setFragment(helpAnchor(context));
    setSource(url);
    // After the page is loaded, the view also scrolls to the topic's anchor.
    scrollToAnchor(helpAnchor(context));
    show();
    // Brings an already open help window to the front.
    raise();
    return true;
}

} // namespace korlin
