#include "sitelogin/browser/browser_profile.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <utility>

namespace sitelogin::browser {
namespace {

const QString kProfileName = QStringLiteral("qicheng");

http::Cookie jar_cookie(const QNetworkCookie& cookie) {
    http::Cookie c;
    const QString domain = cookie.domain();
    c.host_only = !domain.startsWith(QLatin1Char('.'));
    c.domain = (c.host_only ? domain : domain.mid(1)).toStdString();
    c.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
    c.secure = cookie.isSecure();
    c.http_only = cookie.isHttpOnly();
    c.expires = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
    c.name = cookie.name().toStdString();
    c.value = cookie.value().toStdString();
    return c;
}

// The browser's form of a jar cookie, with the address it belongs to. A host-only cookie keeps
// an empty domain, or the browser would make it a domain cookie.
std::pair<QNetworkCookie, QUrl> browser_cookie(const http::Cookie& c) {
    QNetworkCookie cookie(QByteArray::fromStdString(c.name), QByteArray::fromStdString(c.value));
    if (!c.host_only)
        cookie.setDomain(QStringLiteral(".") + QString::fromStdString(c.domain));
    cookie.setPath(QString::fromStdString(c.path));
    cookie.setSecure(c.secure);
    cookie.setHttpOnly(c.http_only);
    if (c.expires > 0)
        cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(c.expires));
    const QString scheme = c.secure ? QStringLiteral("https://") : QStringLiteral("http://");
    return {cookie, QUrl(scheme + QString::fromStdString(c.domain) + QString::fromStdString(c.path))};
}

} // namespace

BrowserProfile::BrowserProfile(std::filesystem::path storage, QObject* parent)
    : QObject(parent), storage_(std::move(storage)) {}

BrowserProfile::~BrowserProfile() = default;

QWebEngineProfile* BrowserProfile::profile() {
    if (!profile_)
        start();
    return profile_;
}

void BrowserProfile::start() {
    profile_ = new QWebEngineProfile(kProfileName, this);
    profile_->setPersistentStoragePath(QString::fromStdString(storage_.string()));
    profile_->setCachePath(QString::fromStdString((storage_ / "cache").string()));
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    // The browser cannot list what it holds, but the jar can: what the program's own requests
    // signed in with (the jar file outlives the program) is handed to the browser.
    take_jar_cookies(std::exchange(waiting_, {}));
    QWebEngineCookieStore* cookies = profile_->cookieStore();
    connect(cookies, &QWebEngineCookieStore::cookieAdded, this, &BrowserProfile::browser_cookie_added);
    connect(cookies, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie& cookie) { Q_EMIT cookie_removed(jar_cookie(cookie)); });
}

void BrowserProfile::take_jar_cookies(const std::vector<http::Cookie>& cookies) {
    if (!profile_) {
        waiting_.insert(waiting_.end(), cookies.begin(), cookies.end());
        return;
    }
    for (const http::Cookie& c : cookies) {
        const auto [cookie, origin] = browser_cookie(c);
        profile_->cookieStore()->setCookie(cookie, origin);
    }
}

// A cookie the store holds without a domain has none the jar could keep it under.
void BrowserProfile::browser_cookie_added(const QNetworkCookie& cookie) {
    if (!cookie.domain().isEmpty())
        Q_EMIT cookie_added(jar_cookie(cookie));
}

} // namespace sitelogin::browser
