// The update check on the fake update service, with a stand-in update
// program copied into a temporary program folder: the question, the ten
// arguments, the password on standard input only, and every way to stop.
#include "access/update_comp.h"
#include "peers/access_services.h"
#include "peers/exchange_sim.h"
#include "platform/os/programs.h"
#include "platform/ui/scripted_prompter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace arb::access;
using namespace arb::sim;
namespace os = arb::os;
namespace ui = arb::ui;

namespace {

struct Record {
    QStringList args;
    QString input;
};

// The stand-in's record beside the started copy, once it has written it.
std::optional<Record> waitForRecord(const QString& updater, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    QFile f(updater + QStringLiteral(".record"));
    // Events are pumped between the 10 ms sleeps so Qt work in this process goes on while waiting.
    // A timeout has no branch of its own: the loop ends, the open below fails and the caller gets
    // nullopt.
    while (!f.exists() && t.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(f.readAll());
    Record r;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(QLatin1String("ARG "))) {
            // The value runs from the first '[' to the last character, which is the closing
            // bracket. For "ARG [ru]" open is 4 and the size 8, so mid(5, 2) gives "ru"; a single
            // blank survives as " ".
            const qsizetype open = line.indexOf(u'[');
            r.args.append(line.mid(open + 1, line.size() - open - 2));
        }
    }
    const qsizetype s = text.indexOf(QLatin1String("STDIN ["));
    // Searching from the end keeps input that itself holds brackets or line breaks whole. The 7
    // below is the length of "STDIN [", so empty input gives s + 7 == e and an empty string.
    const qsizetype e = text.lastIndexOf(QLatin1String("]\nEND"));
    if (s >= 0 && e > s)
        r.input = text.mid(s + 7, e - s - 7);
    return r;
}

class UpdateCompTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(sim.start());
        // Kept for TearDown, where a null value means the variable was unset and has to be unset
        // again.
        oldData = qgetenv("XDG_DATA_HOME");
        // Sends the per-user data folder into the temporary one, so private copies and settings
        // paths stay out of the real home. It must be set before any path helper is called.
        qputenv("XDG_DATA_HOME", (tmp.path() + QStringLiteral("/data")).toUtf8());
        os::setVersionValues(QStringLiteral("2.0.0.1"), QStringLiteral("ArbTest"));
        QDir().mkpath(tmp.path() + QStringLiteral("/prog"));
        appPath = tmp.path() + QStringLiteral("/prog/ArbTest");
        // Only the updater is put into the program folder; appPath names a program file that is
        // never created. ARB_FAKE_RENOVO has to come from the build as a string literal.
        ASSERT_TRUE(QFile::copy(QStringLiteral(ARB_FAKE_RENOVO), ShippedUpdaterPath(appPath)));
        comp.SoftwareID = QStringLiteral("{ID}");
        comp.ServerPath = sim.baseUrl();
        comp.Language = TLanguage::ru;
        // The default answer offers an update: code 2 leads to the question, and strErrMsg then
        // carries the new version rather than an error text. Tests replace it for other outcomes.
        services.update.answer(QStringLiteral("CheckVersionNew"),
                               {0, {{"strErrMsg", QStringLiteral("2.1.0.0")}, {"iErrCode", 2}}});
        services.update.answer(
            QStringLiteral("GetDownloadLinkNew"),
            {QStringLiteral("https://dl.example/setup?v=2.1&x=1"), {{"iErrCode", 0}}});
    }
    void TearDown() override {
        os::resetVersionValues();
        if (oldData.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", oldData);
        // Runs after every test, so a request the fake service rejected fails the test even when
        // its own checks passed.
        EXPECT_TRUE(sim.rejections().isEmpty()) << sim.rejections().join(u'\n').toStdString();
    }
    QString started() const { return StartedUpdaterPath(QStringLiteral("ArbTest")); }

    QTemporaryDir tmp;
    QByteArray oldData;
    QString appPath;
    // Declared before services, which is built on it; the same holds for prompts and scope below.
    // Reversing either pair would hand over an object not yet constructed.
    ExchangeSim sim;
    AccessServices services{sim};
    TUpdateComp comp;
    ui::ScriptedPrompter prompts;
    ui::ScopedPrompter scope{prompts};
};

