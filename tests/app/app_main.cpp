// SPDX-License-Identifier: GPL-3.0-or-later
#include "Entry.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    // The offscreen platform with one screen of a desktop's size (its own
    // default is 800 x 800), or the size KORLIN_TEST_SCREEN asks ("1366x768").
    int w = 1920, h = 1200;
    if (const QByteArray asked = qgetenv("KORLIN_TEST_SCREEN"); !asked.isEmpty())
        std::sscanf(asked.constData(), "%dx%d", &w, &h);
    const QString config = QDir::temp().filePath(QStringLiteral("korlin-screen-%1.json").arg(getpid()));
    QFile f(config);
    if (f.open(QIODevice::WriteOnly))
        f.write(QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2,)"
                               R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                    .arg(w)
                    .arg(h)
                    .toUtf8());
    f.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    korlin::KorlinApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    QFile::remove(config);
    return rc;
}
