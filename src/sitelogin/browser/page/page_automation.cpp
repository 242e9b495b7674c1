/*
 * Reads and writes the form fields of the page shown in a window through scripts run in the
 * application's script world. attach finds the QWebEngineView in the window, runs kCollect once
 * and holds the snapshot with its page and serial; the finders then answer from that snapshot
 * without touching the page. Writes reach elements only through kKeptElement, which checks that
 * the page still keeps this instance's slot under the held serial, so another page or a later
 * snapshot makes them write nothing. Each instance has its own slot, so two instances on one page
 * keep separate lists.
 */
#include "sitelogin/browser/page/page_automation.h"

#include "sitelogin/browser/page/page_script.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>

namespace sitelogin::page {
namespace {

// The wait given to run_page_script for each answer.
constexpr std::chrono::milliseconds kAnswerLimit{1000};

// Collects the body's inputs and then its buttons, keeps them page-side under the instance's
// slot so that writes reach exactly the elements the snapshot describes, and returns the
// snapshot as JSON. It runs in the application's own script world: the page's scripts can
// neither see the kept list nor replace the functions used here.
const char* const kCollect = R"JS(
function (slot, serial) {
  const kept = window.__qichengSnapshots || (window.__qichengSnapshots = {});
  const body = document.body;
  const inputs = body ? Array.from(body.getElementsByTagName('input')) : [];
  const buttons = body ? Array.from(body.getElementsByTagName('button')) : [];
  kept[slot] = { serial: serial, elements: inputs.concat(buttons) };
  const text = v => (v === undefined || v === null) ? '' : String(v);
  const describe = el => ({ type: text(el.type), name: text(el.name), id: text(el.id), title: text(el.title),
                            value: text(el.value), checked: el.checked === true });
  return JSON.stringify({ title: text(document.title), address: text(document.URL), body: !!body,
                          inputs: inputs.map(describe), buttons: buttons.map(describe) });
}
)JS";

// The element a snapshot's index names, or null when the page is no longer the one the
// snapshot was taken from (another page, a later snapshot, the element removed).
const char* const kKeptElement = R"JS(
function (slot, serial, index) {
  const kept = (window.__qichengSnapshots || {})[slot];
  if (!kept || kept.serial !== serial) return null;
  const el = kept.elements[index];
  return (el && el.isConnected) ? el : null;
}
)JS";

// Sets the value through the element's own native setter, so that pages whose scripts track
// the field see it, then tells them as typing would.
const char* const kWriteValue = R"JS(
function (el, value) {
  if (!el) return 'null';
  const proto = el instanceof HTMLButtonElement ? HTMLButtonElement.prototype : HTMLInputElement.prototype;
  try {
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
  } catch (e) {
    return 'null';
  }
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
  return JSON.stringify({ value: String(el.value) });
}
)JS";

QString json_text(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Writes the slot and serial in as numbers, for example "(function ...)(4, 17)".
QString collect_call(long long slot, long long serial) {
    return QStringLiteral("(%1)(%2, %3)").arg(QString::fromUtf8(kCollect), QString::number(slot), QString::number(serial));
}

// Slots start at 1 and are not handed out twice within the process, even when instances are made
// on different threads.
long long new_slot() {
    static std::atomic<long long> next{1};
    return next++;
}

} // namespace

PageAutomation::PageAutomation() : slot_(new_slot()) {}

PageAutomation::~PageAutomation() = default;

// The held document is emptied before the fetch, so code running during the wait sees no document
// instead of the old one; a failed fetch leaves it empty.
bool PageAutomation::attach(QWidget* window) {
    if (!window)
        return false;
    document_ = {};
    Document fetched;
    fetch_document(window, fetched);
    document_ = fetched;
    return !document_.empty();
}

void PageAutomation::release_document() { document_ = {}; }

