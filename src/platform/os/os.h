#pragma once
// Operating-system specifics the client needs: the keyboard layout around a
// connect, the program's own folder and its version text.

#include <QString>

namespace arb::os {

// Name of the active keyboard layout ("00000419" style on Windows). On other
// systems the layer only keeps the name last loaded ("" before any load).
QString activeKeyboardLayoutName();
// Loads the layout of that name and makes it active. On other systems it
// only remembers the name. False when the system refused the layout.
bool loadKeyboardLayout(const QString& name);

// Full path of the running program and its folder (with a trailing "/").
QString programFilePath();
QString programFolder();
// A file beside the program.
QString besideProgram(const QString& fileName);

// Version text of the running program ("" when none is set).
QString programVersion();

// The system's own message for an error code, as the system words it ("" on
// systems without messages for these codes, and for codes it does not know).
QString systemErrorMessage(quint32 code);

} // namespace arb::os
