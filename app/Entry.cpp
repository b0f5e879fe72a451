// SPDX-License-Identifier: GPL-3.0-or-later
#include "Entry.h"

#include "MainForm.h"
#include "ScreenPlace.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

namespace korlin {

void showExceptionMessage(const std::string& what)
{
    QMessageBox::critical(nullptr, QString::fromUtf8(kApplicationTitle), QString::fromStdString(what));
}

KorlinApplication::KorlinApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // No window larger than the screen it opens on.
    fitWindowsAsShown(*this);
}

bool KorlinApplication::notify(QObject* receiver, QEvent* e)
{
    std::string what;
    try {
        return QApplication::notify(receiver, e);
    } catch (const std::exception& ex) {
        what = ex.what();
    } catch (...) {
        what = "Неизвестная ошибка.";
    }
    // Once: the dialog's own events may come here while the program ends.
    if (++caught_ == 1) {
        if (onException) {
            onException(what);
        } else {
            showExceptionMessage(what);
            QCoreApplication::exit(0);
        }
    }
    return false;
}

int runEntry(QApplication& app, EntryDeps& deps)
{
    // 1. Never beside the agent: ask until its window is gone.
    while (deps.agent.isRunning())
        deps.dialogs.showMessage("Закройте приложение Tavrel");

    // 2. One copy only: a second one ends before any window or port.
    switch (deps.lock.acquire(kMutexName)) {
    case LockResult::AlreadyRunning:
        return 0;
    case LockResult::InvalidName:
        deps.dialogs.showMessage("Ошибка в имени mutex object");
        return 0;
    case LockResult::Acquired:
        break;
    }

    try {
        // 3.
        // Only the name: a display name would be appended to every window's
        // caption by the desktop platforms.  Message boxes carry the title
        // themselves.
        app.setApplicationName(QString::fromUtf8(kApplicationTitle));
        app.setProperty("helpFile", QString::fromUtf8(kApplicationHelpFile));
        // 4. The main window; its creation runs the start-up and shows it.
        std::unique_ptr<TMainForm1> form = deps.createMainForm();
        form->FormCreate();
        if (form->terminated())
            return 0;
        // 5.
        deps.runLoop ? deps.runLoop() : app.exec();
    } catch (const std::exception& e) {
        // 6. The standard error dialog, then a normal end.
        showExceptionMessage(e.what());
    }
    return 0;
}

} // namespace korlin
