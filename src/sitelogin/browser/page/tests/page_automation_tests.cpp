/*
 * Exercises PageAutomation against a real QWebEngineView that sits two widgets below a shown
 * window, loading fixed HTML pages and checking reads, writes, marking and failure paths. Each
 * test loads its page and then attaches, so the held document is the page just shown. page_eval
 * reads the live page through run_page_script, which confirms what the page itself holds apart
 * from any snapshot. All tests share one view, created in initTestCase and destroyed with its
 * holder in cleanupTestCase.
 */
#include "sitelogin/browser/page/page_automation.h"
#include "sitelogin/browser/page/page_script.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

using namespace sitelogin::page;

namespace {

// Login fixture: a text box holding u0, a hidden field used as an event log, a password box and a
// submit button. Its script appends 'input,' only for input events on the user box, and 'change,'
// for every change event that bubbles to the document, so the log records which events a write
// fired and in what order.
const char* const kLoginPage = R"(<html><head><title>搜房帮登录</title></head><body>
<form><input type="text" name="user" value="u0"><input type="hidden" id="log" value="">
<input type="password" name="pass"><input type="submit" value="登录"></form>
<script>
  const log = document.getElementById('log');
  const user = document.getElementsByName('user')[0];
  user.addEventListener('input', () => { log.value += 'input,'; });
  document.addEventListener('change', () => { log.value += 'change,'; });
</script></body></html>)";

// Listing fixture with four check boxes: ticked, unticked, a ticked one under another name next to
// the only text box, and a ticked last one. Positions count all four whatever their name, so key 3
// is the box named other.
const char* const kListingPage = R"(<html><head><title>房源</title></head><body><table>
<tr><td><input type="checkbox" name="selectitem" value="101" title="第一" id="c1" checked></td></tr>
<tr><td><input type="checkbox" name="selectitem" value="102"></td></tr>
<tr><td><input type="text" name="q"><input type="checkbox" name="other" value="x" checked></td></tr>
<tr><td><input type="checkbox" name="selectitem" value="103" checked></td></tr>
</table></body></html>)";

} // namespace

class PageAutomationTests : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QWidget> holder_;
    QWebEngineView* view_ = nullptr;

    // Waits up to 10 s for loadFinished and requires it to report success. A failed QVERIFY
    // returns only from this helper, so the test is marked failed but its caller carries on.
    void load(const char* html) {
        QSignalSpy loaded(view_, &QWebEngineView::loadFinished);
        view_->setHtml(QString::fromUtf8(html));
        QVERIFY(loaded.wait(10000));
        QVERIFY(loaded.front().front().toBool());
    }

    QString page_eval(const QString& script) {
        // A missing or non-text answer becomes '?', so a comparison against a real value fails
        // instead of throwing on an empty optional.
        return QString::fromStdString(run_page_script(view_->page(), script, std::chrono::seconds(5)).value_or("?"));
    }

