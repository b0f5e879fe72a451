// SPDX-License-Identifier: GPL-3.0-or-later
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace korlin {

bool installQtRussian(QCoreApplication& app)
{
    // Parented to app, so app owns it once loaded; it is deleted here on failure.
    auto* t = new QTranslator(&app);
    if (!t->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    // Returns whether installation succeeded.
    return QCoreApplication::installTranslator(t);
}

} // namespace korlin
