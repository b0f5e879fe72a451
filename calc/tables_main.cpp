// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the nine thermocouple tables of the Help menu into a folder:
//   korlin-tables DIR    (DIR/emfb_c.pdf ... DIR/emft_c.pdf)
#include "EmfTables.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korlin-tables DIR\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen"); // no display needed to write a PDF
    QGuiApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "korlin-tables: cannot make %s\n", argv[1]);
        return 1;
    }
    for (const auto t : korlin::calc::kTableTypes) {
        const QString path = dir + QLatin1Char('/') + QString::fromStdString(korlin::calc::tableFileName(t));
        QString error;
        if (!korlin::calc::writeEmfTablePdf(t, path, &error)) {
            std::fprintf(stderr, "korlin-tables: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
