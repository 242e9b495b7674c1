#include "sitelogin/browser/credential_autofill.h"

#include "site/hosts.h"

#include <QWidget>

#include <utility>

namespace sitelogin::browser {
namespace {

constexpr int kPassIntervalMs = 500;

} // namespace

CredentialAutofill::CredentialAutofill(QWidget* browser, const site::SiteHosts& hosts, protocol::LoginDesk& desk,
                                       QObject* parent)
    : QObject(parent), browser_(browser), hosts_(hosts), desk_(desk) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CredentialAutofill::run_pass);
}

CredentialAutofill::~CredentialAutofill() { stop(); }

void CredentialAutofill::start() {
    running_ = true;
    timer_.start(0);
}

void CredentialAutofill::stop() {
    running_ = false;
    timer_.stop();
}

bool CredentialAutofill::is_login_page(const page::DocumentSnapshot& page) const {
    return page.title() == kLoginPageTitle && hosts_.is_site_page(page.address());
}

void CredentialAutofill::run_pass() {
    // Every wait for the page runs the event loop, in which the window may stop the pass or
    // go away; each one is followed by that check.
    QPointer<CredentialAutofill> alive(this);
    const auto still_running = [&] { return alive && running_; };

    automation_.release_document();
    automation_.attach(browser_);
    if (!still_running())
        return;
    const page::Document document = automation_.document();
    const bool login_page = !document.empty() && is_login_page(*document.snapshot());
    if (login_page && !filled_) {
        fill_saved_credentials();
        if (!still_running())
            return;
    }
    timer_.start(kPassIntervalMs);
    Q_EMIT pass_finished(login_page);
}

void CredentialAutofill::fill_saved_credentials() {
    filled_ = true;
    const Pair saved = desk_.saved_account();
    QPointer<CredentialAutofill> alive(this);
    automation_.set_text_box_value("1", saved.user);
    if (alive && running_)
        automation_.set_text_box_value("2", saved.password);
}

std::optional<CredentialAutofill::Pair> CredentialAutofill::savable_pair(const page::DocumentSnapshot& page) const {
    Pair pair{page.text_box_value("1"), page.text_box_value("2")};
    if (!protocol::savable(pair))
        return std::nullopt;
    return pair;
}

void CredentialAutofill::form_sent(QWebEnginePage* page) {
    const unsigned long long sent = ++sent_;
    reading_ = true;
    QPointer<CredentialAutofill> alive(this);
    automation_.snapshot_later(page, [this, alive, sent](std::optional<page::DocumentSnapshot> snapshot) {
        if (!alive || sent != sent_)
            return;
        reading_ = false;
        // A form of another page (a search on a listing page, a step after the sign-in) leaves
        // the pair being tried as it is.
        if (!snapshot || !is_login_page(*snapshot))
            return;
        tried_ = savable_pair(*snapshot);
        desk_.offer_account(tried_.value_or(Pair{}));
    });
}

void CredentialAutofill::page_loaded(const std::string& address, const std::string& title) {
    if (title != kLoginPageTitle || !hosts_.is_site_page(address))
        return;
    // An answer still to come belongs to the attempt that just failed.
    ++sent_;
    reading_ = false;
    if (std::exchange(tried_, std::nullopt))
        desk_.offer_account({});
}

} // namespace sitelogin::browser
