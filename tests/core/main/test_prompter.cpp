/*
 * Checks the real dialogs, the scripted replacement used by other tests, and the conversion of
 * file filters into Qt's form. A prompt call does not return until its box is answered, so each
 * dialog test first arms a timer that finds the box from inside the running event loop, records
 * what it shows and presses a button. The window title as the X server holds it needs the xcb
 * platform, so one test starts an X server and runs this same executable again in it, filtered to
 * a single test. The scripted prompter opens no box: it takes answers from queues and keeps a
 * record of each prompt.
 */
#include "platform/ui/prompter.h"
#include "platform/ui/scripted_prompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <functional>

#if defined(ARB_HAVE_XCB)
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif
#include <gtest/gtest.h>

using namespace arb::ui;

namespace {

// Runs `inspect` on the message box once it is up.
void whenBoxShows(std::function<void(QMessageBox&)> inspect) {
    // Must be called before the prompt, which blocks its caller. The timer lives on the heap
    // because this function returns before any box exists.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopped before `inspect` runs, because an inspector may call processEvents() and
            // another tick would then inspect the same box twice. The timer is still delivering
            // its own signal here, hence deleteLater() and not delete.
            timer->stop();
            timer->deleteLater();
            inspect(*box);
        }
    });
    timer->start();
}

// Read as rich text, the tags would vanish, the double space would shrink to one and the link
// would become active.
const QString markup = QStringLiteral("<b>Ошибка</b>  сервера: <a href='x'>ссылка</a>");

#if defined(ARB_HAVE_XCB)
// The title the window manager shows: _NET_WM_NAME of the window.
QByteArray shownTitle(QWidget& w) {
    // Null when the application does not run on xcb. The failure returns of this function are
    // non-empty texts, so a lookup that failed cannot pass for an empty title.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return "<no X11 connection>";
    xcb_connection_t* c = x11->connection();
    const char* name = "_NET_WM_NAME";
    // The argument 1 asks only for an atom that already exists. Replies are allocated by xcb and
    // belong to the caller, hence the free() calls.
    xcb_intern_atom_reply_t* a =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(qstrlen(name)), name), nullptr);
    if (!a)
        return "<no atom>";
    // Offset and length count 4-byte units, so up to 4096 bytes of title are read. A window
    // without the property still gets a reply, of length 0, and so yields an empty array.
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, xcb_window_t(w.winId()), a->atom,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr);
    free(a);
    if (!p)
        return "<no property>";
    // The value pointer points into the reply, so the bytes are copied before the reply is freed.
    const QByteArray v(static_cast<const char*>(xcb_get_property_value(p)),
                       xcb_get_property_value_length(p));
    free(p);
    return v;
}
#endif

} // namespace

TEST(DialogPrompter, ShowsTextAsPlainTextWithTheExactCaption) {
    DialogPrompter dialogs;
    QString seenText, seenTitle;
    // The starting values differ from the expected ones, so the checks fail if the inspector never
    // ran.
    Qt::TextFormat seenFormat = Qt::RichText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    int buttons = 0;
    whenBoxShows([&](QMessageBox& box) {
        seenText = box.text();
        seenTitle = box.windowTitle();
        seenFormat = box.textFormat();
        seenIcon = box.icon();
        buttons = int(box.buttons().size());
        box.button(QMessageBox::Ok)->click();
    });
    dialogs.warn(markup, QStringLiteral("Ошибка данных грузоотправителей"));
    EXPECT_EQ(seenText, markup);
    EXPECT_EQ(seenTitle, QStringLiteral("Ошибка данных грузоотправителей"));
    EXPECT_EQ(seenFormat, Qt::PlainText);
    EXPECT_EQ(seenIcon, QMessageBox::Warning);
    EXPECT_EQ(buttons, 1);
}

