#pragma once
// What the update check needs of the system: the program's version values,
// the user's folders, private folders, and starting a program detached.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace arb::os {

// A value of the running program's version information: "FileVersion" and
// "InternalName" (the program's name) are build constants; "" for others.
QString versionValue(const QString& name);
// Replaces the version values (tests; an empty text means "not present").
void setVersionValues(const QString& fileVersion, const QString& internalName);
void resetVersionValues();

// The user's application-data folder (the XDG data folder) and documents
// folder, each ending with "/".
QString userAppDataDir();
QString userDocumentsDir();

// The suffix of the platform's executables ("" here, ".exe" on Windows).
QString executableSuffix();
// A file name less its extension ("Arbolant.exe" -> "Arbolant").
QString withoutExtension(const QString& fileName);

// Creates the folder (and missing parents) readable only by its owner;
// true when it exists afterwards.
bool makePrivateFolder(const QString& path);

// Starts the program detached, without a shell, with the arguments as they
// are; `input` is written to its standard input through a pipe, which is
// then closed. True only when the program was started.
bool startDetached(const QString& program, const QStringList& arguments,
                   const QByteArray& input = {});

} // namespace arb::os
