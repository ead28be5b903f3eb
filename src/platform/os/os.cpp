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
    QString folder = QCoreApplication::instance() != nullptr
                         ? QCoreApplication::applicationDirPath()
                         : QDir::currentPath();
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

} // namespace arb::os
