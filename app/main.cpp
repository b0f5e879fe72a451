// SPDX-License-Identifier: GPL-3.0-or-later
// The composition root: the real services, handed to the main window.
#include "Entry.h"
#include "GuiPump.h"
#include "Translations.h"
#include "HelpWindow.h"
#include "MainForm.h"
#include "Paths.h"
#include "QtDialogs.h"
#include "LinePorts.h"
#include "Version.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    using namespace korlin;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("korlin %s\n%s\n", kVersion, kLicenceText);
            return 0;
        }
    // Pauses and port waits keep the windows painted and alive, and nothing else runs.
    GuiPump pump;
    SystemClock clock(&pump);
    const DateTime startTime = clock.localTime(); // the time stamp of the first and last log lines

    KorlinApplication app(argc, argv);
    installQtRussian(app); // "Да", "Нет", "Отмена" and Russian file dialogs
    // One style whatever the desktop: our windows set every colour they use (Palette.h).
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QtDialogs dialogs(kApplicationTitle);
    HelpWindow* help = nullptr;
    QWidget* mainWindow = nullptr;
    DesktopShell shell([&help, &mainWindow](int context) {
        if (!help)
            help = new HelpWindow(mainWindow); // a window of its own, owned by the main window
        help->showContext(TMainForm1::kHelpFile, context);
    });
    FileDebugLog log("9327debug.log");
    ProcessAgent agent;
    FileInstanceLock lock;
    LinePortOpener ports(&pump); // COM1 / COM2 are $KORLIN_COM1 / $KORLIN_COM2

    Services services{clock, dialogs, shell, log, agent};
    services.ports = &ports;
    // The window is Russian: its dates and decimal commas are too, whatever
    // the process locale.
    services.locale = Locale::russian();
    services.windowsDir = windowsDirectory(true);
    services.programPath = QCoreApplication::applicationFilePath().toStdString();
    services.StartTime = startTime;
    services.terminate = [] { QCoreApplication::exit(0); };

    EntryDeps deps{dialogs, lock, agent,
                   [&] {
                       auto form = std::make_unique<TMainForm1>(services);
                       dialogs.setOwner(form.get());
                       mainWindow = form.get();
                       return form;
                   },
                   {}};
    return runEntry(app, deps);
}
