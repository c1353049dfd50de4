// Qt's own texts (a text box's context menu, the standard buttons) in the
// user's language, from the translations Qt installs (Debian's
// qt6-translations-l10n); English where there are none.
#pragma once

class QApplication;

namespace ui {

// Loads qtbase_<locale> for the system's locale from Qt's translations
// directory into `app`; does nothing where that file is missing.
void installQtTranslations(QApplication& app);

}  // namespace ui
