#pragma once
// The network components and the DBF table components as the data module
// holds them: their design-time settings only. The components' behaviour is
// added by the code that drives them (path loader, update check, notices,
// login, DBF import).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace arb::core {

// The application identifier every network component presents to the
// exchange; kept as a setting so a build for another installation can change it.
inline const QString kDefaultSoftwareID = QStringLiteral("{6F1C2B7E-4A9D-4E3B-9C51-2D7A8E0F3B64}");

struct TPathLoader {
    QString Caption = QStringLiteral("Подача заявок");
    int ConnectionDelay = 3;
    bool AllowSetProxy = true;
    QString PathLoaderURLType = QStringLiteral("plCustom");
    // The path-loader endpoints at two hosts of the exchange (settings).
    QStringList PathLoaderURLs = {QStringLiteral("https://loader1.quorb.example/soap/IPathLoader"),
                                  QStringLiteral("https://loader2.quorb.example/soap/IPathLoader")};
    QString Language = QStringLiteral("plRussian");
    QString SoftwareID = kDefaultSoftwareID;
};

struct TUpdateComp {
    QString Language = QStringLiteral("ru");
    QString SoftwareID = kDefaultSoftwareID;
};

struct TMessageBoard {
    QString Caption = QStringLiteral("Доска объявлений ");
    QString SoftwareID = kDefaultSoftwareID;
};

struct TClientLogin {
    QString Caption = QStringLiteral("Авторизация в торговой  системе");
    QString SoftwareID = kDefaultSoftwareID;
};

// A DBF table component. The translation handler converts 8-bit text
// between the file's code page and the program's; its result is the number
// of bytes written, 0 meaning no translation.
struct TDbf {
    QString TableName;
    int TableLevel = 5;
    std::function<int(const QByteArray& src, QByteArray& dest, bool toOem)> OnTranslate;
};

} // namespace arb::core
