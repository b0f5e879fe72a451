// "Калькулятор 2." (the program Help -> "Утилиты." starts in place of
// Ohmvit.exe): resistance thermometers and unified current signals.
#include "Calculators.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    korlin::calc::ResistanceCalculator window;
    window.show();
    return app.exec();
}
