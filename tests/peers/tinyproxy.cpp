/*
 * Runs a real tinyproxy process on the loopback address and reads back its log. start() picks a
 * port, writes a config into dir_, launches the program and returns true once a TCP connection to
 * it succeeds. It sets port_, so hostPort() is useful only afterwards; stop() ends the process and
 * may be called repeatedly.
 */
#include "peers/tinyproxy.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace arb::sim {

TinyProxy::~TinyProxy() {
    stop();
}

QString TinyProxy::program() {
    QString p = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
    // The second search looks only in these two directories, for a PATH that lacks them; an empty
    // result means not found.
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(
            QStringLiteral("tinyproxy"), {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")});
    return p;
}

bool TinyProxy::start(const QString& user, const QString& password) {
    stop();
    if (!dir_.isValid() || !available())
        return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The probe must close before tinyproxy can
        // bind that port.
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        port_ = probe.serverPort();
        probe.close();
        QFile conf(dir_.filePath(QStringLiteral("tinyproxy.conf")));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QByteArray text =
            "Port " + QByteArray::number(port_) +
            "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Info\nLogFile \"" +
            dir_.filePath(QStringLiteral("tinyproxy.log")).toUtf8() + "\"\n";
        if (!user.isEmpty())
            text += "BasicAuth " + user.toUtf8() + ' ' + password.toUtf8() + '\n';
        conf.write(text);
        conf.close();
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::MergedChannels);
        // With -d tinyproxy stays in the foreground, so process_ is the proxy itself and stop()
        // can end it.
        process_->start(program(), {QStringLiteral("-d"), QStringLiteral("-c"), conf.fileName()});
        if (!process_->waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(5000);
        // waitForStarted() does not show that the proxy is listening yet, so connections are
        // retried for up to 5 seconds.
        while (!deadline.hasExpired() && process_->state() == QProcess::Running) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port_);
            if (s.waitForConnected(200))
                return true;
            QThread::msleep(20);
        }
        stop(); // the port was taken in between, or it failed: try another
    }
    return false;
}

void TinyProxy::stop() {
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        // A process that ignores the polite request for 3 seconds is killed.
        if (!process_->waitForFinished(3000)) {
            process_->kill();
            process_->waitForFinished(3000);
        }
    }
    process_.reset();
}

QString TinyProxy::hostPort() const {
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

QString TinyProxy::log() const {
    // The name must match the LogFile written by start(); an unreadable file gives an empty
    // string.
    QFile f(dir_.filePath(QStringLiteral("tinyproxy.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace arb::sim
