/*
 * Supplies version values, user folders and file-name helpers, and starts programs detached.
 * Version values are build constants until setVersionValues overrides them. The POSIX start forks
 * twice and uses two pipes, one feeding the program's input and one reporting whether the exec
 * succeeded.
 */
#include "platform/os/programs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <optional>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#endif

#ifndef ARB_FILE_VERSION
#define ARB_FILE_VERSION ""
#endif
#ifndef ARB_INTERNAL_NAME
#define ARB_INTERNAL_NAME ""
#endif

namespace arb::os {

namespace {
struct VersionValues {
    QString fileVersion, internalName;
};
// The optional tells "no override" from an override with empty texts, which must still hide the
// build constants.
std::optional<VersionValues>& overridden() {
    static std::optional<VersionValues> v;
    return v;
}
QString withSlash(QString p) {
    if (!p.endsWith(u'/'))
        p += u'/';
    return p;
}
} // namespace

QString versionValue(const QString& name) {
    const VersionValues v = overridden().value_or(
        VersionValues{QStringLiteral(ARB_FILE_VERSION), QStringLiteral(ARB_INTERNAL_NAME)});
    if (name == QLatin1String("FileVersion"))
        return v.fileVersion;
    if (name == QLatin1String("InternalName"))
        return v.internalName;
    return {};
}

void setVersionValues(const QString& fileVersion, const QString& internalName) {
    overridden() = VersionValues{fileVersion, internalName};
}

void resetVersionValues() {
    overridden().reset();
}

QString userAppDataDir() {
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString userDocumentsDir() {
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString executableSuffix() {
#ifdef Q_OS_WIN
    return QStringLiteral(".exe");
#else
    return QString();
#endif
}

QString withoutExtension(const QString& fileName) {
    const QFileInfo fi(fileName);
    const QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot does not count as an extension: ".profile" stays whole, and "a.tar.gz" becomes
    // "a.tar".
    return dot > 0 ? name.left(dot) : name;
}

bool makePrivateFolder(const QString& path) {
    QDir().mkpath(path);
    // The check on the folder itself decides, so one that existed before counts as success and has
    // its permissions narrowed too.
    if (!QFileInfo(path).isDir())
        return false;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

#ifdef Q_OS_WIN

bool startDetached(const QString& program, const QStringList& arguments, const QByteArray& input) {
    // No pipe to a detached program here yet: a start that needs one is
    // refused rather than the input written anywhere else.
    if (!input.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments);
}

#else

bool startDetached(const QString& program, const QStringList& arguments, const QByteArray& input) {
    // Everything that allocates is done before the fork, since the child of a threaded process may
    // only make async-signal-safe calls. `argv` points into `args`, so `args` must not change once
    // the pointers are taken.
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> args;
    args.push_back(path);
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Both pipes close on exec: that ends the status pipe on success and keeps the program from
    // holding the write end of its own input.
    int in[2], status[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(status, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(in[0]);
        close(in[1]);
        close(status[0]);
        close(status[1]);
        return false;
    }
    if (child == 0) {
        // First child: a new session, then the program in a grandchild so
        // that it is not our child and outlives us.
        setsid();
        const pid_t grandchild = fork();
        // The first child exits at once and is reaped below; the orphaned grandchild is then
        // reaped by the system, leaving no zombie here.
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        // The descriptor made by dup2 does not inherit close-on-exec, so standard input survives
        // the exec.
        dup2(in[0], STDIN_FILENO);
        execv(path.constData(), argv.data());
        const int err = errno;
        (void)!write(status[1], &err, sizeof err);
        _exit(127);
    }
    close(in[0]);
    // The parent's copy of the write end must go, or the read below would never see the end of the
    // pipe.
    close(status[1]);
    int childStatus = 0;
    while (waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    // The status pipe closes on a successful exec; an error number comes
    // through it otherwise.
    int err = 0;
    ssize_t n;
    do {
        n = read(status[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    close(status[0]);
    // Reading 0 bytes means the exec closed the pipe; a failed exec delivers its error number, so
    // n is positive.
    const bool started = WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0 && n == 0;
    if (started && !input.isEmpty()) {
        struct sigaction ignore {
        }, old{};
        // A program that exits without reading would otherwise kill this process with SIGPIPE;
        // ignored, it becomes a write error that ends the loop. The old handling is put back
        // afterwards.
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &old);
        qsizetype off = 0;
        while (off < input.size()) {
            const ssize_t w = write(in[1], input.constData() + off, size_t(input.size() - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            off += w;
        }
        sigaction(SIGPIPE, &old, nullptr);
    }
    // Closing the pipe gives the program its end of input, at once when there was nothing to send.
    close(in[1]);
    return started;
}

#endif

} // namespace arb::os
