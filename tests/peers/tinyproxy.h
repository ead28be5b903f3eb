#pragma once
// A real HTTP proxy on loopback for the tests: tinyproxy (a Debian package),
// started by the test with a configuration of its own and stopped with it.
// available() is false when the program is not installed; the tests that
// need it then skip with a message.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace arb::sim {

class TinyProxy {
public:
    TinyProxy() = default;
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    static QString program(); // its path, empty when not installed
    static bool available() { return !program().isEmpty(); }

    // Starts it on a free port of 127.0.0.1, asking for Basic credentials
    // when a user is given. Returns false when it did not come up.
    bool start(const QString& user = {}, const QString& password = {});
    void stop();
    quint16 port() const { return port_; }
    QString hostPort() const; // "127.0.0.1:<port>"
    QString log() const;      // what it wrote to its log file

private:
    std::unique_ptr<QProcess> process_;
    QTemporaryDir dir_;
    quint16 port_ = 0;
};

} // namespace arb::sim
