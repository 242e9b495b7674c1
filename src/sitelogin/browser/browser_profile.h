#pragma once
// The embedded browser's one persistent profile (storage under data/browser), and its cookies in
// the form the program's cookie jar keeps them: what the browser's store takes or drops is told
// as it happens, and cookies the jar learned are handed to the store. Whoever owns the jar
// connects the two, so a sign-in in either place counts for both.
//
// The profile, and with it the browser's engine and processes, is made at the first call of
// profile(); cookies handed over before then go into the store at that moment.

#include "http/cookie_store.h"

#include <QObject>

#include <filesystem>
#include <vector>

class QNetworkCookie;
class QWebEngineProfile;

namespace sitelogin::browser {

class BrowserProfile final : public QObject {
    Q_OBJECT
public:
    // `storage` is the profile's folder. Nothing starts here. Use it on the UI thread; it must
    // outlive every page using it.
    explicit BrowserProfile(std::filesystem::path storage, QObject* parent = nullptr);
    ~BrowserProfile() override;

    // The profile, made at the first call.
    QWebEngineProfile* profile();
    bool started() const { return profile_ != nullptr; }

    // Cookies the jar holds or learned: into the browser's store (a host-only cookie stays
    // host-only). The store tells them back as added; the jar keeps them as they are.
    void take_jar_cookies(const std::vector<http::Cookie>& cookies);

Q_SIGNALS:
    // The browser's store took or dropped a cookie (an overwrite is a drop, then a take).
    void cookie_added(const http::Cookie& cookie);
    void cookie_removed(const http::Cookie& cookie);

private:
    void start();
    void browser_cookie_added(const QNetworkCookie& cookie);

    const std::filesystem::path storage_;
    QWebEngineProfile* profile_ = nullptr;
    // Cookies handed over before the profile was made.
    std::vector<http::Cookie> waiting_;
};

} // namespace sitelogin::browser