TEST_F(UpdateCompTest, AnAcceptedUpdateStartsTheCopyWithTenArgumentsAndThePasswordOnItsInput) {
    // Execute starts the private copy, not the shipped file, so this has to come first.
    EXPECT_EQ(PrepareFiles(appPath), 0);
    ASSERT_TRUE(QFile::exists(started()));
    // The masked result must be empty: group and others may not read the folder, and others may
    // not enter it.
    EXPECT_EQ(QFile::permissions(PrivateFolder(appPath)) &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
              QFile::Permissions());
    comp.ProxyServer =
        QStringLiteral("localhost:%1").arg(sim.port()); // the fake serves as the proxy too
    comp.ProxyUser = QStringLiteral("trader");
    // Non-ASCII letters and a space show that the password reaches standard input undamaged as
    // UTF-8.
    comp.ProxyPass = QStringLiteral("пароль secret");
    prompts.answers.enqueue(ui::Yes);
    EXPECT_EQ(comp.Execute(), 1);
    ASSERT_EQ(prompts.prompts.size(), 1);
    EXPECT_EQ(prompts.prompts[0].text,
              QStringLiteral("Версия программы устарела. Обновить программу?"));
    EXPECT_EQ(prompts.prompts[0].caption, QStringLiteral("ArbTest"));
    const auto r = waitForRecord(started());
    ASSERT_TRUE(r);
    // The proxy setting arrives split into host and port. The seventh argument is "-" where the
    // password might be expected, and the eighth is the folder of the running test binary, not
    // that of appPath.
    const QStringList expected = {QStringLiteral("ArbTest"),
                                  QStringLiteral("2.0.0.1"),
                                  QStringLiteral("2.1.0.0"),
                                  QStringLiteral("localhost"),
                                  QString::number(sim.port()),
                                  QStringLiteral("trader"),
                                  QStringLiteral("-"),
                                  QCoreApplication::applicationDirPath() + u'/',
                                  QStringLiteral("https://dl.example/setup?v=2.1&x=1"),
                                  QStringLiteral("ru")};
    EXPECT_EQ(r->args, expected);
    EXPECT_EQ(r->input, QStringLiteral("пароль secret"));
    for (const QString& a : r->args)
        EXPECT_FALSE(a.contains(QStringLiteral("secret")));
    const SimCall* c = services.update.lastCall(QStringLiteral("CheckVersionNew"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->text(QStringLiteral("strVersion")), QStringLiteral("2.0.0.1"));
    EXPECT_EQ(c->text(QStringLiteral("strSoftwareID")), QStringLiteral("{ID}"));
}

TEST_F(UpdateCompTest, WithoutProxyTheProxyArgumentsAreBlanksAndZero) {
    PrepareFiles(appPath);
    // ARB_SHOT_DIR=folder keeps a picture of the splash for looking at.
    QTimer shot;
    if (const QString dir = qEnvironmentVariable("ARB_SHOT_DIR"); !dir.isEmpty()) {
        ServiceAnswer slow{0, {{"strErrMsg", QStringLiteral("2.1.0.0")}, {"iErrCode", 2}}};
        // With the answer held back 400 ms and the timer firing every 100 ms, the splash is on
        // screen for some ticks. Each tick overwrites the same picture.
        slow.delayMs = 400;
        services.update.answer(QStringLiteral("CheckVersionNew"), slow);
        QObject::connect(&shot, &QTimer::timeout, [dir] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<TFormSplashRenovo*>(w) && w->isVisible())
                    w->grab().save(dir + QStringLiteral("/issue-29-splash.png"));
        });
        shot.start(100);
    }
    comp.Language = TLanguage::en;
    prompts.answers.enqueue(ui::Yes);
    EXPECT_EQ(comp.Execute(), 1);
    const auto r = waitForRecord(started());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->args.size(), 10);
    // Arguments 3 to 6 are host, port, user and password mark. Unset ones are a single space, not
    // empty strings, and the port is "0".
    EXPECT_EQ(r->args.mid(3, 4), (QStringList{" ", "0", " ", " "}));
    EXPECT_EQ(r->args[9], QStringLiteral("en"));
    EXPECT_EQ(r->input, QString());
}

TEST_F(UpdateCompTest, OutcomesThatStopOrCarryOn) {
    PrepareFiles(appPath);
    ServiceAnswer notFound;
    notFound.status = 404;
    // A result of 0 means carry on without an update, 2 means stop. An empty box means that no
    // prompt may appear.
    const struct {
        const char* what;
        ServiceAnswer check;
        int result;
        QString box;
    } cases[] = {
        {"current", {0, {{"strErrMsg", QString()}, {"iErrCode", 0}}}, 0, {}},
        {"other code", {0, {{"iErrCode", 5}}}, 0, {}},
        {"service error",
         {0, {{"strErrMsg", QStringLiteral("Нет такой программы")}, {"iErrCode", 1}}},
         2,
         QStringLiteral("Нет такой программы")},
        {"HTTP 404", notFound, 2, QStringLiteral("Ресурс не найден")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.prompts.clear();
        services.update.answer(QStringLiteral("CheckVersionNew"), c.check);
        // A fresh copy for each case keeps anything Execute changes in the object from reaching
        // the next one.
        TUpdateComp u = comp;
        EXPECT_EQ(u.Execute(), c.result);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(prompts.prompts.isEmpty());
        } else {
            ASSERT_EQ(prompts.prompts.size(), 1);
            EXPECT_EQ(prompts.prompts[0].text, c.box);
            EXPECT_EQ(prompts.prompts[0].kind, ui::MessageKind::Error);
            EXPECT_EQ(prompts.prompts[0].caption, QStringLiteral("ArbTest"));
        }
    }
    // Declined: 2 and no box after the question; nothing started.
    prompts.prompts.clear();
    services.update.answer(QStringLiteral("CheckVersionNew"), {0, {{"iErrCode", 2}}});
    prompts.answers.enqueue(ui::No);
    EXPECT_EQ(comp.Execute(), 2);
    EXPECT_EQ(prompts.prompts.size(), 1);
    // The link is requested only after a Yes, so a refusal leaves no such call.
    EXPECT_EQ(services.update.lastCall(QStringLiteral("GetDownloadLinkNew")), nullptr);
    EXPECT_FALSE(QFile::exists(started() + QStringLiteral(".record")));
}

