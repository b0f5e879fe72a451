// "Калькулятор термодатчиков 1." (the program Help -> "Утилиты." starts in
// place of Pyrlen.exe): thermo-EMF <-> temperature of thermocouples.
#include "Calculators.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    korlin::calc::ThermocoupleCalculator window;
    window.show();
    return app.exec();
}