private Q_SLOTS:
    // The view is a child of an inner widget under a layout, so find_server_window has to search
    // below the holder's direct children to reach it.
    void initTestCase() {
        holder_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(holder_.get());
        auto* inner = new QWidget(holder_.get());
        layout->addWidget(inner);
        view_ = new QWebEngineView(inner);
        holder_->resize(800, 600);
        holder_->show();
    }
    void cleanupTestCase() { holder_.reset(); }

    void finds_the_browser_inside_a_window() {
        QCOMPARE(PageAutomation::find_server_window(holder_.get()), view_);
        QWidget plain;
        // A widget without a browser gives null, and so does a null parent.
        QCOMPARE(PageAutomation::find_server_window(&plain), nullptr);
        QCOMPARE(PageAutomation::find_server_window(nullptr), nullptr);
    }

    void reads_the_login_page() {
        load(kLoginPage);
        PageAutomation automation;
        QVERIFY(automation.attach(holder_.get()));
        QCOMPARE(automation.page_title(), std::string("搜房帮登录"));
        // Key 1 names the first text box by position. Key 2 is the password box because the hidden
        // input takes no position, and 3 would be the submit button, which is no text box.
        QCOMPARE(automation.text_box_value("1"), std::string("u0"));
        QCOMPARE(automation.find_text_box("2")->name, std::string("pass"));
        QVERIFY(!automation.find_text_box("3"));
        QVERIFY(automation.document().snapshot()->has_body());
    }

    void writes_a_text_box_as_typing_would() {
        load(kLoginPage);
        PageAutomation automation;
        QVERIFY(automation.attach(view_));
        // Quotes, an apostrophe, a closing script tag and markup show that the value reaches the
        // page as text, since the live page reads it back unchanged.
        const std::string awkward = "张三 \"O'Brien\" </script><b>";
        QVERIFY(automation.set_text_box_value("1", awkward));
        QCOMPARE(automation.text_box_value("1"), awkward);
        // The page drops line breaks from one-line boxes; the snapshot keeps what the page holds.
        QVERIFY(automation.set_text_box_value("2", "pa\nss"));
        QCOMPARE(automation.text_box_value("2"), std::string("pass"));
        QVERIFY(!automation.set_text_box_value("3", "none"));

        QCOMPARE(page_eval(QStringLiteral("document.getElementsByName('user')[0].value")), QString::fromStdString(awkward));
        // The log holds one input and one change from the user box, then one change from the
        // password box. The password box adds no 'input,' because only the user box listens for
        // input.
        QCOMPARE(page_eval(QStringLiteral("document.getElementById('log').value")),
                 QStringLiteral("input,change,change,"));
        // A fresh instance reads the page again, so the stored value comes from the page and not
        // from the first instance's snapshot.
        PageAutomation again;
        QVERIFY(again.attach(view_));
        QCOMPARE(again.text_box_value("2"), std::string("pass"));
    }

    void does_not_write_into_a_page_it_did_not_read() {
        load(kLoginPage);
        PageAutomation automation;
        QVERIFY(automation.attach(view_));
        // Reloading the same HTML gives a new document while the held one still names the old
        // page, so the write is refused and the new page keeps u0.
        load(kLoginPage);
        QVERIFY(!automation.set_text_box_value("1", "stale"));
        QCOMPARE(page_eval(QStringLiteral("document.getElementsByName('user')[0].value")), QStringLiteral("u0"));
    }

    void reads_check_boxes() {
        load(kListingPage);
        PageAutomation automation;
        QVERIFY(automation.attach(view_));
        // All four check boxes count whatever their name, and the single text box counts once.
        QCOMPARE(automation.count_check_boxes(false), 4);
        QCOMPARE(automation.count_inputs(kTextBoxTypes, "文本框", false), 1);
        QVERIFY(automation.is_check_box_ticked("1"));
        QVERIFY(!automation.is_check_box_ticked("2"));
        QVERIFY(automation.is_check_box_ticked("3"));
        // Key 5 lies past the four boxes.
        QVERIFY(!automation.is_check_box_ticked("5"));

        std::string title, name, id, type;
        std::optional<InputElement> element;
        QVERIFY(automation.check_box_info(1, &title, &name, &id, &type, element));
        QCOMPARE(title, std::string("第一"));
        QCOMPARE(name, std::string("selectitem"));
        QCOMPARE(id, std::string("c1"));
        QCOMPARE(type, std::string("checkbox"));
        QCOMPARE(element->value, std::string("101"));

        // A failed lookup clears the element and every requested output, overwriting what the
        // successful call above left in them.
        QVERIFY(!automation.check_box_info(5, &title, &name, &id, &type, element));
        QVERIFY(!element);
        QVERIFY(title.empty() && name.empty() && id.empty() && type.empty());
    }

    void marks_the_counted_check_boxes() {
        load(kListingPage);
        PageAutomation automation;
        QVERIFY(automation.attach(view_));
        // Marking writes each box's number into the page after it, and the text for the fourth box
        // shows in the body.
        QCOMPARE(automation.count_check_boxes(true), 4);
        QVERIFY(page_eval(QStringLiteral("document.body.innerText")).contains(QStringLiteral("[复4]")));
        // The marked boxes replaced the old ones; the held document follows them.
        QCOMPARE(automation.count_check_boxes(false), 4);
        QVERIFY(automation.is_check_box_ticked("4"));
        // Writing a text box after marking still reaches the page, so the element lists that the
        // held document points at match the rewritten page.
        QVERIFY(automation.set_text_box_value("1", "after marking"));
        QCOMPARE(page_eval(QStringLiteral("document.getElementsByName('q')[0].value")), QStringLiteral("after marking"));
    }

    void sees_no_inputs_in_frames_or_without_body() {
        // Inputs inside an iframe are not part of the top document's snapshot, so nothing is
        // counted or found.
        load(R"(<html><head><title>框架</title></head><body>
<iframe srcdoc="<input type=text name=inner><input type=checkbox checked>"></iframe></body></html>)");
        PageAutomation automation;
        QVERIFY(automation.attach(view_));
        QCOMPARE(automation.count_check_boxes(false), 0);
        QVERIFY(!automation.find_text_box("1"));

        // This page removes its body by script. The title still reads, but has_body is false, no
        // input is found and marking counts 0.
        load(R"(<html><head><title>无正文</title></head><body><input type="text" value="gone">
<script>document.documentElement.removeChild(document.body);</script></body></html>)");
        // Attaching again is needed because the held document still names the iframe page.
        QVERIFY(automation.attach(view_));
        QCOMPARE(automation.page_title(), std::string("无正文"));
        QVERIFY(!automation.document().snapshot()->has_body());
        QCOMPARE(automation.count_inputs(kTextBoxTypes, "文本框", true), 0);
        QVERIFY(automation.text_box_value("1").empty());
    }

    void attach_fails_without_a_browser() {
        load(kLoginPage);
        PageAutomation automation;
        QVERIFY(automation.attach(view_));

        // A null window changes nothing.
        QVERIFY(!automation.attach(nullptr));
        // A null window keeps the previous document, so the old title still reads.
        QCOMPARE(automation.page_title(), std::string("搜房帮登录"));

        // A QPointer to a deleted widget converts to null, so it also counts as a null window and
        // keeps the document.
        QPointer<QWidget> destroyed = new QWidget;
        delete destroyed.data();
        QVERIFY(!automation.attach(destroyed));
        QCOMPARE(automation.page_title(), std::string("搜房帮登录"));

        QWidget plain;
        // A live widget without a browser drops the held document. After that every reader and
        // writer reports nothing: find_input sets position to -1 and marking counts 0.
        QVERIFY(!automation.attach(&plain));
        QVERIFY(automation.document().empty());
        QVERIFY(automation.page_title().empty());
        int position = 0;
        QVERIFY(!automation.find_input(kTextBoxTypes, "1", 0, position));
        QCOMPARE(position, -1);
        QCOMPARE(automation.count_check_boxes(true), 0);
        QVERIFY(!automation.set_text_box_value("1", "x"));
        QVERIFY(!automation.is_check_box_ticked("1"));
    }

    void gives_up_on_a_page_that_does_not_answer() {
        load(R"(<html><head><title>载入</title></head><body><input type="text"></body></html>)");
        // A script of the page's own keeps it busy for 4 s. Scripts run in the order they were
        // sent, so the attach's script waits behind it whenever the busy spell begins; its
        // answer says when the spell is over. Neither the title nor the load signals tell that:
        // the title the view reports runs ahead of its change signal, and a page's timer may
        // run before its load finishes.
        auto busy_over = std::make_shared<bool>(false);
        // The page's own script blocks the page for 4 s, then sets the title. Its callback sets
        // busy_over once the page is free again.
        view_->page()->runJavaScript(QStringLiteral(R"JS((() => {
  const end = Date.now() + 4000; while (Date.now() < end) {}
  document.title = '闲';
})())JS"),
                                     [busy_over](const QVariant&) { *busy_over = true; });
        PageAutomation automation;
        // The attach's script queues behind the busy one and times out, leaving no document.
        QVERIFY(!automation.attach(view_));
        QVERIFY(automation.document().empty());
        // It gave up while the page was still busy rather than waiting for the page.
        QVERIFY(!*busy_over);
        // The late answer arrives after the attach gave up, harmlessly; then the page answers.
        QTRY_VERIFY_WITH_TIMEOUT(*busy_over, 20'000);
        // Once the busy script has finished, a new attach succeeds and reads the title that script
        // set.
        QVERIFY(automation.attach(view_));
        QCOMPARE(automation.page_title(), std::string("闲"));
    }
};

int main(int argc, char** argv) {
    // This must be set before QApplication exists, as Qt WebEngine needs, which is why the test
    // has its own main rather than a QTest main macro.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    PageAutomationTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "page_automation_tests.moc"
