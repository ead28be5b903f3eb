/*
 * Gives the client its keyboard layout, program location, version and system error texts, with
 * separate Windows and non-Windows versions where the system matters. Outside Windows the two
 * layout functions share one remembered name and change nothing in the system.
 */
#include "platform/os/os.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace arb::os {

#ifdef Q_OS_WIN

QString activeKeyboardLayoutName() {
    wchar_t name[KL_NAMELENGTH] = {};
    if (!GetKeyboardLayoutNameW(name))
        return QString();
    return QString::fromWCharArray(name);
}

bool loadKeyboardLayout(const QString& name) {
    if (name.isEmpty())
        return false;
    std::wstring wide = name.toStdWString();
    // KLF_ACTIVATE makes the layout active as well as loading it.
    return LoadKeyboardLayoutW(wide.c_str(), KLF_ACTIVATE) != nullptr;
}

#else

namespace {
QString& keptLayout() {
    static QString name;
    return name;
}
} // namespace

QString activeKeyboardLayoutName() {
    return keptLayout();
}

// Succeeds for an empty name too, unlike the Windows version.
bool loadKeyboardLayout(const QString& name) {
    keptLayout() = name;
    return true;
}

#endif

QString programFilePath() {
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationFilePath();
    return QString();
}

QString programFolder() {
    // Before the application object exists, the current directory stands in for the program's
    // folder.
    QString folder = QCoreApplication::instance() != nullptr
                         ? QCoreApplication::applicationDirPath()
                         : QDir::currentPath();
    // A root folder already ends with "/", so the slash is added only when missing.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString besideProgram(const QString& fileName) {
    return programFolder() + fileName;
}

QString programVersion() {
    return QCoreApplication::applicationVersion();
}

#ifdef Q_OS_WIN

QString systemErrorMessage(quint32 code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, hence the address of the pointer and the LocalFree after
    // copying. Inserts such as %1 stay as text because no arguments are supplied.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr)
        return QString();
    QString message = QString::fromWCharArray(buffer, static_cast<int>(length));
    LocalFree(buffer);
    return message;
}

#else

QString systemErrorMessage(quint32) {
    return QString();
}

#endif

} // namespace arb::os