// Depth first over child widgets: the first view found in child order wins.
QWebEngineView* PageAutomation::find_server_window(QWidget* parent) {
    if (!parent)
        return nullptr;
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        if (auto* view = qobject_cast<QWebEngineView*>(widget))
            return view;
        if (QWebEngineView* view = find_server_window(widget))
            return view;
    }
    return nullptr;
}

bool PageAutomation::fetch_document(QWidget* window, Document& document) {
    document = {};
    if (!window)
        return false;
    // The window may be the view itself or a widget holding one.
    QWebEngineView* view = qobject_cast<QWebEngineView*>(window);
    if (!view)
        view = find_server_window(window);
    if (!view)
        return false;
    return take_snapshot(view->page(), [this](long long serial) { return collect_call(slot_, serial); }, document);
}

// Does not wait: done runs later with the snapshot, or with nullopt when the page is null or the
// answer is no snapshot. The held document is left alone, but the page's list for this slot is
// replaced under a new serial, so later writes through the held document on that page find
// nothing.
void PageAutomation::snapshot_later(QWebEnginePage* page,
                                    std::function<void(std::optional<DocumentSnapshot>)> done) {
    if (!page) {
        done(std::nullopt);
        return;
    }
    page->runJavaScript(collect_call(slot_, next_serial_++), QWebEngineScript::ApplicationWorld,
                        [done = std::move(done)](const QVariant& result) {
                            done(result.typeId() == QMetaType::QString
                                     ? DocumentSnapshot::from_json(result.toString().toStdString())
                                     : std::nullopt);
                        });
}

bool PageAutomation::take_snapshot(QWebEnginePage* page, const std::function<QString(long long serial)>& script,
                                   Document& document) {
    // A new serial for each run, so the list the page keeps is told apart from earlier ones.
    const long long serial = next_serial_++;
    QPointer<QWebEnginePage> guarded(page);
    const std::optional<std::string> answer = run_page_script(page, script(serial), kAnswerLimit);
    // guarded catches a page destroyed during the wait.
    if (!answer || !guarded)
        return false;
    std::optional<DocumentSnapshot> snapshot = DocumentSnapshot::from_json(*answer);
    if (!snapshot)
        return false;
    // The snapshot is shared, so copies of the Document already handed out see later changes made
    // through set_value or count_inputs.
    document.page_ = guarded;
    document.snapshot_ = std::make_shared<DocumentSnapshot>(std::move(*snapshot));
    document.serial_ = serial;
    return true;
}

// With mark, each counted input gets a red "[复n]" after it on the page, n being its 1-based number
// among the kind, the same number a position key uses.
int PageAutomation::count_inputs(std::string_view type_list, std::string_view /*label*/, bool mark) {
    if (document_.empty())
        return 0;
    const std::vector<const InputElement*> counted = document_.snapshot()->inputs_of_kind(type_list);
    // Without marks, or with nothing to mark, the page is not touched and no new snapshot is
    // taken.
    if (!mark || counted.empty())
        return static_cast<int>(counted.size());

    // Each mark pairs the element's snapshot index with its number, e.g. [[4,1],[7,2]] for check
    // boxes at indexes 4 and 7.
    QJsonArray marks;
    for (std::size_t i = 0; i < counted.size(); ++i)
        marks.append(QJsonArray{counted[i]->index, static_cast<int>(i + 1)});
    // Rewriting an element's outer HTML replaces the element, so the same run collects the page
    // again and the held document follows it.
    auto script = [&](long long serial) {
        // One script marks through the old serial and then collects under the new one, so the
        // elements are found in the list they were taken from before it is replaced.
        return QStringLiteral(R"JS((function () {
  const keptElement = %1;
  for (const [index, number] of %2) {
    const el = keptElement(%3, %4, index);
    try { if (el) el.outerHTML = el.outerHTML + '<font color=red>[复' + number + ']</font>'; } catch (e) {}
  }
  return %5;
})())JS")
            .arg(QString::fromUtf8(kKeptElement), json_text(marks), QString::number(slot_),
                 QString::number(document_.serial_), collect_call(slot_, serial));
    };
    Document remarked;
    // A handler run during the wait may have dropped the document meanwhile.
    if (take_snapshot(document_.page_, script, remarked) && !document_.empty()) {
        // Copies handed out by document() refer to the same document and see the change too.
        *document_.snapshot_ = *remarked.snapshot_;
        document_.serial_ = remarked.serial_;
    }
    return static_cast<int>(counted.size());
}

