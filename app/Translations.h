// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt's own texts (standard buttons, file dialogs, context menus) in Russian,
// from Qt's translations (Debian's qt6-translations-l10n).  The program's own
// texts are Russian already and are never translated.
class QCoreApplication;

namespace korlin {

// Installs the Russian translation of Qt into app; false when it is missing
// (Qt's English texts stay).
bool installQtRussian(QCoreApplication& app);

} // namespace korlin
