// The process half of the stand-ins' clients: finding a script, waiting for its announcement
// among other output, and ending it the way the scripts expect (standard input closed). The
// loopback half is exercised by every test that drives the site simulator.

#include "stand-in/script_process.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

namespace {

// Prints other lines first (one that merely begins like the announcement), then announces, then
// notes in `argv[1]` whether it ended because its standard input closed.
constexpr char kAnnouncing[] = R"(import sys
print('starting', flush=True)
print('PORTS http=1', flush=True)
print('PORT 4242', flush=True)
sys.stdin.read()
open(sys.argv[1], 'w').write('stdin closed')
)";

constexpr char kEndsSilently[] = "import sys\nsys.exit(0)\n";

std::string write_script(const QTemporaryDir& dir, const char* name, const char* text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(text);
    return path.toStdString();
}

} // namespace

class StandInTests final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void script_path_prefers_the_source_tree_data() {
        QTest::addColumn<QByteArray>("source_dir");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("from_source");
        const QByteArray source = qgetenv("QICHENG_SOURCE_DIR");
        QTest::newRow("found in the source tree") << source << QStringLiteral("site_sim.py") << true;
        QTest::newRow("missing there") << source << QStringLiteral("no_such.py") << false;
        QTest::newRow("no source tree named") << QByteArray() << QStringLiteral("site_sim.py") << false;
    }
    void script_path_prefers_the_source_tree() {
        QFETCH(QByteArray, source_dir);
        QFETCH(QString, file);
        QFETCH(bool, from_source);
        const QByteArray kept = qgetenv("QICHENG_SOURCE_DIR");
        qputenv("QICHENG_SOURCE_DIR", source_dir);
        const std::string path = standin::script_path("site-sim", file.toStdString(), "/built/in.py");
        qputenv("QICHENG_SOURCE_DIR", kept);
        if (from_source)
            QCOMPARE(path, (std::filesystem::path(kept.toStdString()) / "tools" / "site-sim" / "site_sim.py").string());
        else
            QCOMPARE(path, std::string("/built/in.py"));
    }

    void announces_and_ends_when_stdin_closes() {
        QTemporaryDir dir;
        const std::string script = write_script(dir, "announcing.py", kAnnouncing);
        const QString note = dir.filePath(QStringLiteral("note"));
        standin::ScriptProcess process("test stand-in");
        QVERIFY(process.start(QStringLiteral("python3"), script, {note}));
        QCOMPARE(process.read_announcement("PORT "), QStringLiteral("4242"));
        QVERIFY(process.running());

        process.stop();
        QVERIFY(!process.running());
        QFile ended(note);
        QVERIFY(ended.open(QIODevice::ReadOnly)); // it ended by itself, not killed
        QCOMPARE(ended.readAll(), QByteArray("stdin closed"));
    }

    void reports_what_never_started_or_announced() {
        QTemporaryDir dir;
        standin::ScriptProcess process("test stand-in");
        QVERIFY(!process.start(QStringLiteral("python3"), dir.filePath(QStringLiteral("missing.py")).toStdString(), {}));
        QVERIFY(!process.start(QStringLiteral("/no/such/python3"), write_script(dir, "silent.py", kEndsSilently), {}));
        QVERIFY(process.read_announcement("PORT ").isEmpty());

        QVERIFY(process.start(QStringLiteral("python3"), write_script(dir, "silent.py", kEndsSilently), {}));
        QVERIFY(process.read_announcement("PORT ").isEmpty());
        QVERIFY(!process.running());
    }
};

QTEST_GUILESS_MAIN(StandInTests)
#include "stand_in_tests.moc"
