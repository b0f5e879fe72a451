// SPDX-License-Identifier: GPL-3.0-or-later
// "Калькулятор 2." (the program Help -> "Утилиты." starts in place of
// Ohmvit.exe): resistance thermometers and unified current signals.
#include "Calculators.h"
#include "Version.h"

#include <QApplication>
#include <QStyleFactory>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("korlin-ohmvit %s\n%s\n", korlin::kVersion, korlin::kLicenceText);
            return 0;
        }
    QApplication app(argc, argv);
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    korlin::calc::ResistanceCalculator window;
    window.show();
    return app.exec();
}