TEST(DialogPrompter, YesOnlyOnAnExplicitYes) {
    DialogPrompter dialogs;
    struct Case {
        const char* what;
        std::function<void(QMessageBox&)> act;
        Button expected;
    };
    // Closing the box without a button must give NoButton, distinct from an explicit No.
    const Case cases[] = {
        {"yes", [](QMessageBox& b) { b.button(QMessageBox::Yes)->click(); }, Yes},
        {"no", [](QMessageBox& b) { b.button(QMessageBox::No)->click(); }, No},
        {"closed", [](QMessageBox& b) { b.reject(); }, NoButton},
    };
    for (const Case& c : cases) {
        QString title;
        Qt::TextFormat format = Qt::RichText;
        whenBoxShows([&](QMessageBox& box) {
            title = box.windowTitle();
            format = box.textFormat();
            c.act(box);
        });
        const Button answer = dialogs.ask(markup, QStringLiteral("Подтверждение удаления лота"),
                                          Yes | No, MessageKind::Question);
        EXPECT_EQ(answer, c.expected) << c.what;
        EXPECT_EQ(title, QStringLiteral("Подтверждение удаления лота")) << c.what;
        EXPECT_EQ(format, Qt::PlainText) << c.what;
    }
}

// Runs in a child process on a real X server (started by the next test);
// skipped on any other platform.
TEST(DialogPrompterOnX11, EmptyCaptionShowsAnEmptyTitle) {
#if defined(ARB_HAVE_XCB)
    // An ordinary run on another platform stops here; the child process gets past it because its
    // parent sets QT_QPA_PLATFORM to xcb.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP()
            << "needs the xcb platform; DialogPrompter.EmptyCaptionIsEmptyUnderX11 runs it";
    // Qt falls back to the application name for a window with no title, so a name must be set for
    // the empty title to prove anything.
    QCoreApplication::setApplicationName(QStringLiteral("Arbolant"));
    DialogPrompter dialogs;
    QByteArray title;
    whenBoxShows([&](QMessageBox& box) {
        QCoreApplication::processEvents();
        title = shownTitle(box);
        box.button(QMessageBox::Ok)->click();
    });
    dialogs.error(QStringLiteral("Не задан регистрационный номер брокера!"));
    EXPECT_EQ(title, QByteArray()) << title.constData();
    // The counterpart with a caption: it shows that shownTitle() really reads titles, so the empty
    // result above is not just a property that is never found.
    whenBoxShows([&](QMessageBox& box) {
        QCoreApplication::processEvents();
        title = shownTitle(box);
        box.button(QMessageBox::Ok)->click();
    });
    dialogs.inform(QStringLiteral("Заявка принята для рассмотрения."),
                   QStringLiteral("Результат передачи заявки"));
    EXPECT_EQ(QString::fromUtf8(title), QStringLiteral("Результат передачи заявки"));
#else
    GTEST_SKIP() << "built without xcb";
#endif
}

TEST(DialogPrompter, EmptyCaptionIsEmptyUnderX11) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    QProcess server;
    int display = 0;
    // Starting from the process id keeps parallel runs apart: pid 1234 gives 91 + 34 = 125, then
    // 132, 139 and so on below 400. The loop ends once `display` is set.
    for (int n = 91 + int(QCoreApplication::applicationPid() % 200); display == 0 && n < 400;
         n += 7) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
            QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        server.start(xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("800x600x24")});
        if (!server.waitForStarted(5000))
            continue;
        // A started process is not yet a server that accepts clients; its socket file tells when
        // it is. The wait ends early if the server exits, for instance because the display was
        // taken meanwhile.
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && server.state() == QProcess::Running &&
               !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            QThread::msleep(20);
        if (server.state() == QProcess::Running &&
            QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            display = n;
        else
            server.kill(), server.waitForFinished(3000);
    }
    ASSERT_NE(display, 0) << "no X server came up";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    // libxkbcommon-x11 hands strndup strings without a terminating zero,
    // which ASan's strict string checks count as an overflow of theirs.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same executable again, limited to the one test that needs X.
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=DialogPrompterOnX11.EmptyCaptionShowsAnEmptyTitle")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAll());
    // Only now, since the child needed the server until it finished.
    server.terminate();
    server.waitForFinished(5000);
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(out);
    // The exit code is also 0 when the test was skipped or the filter matched nothing, so the
    // output must show one passed test and no skip.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << qPrintable(out);
    EXPECT_FALSE(out.contains(QStringLiteral("SKIPPED"))) << qPrintable(out);
}

