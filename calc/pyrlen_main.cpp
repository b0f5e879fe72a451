// SPDX-License-Identifier: GPL-3.0-or-later
// "Калькулятор термодатчиков 1." (the program Help -> "Утилиты." starts in
// place of Pyrlen.exe): thermo-EMF <-> temperature of thermocouples.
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
            std::printf("korlin-pyrlen %s\n%s\n", korlin::kVersion, korlin::kLicenceText);
            return 0;
        }
    QApplication app(argc, argv);
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    korlin::calc::ThermocoupleCalculator window;
    window.show();
    return app.exec();
}
