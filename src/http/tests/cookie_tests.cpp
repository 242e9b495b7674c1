// The jar: cookies fed and read back through the share, and its file.

#include "suites.h"

#include "http/cookie_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace http;

namespace {

// Only domain, name and value are set; every other field keeps Cookie's own defaults, which the
// round-trip test relies on for the session cookie.
Cookie cookie(std::string domain, std::string name, std::string value) {
    Cookie c;
    c.domain = std::move(domain);
    c.name = std::move(name);
    c.value = std::move(value);
    return c;
}

// Compares every field a jar file line carries, so a round trip that loses or alters any one of
// them fails.
bool same(const Cookie& a, const Cookie& b) {
    return a.domain == b.domain && a.host_only == b.host_only && a.path == b.path && a.secure == b.secure &&
           a.http_only == b.http_only && a.expires == b.expires && a.name == b.name && a.value == b.value;
}

// Returns the first cookie with that name, or null. The tests keep names unique except in
// replacing_a_cookie, which expects the first "k" to be the one on the default path.
const Cookie* find(const std::vector<Cookie>& cookies, const std::string& name) {
    const auto it = std::find_if(cookies.begin(), cookies.end(), [&](const Cookie& c) { return c.name == name; });
    return it == cookies.end() ? nullptr : &*it;
}

// Gives empty bytes when the file cannot be opened, so a check on a missing file fails instead of
// throwing.
QByteArray file_text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the process writes on stderr while one lives.
class StderrCapture final {
public:
    // dup keeps the real stderr so the destructor can put it back. The flush sends text already
    // buffered to the real stderr, not into the capture. file_ is declared before saved_, so the
    // temp file already exists here.
    StderrCapture() : saved_(::dup(STDERR_FILENO)) {
        std::fflush(stderr);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    // Flushing first makes the last buffered text land in the temp file before stderr is restored
    // and the saved copy closed.
    ~StderrCapture() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Flushes, rewinds and reads to the end, so each call returns everything captured so far. The
    // failed-save test counts a running total, 1 and then 2.
    QByteArray text() const {
        std::fflush(stderr);
        std::rewind(file_);
        QByteArray all;
        char chunk[4096];
        while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, file_))
            all.append(chunk, static_cast<qsizetype>(n));
        return all;
    }

private:
    std::FILE* file_ = std::tmpfile();
    const int saved_;
};

} // namespace

class CookieTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void round_trip_through_the_file() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data/cookies.txt"));
        // An expiry a year ahead (365*24*3600 = 31,536,000 seconds) keeps the cookie live when the
        // jar is reloaded.
        const long long next_year = static_cast<long long>(std::time(nullptr)) + 365 * 24 * 3600;

        Cookie session = cookie("agent.site.cn", "agent_session", "s3cr3t");
        session.http_only = true;
        Cookie domain = cookie("site.cn", "city", "\xb1\xb1\xbe\xa9"); // GBK bytes stay bytes
        domain.host_only = false;
        domain.path = "/magent";
        domain.secure = true;
        domain.expires = next_year;
        // A cookie whose value is empty must come back as empty, not be dropped as a short line.
        Cookie empty_value = cookie("agent.site.cn", "flag", "");
        {
            // The inner scope ends this jar before the file is checked and reloaded.
            CookieStore jar(path.toStdString());
            jar.set_cookie(session);
            jar.set_cookie(domain);
            jar.set_cookie(empty_value);
            QCOMPARE(jar.cookies().size(), 3u);
            jar.save_if_changed();
        }
        QVERIFY(QFile::exists(path));
        // The file must grant nothing to group or others; only owner bits may be set.
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        // The field order is domain, subdomain flag, path, secure, expiry, name and value.
        // http_only becomes the "#HttpOnly_" prefix, host_only is written FALSE, and expiry 0
        // marks a session cookie.
        QVERIFY(file_text(path).contains("#HttpOnly_agent.site.cn\tFALSE\t/\tFALSE\t0\tagent_session\ts3cr3t\n"));

        CookieStore reloaded(path.toStdString());
        reloaded.load();
        const std::vector<Cookie> cookies = reloaded.cookies();
        QCOMPARE(cookies.size(), 3u);
        for (const Cookie& expected : {session, domain, empty_value}) {
            const Cookie* got = find(cookies, expected.name);
            QVERIFY2(got && same(*got, expected), expected.name.c_str());
        }

        // Removal followed by a save rewrites the file without that cookie while the others stay.
        reloaded.remove_cookie(session);
        QVERIFY(!find(reloaded.cookies(), "agent_session"));
        reloaded.save_if_changed();
        QVERIFY(!file_text(path).contains("agent_session"));
        QVERIFY(file_text(path).contains("city"));
    }

    // Same domain, name and path replaces the value ("1" becomes "2"). A different path makes a
    // second cookie, so two are held.
    void replacing_a_cookie() {
        CookieStore jar;
        jar.set_cookie(cookie("a.cn", "k", "1"));
        jar.set_cookie(cookie("a.cn", "k", "2"));
        Cookie other_path = cookie("a.cn", "k", "3");
        other_path.path = "/x";
        jar.set_cookie(other_path);
        const std::vector<Cookie> cookies = jar.cookies();
        QCOMPARE(cookies.size(), 2u);
        QCOMPARE(bytes(find(cookies, "k")->value), QByteArray("2"));
    }

    // The browser drops a replaced cookie's old value after the jar already holds the new one.
    void removing_only_the_value_held() {
        CookieStore jar;
        jar.set_cookie(cookie("a.cn", "k", "new"));
        // A removal matches on the value too, so the old value leaves the new cookie alone.
        jar.remove_cookie_if_held(cookie("a.cn", "k", "old"));
        QCOMPARE(jar.cookies().size(), 1u);
        jar.remove_cookie_if_held(cookie("a.cn", "k", "new"));
        QVERIFY(jar.cookies().empty());
    }

    // Fields are tab-separated lines: a tab or line break in one would forge another cookie.
    void refuses_what_a_line_cannot_hold() {
        CookieStore jar;
        // Each of these four is refused: empty name, tab in the value, line break in the value,
        // and empty domain. So nothing is held.
        jar.set_cookie(cookie("a.cn", "", "v"));
        jar.set_cookie(cookie("a.cn", "k", "v\tTRUE"));
        jar.set_cookie(cookie("a.cn", "k", "v\nevil.cn\tFALSE\t/\tFALSE\t0\tx\ty"));
        jar.set_cookie(cookie("", "k", "v"));
        QVERIFY(jar.cookies().empty());
    }

    void load_skips_what_is_not_a_cookie() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cookies.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only "good" loads. The header comment, the blank line, tab-less text, the header line,
        // the expired cookie (expiry 1), the six-field line and the raw bytes are all skipped, and
        // CRLF endings are accepted.
        file.write("# Netscape HTTP Cookie File\r\n"
                   "\r\n"
                   "a.cn\tFALSE\t/\tFALSE\t0\tgood\t1\r\n"
                   "garbage without tabs\n"
                   "Set-Cookie: header=1\n"
                   "a.cn\tFALSE\t/\tFALSE\t1\texpired\t1\n"
                   "a.cn\tFALSE\t/\tFALSE\t0\tshort\n"
                   "\xff\xfe\x00\x01\n");
        file.close();
        CookieStore jar(path.toStdString());
        jar.load();
        const std::vector<Cookie> cookies = jar.cookies();
        QCOMPARE(cookies.size(), 1u);
        QCOMPARE(bytes(cookies.front().name), QByteArray("good"));

        // A jar whose file is absent loads as empty.
        CookieStore missing(dir.filePath(QStringLiteral("none.txt")).toStdString());
        missing.load();
        QVERIFY(missing.cookies().empty());
    }

    // A data folder that cannot be made (a file stands in its way): the jar stays in memory,
    // the failure is told once, and the jar is saved at the next change once the way is free,
    // or else when it goes. A failure after a save that worked is told again.
    void a_failed_save_is_told_once_and_made_up_for() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("data"));
        const QString file = dir.filePath(QStringLiteral("data/cookies.txt"));
        // block puts a plain file where the data folder must go, so the save cannot create the
        // folder; unblock swaps it back for a real folder.
        const auto block = [&] {
            QFile::remove(file);
            QDir().rmdir(folder);
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        };
        const auto unblock = [&] { QVERIFY(QFile::remove(folder) && QDir().mkdir(folder)); };
        // holds matches the name between tabs followed by the value.
        const auto holds = [&](const char* value) { return file_text(file).contains(QByteArray("\tk\t") + value); };
        StderrCapture told;
        {
            block();
            CookieStore jar(file.toStdString());
            jar.set_cookie(cookie("a.cn", "k", "1"));
            jar.save_if_changed();
            QCOMPARE(jar.cookies().size(), 1u);
            jar.set_cookie(cookie("a.cn", "k", "2"));
            jar.save_if_changed();
            // Two failed saves in a row are told only once.
            QCOMPARE(told.text().count("cannot save the cookie jar"), 1);

            unblock();
            jar.set_cookie(cookie("a.cn", "k", "3"));
            jar.save_if_changed();
            // Once the way is free, the next change is written.
            QVERIFY(holds("3"));

            block();
            jar.set_cookie(cookie("a.cn", "k", "4"));
            jar.save_if_changed();
            // The folder is freed before the jar is destroyed, so its destruction saves "4". This
            // failure came after a good save, so it is told again, making 2 in all.
            unblock();
        }
        QVERIFY(holds("4"));
        QCOMPARE(told.text().count("cannot save the cookie jar"), 2);
    }
};

// Runs the suite with the program's arguments; the result is nonzero when any test fails.
int run_cookie_tests(int argc, char** argv) {
    CookieTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "cookie_tests.moc"