TEST(ScriptedPrompter, RecordsEveryPromptAndAnswersFromTheQueue) {
    ScriptedPrompter scripted;
    ScopedPrompter installed(scripted);
    // Only questions use up this queue: inform() below comes first, yet the first confirm() still
    // gets Yes. The second gets Ok and the third finds the queue empty; both count as a refusal.
    scripted.answers << Yes << Ok; // Ok is not offered by a Yes/No question
    FileAnswer file;
    file.accepted = true;
    file.fileName = QStringLiteral("/tmp/bids.cds");
    scripted.fileAnswers << file;

    prompter().inform(QStringLiteral("Заявка принята для рассмотрения."));
    EXPECT_TRUE(prompter().confirm(QStringLiteral("Отправить?"), QStringLiteral("Подтверждение")));
    EXPECT_FALSE(prompter().confirm(QStringLiteral("Ещё раз?")));
    EXPECT_FALSE(prompter().confirm(QStringLiteral("Пустая очередь")));
    FileRequest request;
    request.filter = QStringLiteral("*.cds|*.cds");
    const FileAnswer got = prompter().openFileName(request);
    EXPECT_TRUE(got.accepted);
    EXPECT_EQ(got.fileName, QStringLiteral("/tmp/bids.cds"));
    // The single file answer went to openFileName(), so this request finds an empty queue and is
    // not accepted.
    EXPECT_FALSE(prompter().saveFileName(request).accepted);

    // One notice, three questions, one open and one save, in call order. Prompts without an answer
    // are recorded too. An assert, because the lines below index the list.
    ASSERT_EQ(scripted.prompts.size(), 6);
    EXPECT_EQ(scripted.prompts[0].text, QStringLiteral("Заявка принята для рассмотрения."));
    EXPECT_EQ(scripted.prompts[0].caption, QString());
    EXPECT_EQ(scripted.prompts[1].caption, QStringLiteral("Подтверждение"));
    EXPECT_EQ(scripted.prompts[1].buttons, Buttons(Yes | No));
    EXPECT_EQ(scripted.prompts[4].type, Prompt::Type::OpenFile);
    EXPECT_EQ(scripted.prompts[4].file.filter, QStringLiteral("*.cds|*.cds"));
    EXPECT_EQ(scripted.prompts[5].type, Prompt::Type::SaveFile);
}

TEST(QtNameFilters, TurnsClassLibraryFiltersIntoQtOnes) {
    // Input is title and pattern in turn, split by bars. The first title ends in a space, which is
    // kept, hence two spaces before its bracket.
    EXPECT_EQ(qtNameFilters(QStringLiteral("*.cds |*.cds|*.dbf|*.dbf|Все файлы|*.*")),
              QStringLiteral("*.cds  (*.cds);;*.dbf (*.dbf);;Все файлы (*.*)"));
    EXPECT_EQ(qtNameFilters(QStringLiteral("Файлы Microsoft Excel|*.xls")),
              QStringLiteral("Файлы Microsoft Excel (*.xls)"));
    // Several patterns of one filter are split by semicolons on input and by spaces in Qt.
    EXPECT_EQ(qtNameFilters(QStringLiteral("Таблицы|*.cds;*.dbf")),
              QStringLiteral("Таблицы (*.cds *.dbf)"));
    EXPECT_EQ(qtNameFilters(QString()), QString());
}
