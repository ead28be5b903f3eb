#pragma once
// Basic credentials for an HTTP proxy, built here rather than by Qt (which
// sends every character outside Latin-1 as "?"): the proxy's challenge
// decides the charset, UTF-8 when it names charset="UTF-8" (RFC 7617),
// otherwise windows-1251, what the workstations' earlier client sent.

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

namespace arb::soap {

struct BasicChallenge {
    bool basic = false; // the header offers the Basic scheme
    QString realm;
    bool utf8 = false; // charset="UTF-8" given
};

// Reads a Proxy-Authenticate (or WWW-Authenticate) header value; several
// challenges may stand in one value, separated by commas.
BasicChallenge parseBasicChallenge(const QByteArray& headerValue);

// A user name or password as the bytes a Basic login carries.
QByteArray credentialBytes(const QString& text, bool utf8);
// "user:password" as those bytes.
QByteArray basicUserPass(const QString& user, const QString& password, bool utf8);
// "Basic " + Base64 of basicUserPass.
QByteArray basicCredentials(const QString& user, const QString& password, bool utf8);

// The proxy a call takes and the credentials to present to it. An empty
// proxy setting means the system's proxy settings (on Linux the usual
// http_proxy / https_proxy / no_proxy variables, through Qt's system proxy
// lookup); credentials given in the settings win over any the system names.
struct ProxyRoute {
    QNetworkProxy proxy{QNetworkProxy::NoProxy}; // without credentials for an HTTP proxy
    QString user;
    QString password;

    bool direct() const { return proxy.type() == QNetworkProxy::NoProxy; }
    bool httpProxy() const { return proxy.type() == QNetworkProxy::HttpProxy; }
    bool hasCredentials() const { return !user.isEmpty() || !password.isEmpty(); }
    QString name() const; // "host:port", empty when direct
};

ProxyRoute proxyRoute(const QUrl& target, const QString& proxyHost, int proxyPort,
                      const QString& user, const QString& password);

} // namespace arb::soap