TEST_F(UpdateCompTest, MissingParametersCopiesAndRefusalsAreReported) {
    os::setVersionValues(QStringLiteral("2.0.0.1"), QString());
    EXPECT_EQ(comp.Execute(), 2);
    ASSERT_EQ(prompts.prompts.size(), 1);
    EXPECT_EQ(prompts.prompts[0].text, QStringLiteral("Не задан параметр \"InternalName\""));
    // The parameter check comes before any request to the service.
    EXPECT_TRUE(services.update.calls().isEmpty());
    os::setVersionValues(QStringLiteral("2.0.0.1"), QStringLiteral("ArbTest"));
    TUpdateComp noPath = comp;
    noPath.ServerPath.clear();
    prompts.prompts.clear();
    EXPECT_EQ(noPath.Execute(), 2);
    EXPECT_EQ(prompts.prompts.value(0).text, QStringLiteral("Не задан параметр \"ServerPath\""));

    // No private copy.
    prompts.prompts.clear();
    // PrepareFiles is not called in this test, so the question is accepted with no copy in place.
    // Prompt 0 is the question and prompt 1 the error.
    prompts.answers.enqueue(ui::Yes);
    EXPECT_EQ(comp.Execute(), 2);
    ASSERT_EQ(prompts.prompts.size(), 2);
    EXPECT_EQ(prompts.prompts[1].text, QStringLiteral("Невозможно найти файл: ") + started());

    // A copy that cannot be started.
    QDir().mkpath(PrivateFolder(appPath));
    QFile bad(started());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The file exists but is plain text, which moves the failure from finding the copy to starting
    // it.
    bad.write("not a program");
    bad.close();
    prompts.prompts.clear();
    prompts.answers.enqueue(ui::Yes);
    EXPECT_EQ(comp.Execute(), 2);
    ASSERT_EQ(prompts.prompts.size(), 2);
    EXPECT_EQ(prompts.prompts[1].text, QStringLiteral("Невозможно запустить файл: ") + started());

    // A refused download address raises to the caller.
    services.update.answer(
        QStringLiteral("GetDownloadLinkNew"),
        {QString(), {{"strErrMsg", QStringLiteral("Ссылка недоступна")}, {"iErrCode", 3}}});
    // The unusable copy is still in place, so the link error must surface before any start is
    // tried. Unlike a failed version check, it is thrown and not shown in a box with result 2.
    prompts.answers.enqueue(ui::Yes);
    try {
        comp.Execute();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(ExceptionText(e), QStringLiteral("Ссылка недоступна"));
    }
}

TEST_F(UpdateCompTest, TheMarkerKeepsSettingsBesideTheProgramAndCopiesNothing) {
    EXPECT_FALSE(IsQuorbTrader(appPath));
    EXPECT_EQ(GetIniPath(appPath), GetUserAppDir() + QStringLiteral("Quorb/ArbTest/ArbTest.ini"));
    // The extension is dropped and the file name picks the folder, so Client.exe gets
    // Client/Client.ini.
    EXPECT_EQ(GetIniPath(tmp.path() + QStringLiteral("/prog/Client.exe")),
              GetUserAppDir() + QStringLiteral("Quorb/Client/Client.ini"));
    QFile marker(tmp.path() + QStringLiteral("/prog/ArbTest.loc"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    // The marker is left empty, as its presence beside the program is enough.
    marker.close();
    EXPECT_TRUE(IsQuorbTrader(appPath));
    EXPECT_EQ(GetIniPath(appPath), tmp.path() + QStringLiteral("/prog/ArbTest.ini"));
    // Copying nothing still counts as success here, hence 0 with no file at the private path.
    EXPECT_EQ(PrepareFiles(appPath), 0);
    EXPECT_FALSE(QFile::exists(started()));
    EXPECT_TRUE(GetUserAppDir().startsWith(tmp.path()));
}

} // namespace
