#pragma once

#include <QString>
#include <QtGlobal>

namespace win {

// The user's interface language as a Windows language id (0x0804 Chinese, PRC; 0x0409 English,
// United States; ...), taken from the locale the environment names: LC_ALL, else LC_MESSAGES,
// else LANG. 0 when none is set or the language is not one the table knows.
quint16 userDefaultUILanguage();
// The id of one locale name such as "zh_TW.UTF-8", "de_DE" or "nl".
quint16 languageIdForLocale(const QString& locale);

}  // namespace win