std::optional<InputElement> PageAutomation::find_input(std::string_view type_list, std::string_view key, int skip,
                                                       int& position) const {
    if (document_.empty()) {
        position = -1;
        return std::nullopt;
    }
    if (const InputElement* found = document_.snapshot()->find_input(type_list, key, skip, position))
        return *found;
    return std::nullopt;
}

std::string PageAutomation::page_title() const { return document_.empty() ? std::string() : document_.snapshot()->title(); }

std::optional<InputElement> PageAutomation::find_text_box(std::string_view key, int skip) const {
    int position = 0;
    return find_input(kTextBoxTypes, key, skip, position);
}

std::string PageAutomation::text_box_value(std::string_view key, int skip) const {
    return document_.empty() ? std::string() : document_.snapshot()->text_box_value(key, skip);
}

bool PageAutomation::set_text_box_value(std::string_view key, std::string_view value, int skip) {
    const std::optional<InputElement> box = find_text_box(key, skip);
    if (!box)
        return false;
    const QString text = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    // Runs kWriteValue on what kKeptElement finds; the text goes in as a one-element JSON array so
    // its quotes and line breaks reach the page as a string literal.
    const QString script = QStringLiteral("(%1)((%2)(%3, %4, %5), %6[0])")
                               .arg(QString::fromUtf8(kWriteValue), QString::fromUtf8(kKeptElement),
                                    QString::number(slot_), QString::number(document_.serial_),
                                    QString::number(box->index), json_text(QJsonArray{text}));
    // A copy, because a handler may drop document_ during the wait; the copy keeps the snapshot
    // alive to record the value in.
    const Document held = document_;
    const std::optional<std::string> answer = run_page_script(held.page_, script, kAnswerLimit);
    if (!answer || !held.page_)
        return false;
    const QJsonObject written = QJsonDocument::fromJson(QByteArray::fromStdString(*answer)).object();
    // kWriteValue answers 'null' when the element is gone or the setter throws, which parses to no
    // object with a string value.
    if (!written.value(QLatin1String("value")).isString())
        return false;
    // The page may keep a value other than the one given (line breaks are dropped, for one).
    held.snapshot_->set_value(box->index, written.value(QLatin1String("value")).toString().toStdString());
    return true;
}

std::optional<InputElement> PageAutomation::find_check_box(std::string_view key, int skip) const {
    int position = 0;
    return find_input(kCheckBoxTypes, key, skip, position);
}

// A check box that is not found counts as not ticked.
bool PageAutomation::is_check_box_ticked(std::string_view key, int skip) const {
    const std::optional<InputElement> box = find_check_box(key, skip);
    return box && box->checked;
}

int PageAutomation::count_check_boxes(bool mark) { return count_inputs(kCheckBoxTypes, "复选框", mark); }

// The number is read as a position key, though an earlier check box whose name, id or title is
// that number text is taken instead. Each non-null out pointer gets the field, or an empty string
// when no box is found.
bool PageAutomation::check_box_info(int number, std::string* title, std::string* name, std::string* id,
                                    std::string* type, std::optional<InputElement>& element) const {
    element = find_check_box(std::to_string(number));
    const InputElement empty;
    const InputElement& found = element ? *element : empty;
    if (title)
        *title = found.title;
    if (name)
        *name = found.name;
    if (id)
        *id = found.id;
    if (type)
        *type = found.type;
    return element.has_value();
}

} // namespace sitelogin::page
