#include "platform/soap/proxy_auth.h"

#include "platform/text/text.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

namespace arb::soap {

namespace {

// One auth-param value: a token or a quoted string with backslash escapes.
QByteArray readValue(const QByteArray& s, qsizetype& i) {
    QByteArray v;
    if (i < s.size() && s[i] == '"') {
        for (++i; i < s.size() && s[i] != '"'; ++i) {
            if (s[i] == '\\' && i + 1 < s.size())
                ++i;
            v += s[i];
        }
        if (i < s.size())
            ++i; // closing quote
        return v;
    }
    while (i < s.size() && s[i] != ',' && s[i] != ' ' && s[i] != '\t')
        v += s[i++];
    return v;
}

void skipBlanks(const QByteArray& s, qsizetype& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
}

} // namespace

BasicChallenge parseBasicChallenge(const QByteArray& headerValue) {
    BasicChallenge c;
    const QByteArray& s = headerValue;
    qsizetype i = 0;
    bool inBasic = false;
    while (i < s.size()) {
        skipBlanks(s, i);
        if (i < s.size() && s[i] == ',') {
            ++i;
            continue;
        }
        // a token: either a scheme name or a parameter name
        const qsizetype start = i;
        while (i < s.size() && s[i] != '=' && s[i] != ' ' && s[i] != '\t' && s[i] != ',')
            ++i;
        const QByteArray token = s.mid(start, i - start);
        qsizetype j = i;
        skipBlanks(s, j);
        if (j < s.size() && s[j] == '=' && (j + 1 >= s.size() || s[j + 1] != '=')) {
            i = j + 1;
            skipBlanks(s, i);
            const QByteArray value = readValue(s, i);
            if (inBasic) {
                const QByteArray name = token.toLower();
                if (name == "realm")
                    c.realm = QString::fromUtf8(value);
                else if (name == "charset")
                    c.utf8 = value.trimmed().compare("utf-8", Qt::CaseInsensitive) == 0;
            }
            continue;
        }
        if (token.isEmpty()) {
            ++i;
            continue;
        }
        // a new scheme; a token68 may follow it
        inBasic = token.compare("basic", Qt::CaseInsensitive) == 0;
        if (inBasic)
            c.basic = true;
    }
    return c;
}

QByteArray credentialBytes(const QString& text, bool utf8) {
    return utf8 ? text.toUtf8() : text::toCp1251(text);
}

QByteArray basicUserPass(const QString& user, const QString& password, bool utf8) {
    return credentialBytes(user, utf8) + ':' + credentialBytes(password, utf8);
}

QByteArray basicCredentials(const QString& user, const QString& password, bool utf8) {
    return "Basic " + basicUserPass(user, password, utf8).toBase64();
}

QString ProxyRoute::name() const {
    if (direct())
        return {};
    return proxy.hostName() + u':' + QString::number(proxy.port());
}

ProxyRoute proxyRoute(const QUrl& target, const QString& proxyHost, int proxyPort,
                      const QString& user, const QString& password) {
    ProxyRoute r;
    if (!proxyHost.isEmpty()) {
        r.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, proxyHost, quint16(proxyPort));
        r.user = user;
        r.password = password;
    } else {
        const QList<QNetworkProxy> found =
            QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(target));
        const QNetworkProxy p =
            found.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : found.first();
        switch (p.type()) {
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::HttpCachingProxy:
            r.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, p.hostName(), p.port());
            break;
        case QNetworkProxy::Socks5Proxy:
            r.proxy = p;
            break;
        default:
            r.proxy = QNetworkProxy(QNetworkProxy::NoProxy);
            break;
        }
        const bool ours = !user.isEmpty() || !password.isEmpty();
        r.user = ours ? user : p.user();
        r.password = ours ? password : p.password();
        if (r.proxy.type() == QNetworkProxy::Socks5Proxy) {
            r.proxy.setUser(r.user);
            r.proxy.setPassword(r.password);
        }
    }
    // The proxy we hand to Qt never carries the credentials of an HTTP
    // proxy: they are presented by the transport itself.
    if (r.direct()) {
        r.user.clear();
        r.password.clear();
    }
    return r;
}

} // namespace arb::soap
