// Start-up time of the client: from process start until its main window has
// painted once, beside the floor of a bare Qt program that shows one empty
// window. Both exit right after their first paint: the client through
// ARB_EXIT_AFTER_SHOW=1, the floor by itself. Both run on the platform named
// by QT_QPA_PLATFORM ("offscreen" when unset).
//
//   bench_startup                 the two benchmarks
//   bench_startup --bare-window   the floor program itself

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

class ExitOnFirstPaint : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        if (!done_) {
            done_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
    }

private:
    bool done_ = false;
};

int bareWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    ExitOnFirstPaint window;
    window.resize(1024, 768);
    window.show();
    return app.exec();
}

QString selfPath;

void runToFirstPaint(benchmark::State& state, const QString& program, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ARB_EXIT_AFTER_SHOW"), QStringLiteral("1"));
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, args);
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            state.SkipWithError("the program did not exit cleanly after its first paint");
            return;
        }
    }
}

void BM_StartBareWindow(benchmark::State& state) {
    runToFirstPaint(state, selfPath, {QStringLiteral("--bare-window")});
}
BENCHMARK(BM_StartBareWindow)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StartArbolant(benchmark::State& state) {
    runToFirstPaint(state, QStringLiteral(ARB_CLIENT_PATH), {});
}
BENCHMARK(BM_StartArbolant)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0)
        return bareWindow(argc, argv);
    QCoreApplication app(argc, argv);
    selfPath = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
