// Qt's own texts (standard buttons, its dialogs) in Japanese, as on the original platform.
#pragma once

class QCoreApplication;
class QTranslator;

namespace tv {

// Installs Qt's Japanese translation from Qt's translation directory; the installed translator (owned by
// app), or null when the file is missing (Qt's English texts stay).
QTranslator* LoadQtTranslations(QCoreApplication& app);

}  // namespace tv
