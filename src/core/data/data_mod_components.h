#pragma once
// The network components and the DBF table components as the data module
// holds them, with the data module's design-time settings. The DBF
// components' behaviour is added by the DBF import.

#include "access/components.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace arb::core {

// The network components (the classes live with the network code).
using access::kDefaultSoftwareID;
using access::TClientLogin;
using access::TMessageBoard;
using access::TPathLoader;
using access::TUpdateComp;

// The design-time settings the data module gives them.
TPathLoader makePathLoader1();
TUpdateComp makeUpdateComp1();
TMessageBoard makeMessageBoard1();
TClientLogin makeClientLogin1();

// A DBF table component. The translation handler converts 8-bit text
// between the file's code page and the program's; its result is the number
// of bytes written, 0 meaning no translation.
struct TDbf {
    QString TableName;
    int TableLevel = 5;
    std::function<int(const QByteArray& src, QByteArray& dest, bool toOem)> OnTranslate;
};

} // namespace arb::core
