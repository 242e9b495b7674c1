#include "site/hosts.h"

#include "common/text.h"
#include "store/settings.h"
#include "store/settings_keys.h"

#include <QString>
#include <QUrl>

namespace site {
namespace {

std::string address(const std::string& host, std::string_view path) {
    return "http://" + host + std::string(path);
}

// `host` is a host value of the settings (host or host:port).
bool serves_page(const std::string& host, std::string_view page_address) {
    const QUrl site(QString::fromStdString(address(host, "/")));
    const QUrl page(QString::fromUtf8(page_address.data(), static_cast<qsizetype>(page_address.size())));
    // A host value that QUrl rejects or that has no host name matches no page at all.
    if (!site.isValid() || site.host().isEmpty() || !page.isValid())
        return false;
    const QString scheme = page.scheme();
    int scheme_port = 0;
    if (scheme == QLatin1String("http"))
        scheme_port = 80;
    else if (scheme == QLatin1String("https"))
        scheme_port = 443;
    else
        return false;
    // QUrl writes both host names in lower case.
    return page.host() == site.host() && page.port(scheme_port) == site.port(scheme_port);
}

} // namespace

std::string SiteHosts::portal_home() const { return address(portal, kPortalHomePath); }
std::string SiteHosts::sale_listing_page() const { return address(backoffice, kSaleListingPath); }
std::string SiteHosts::rent_listing_page() const { return address(backoffice, kRentListingPath); }
std::string SiteHosts::top_page() const { return address(backoffice, kTopPagePath); }
std::string SiteHosts::refresh_url_template() const { return address(backoffice, kRefreshPathTemplate); }

bool SiteHosts::is_site_page(std::string_view address) const {
    return serves_page(portal, address) || serves_page(backoffice, address);
}

bool SiteHosts::is_backoffice_page(std::string_view address) const { return serves_page(backoffice, address); }

std::string host_from_setting(std::string_view value) {
    std::string host = common::trim_spaces(value);
    // The site's addresses are plain HTTP whatever scheme a pasted address carried.
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")})
        if (common::find_ignore_case(host, scheme) == 0)
            host.erase(0, scheme.size());
    // With no "/", find returns npos and substr keeps the whole string.
    return host.substr(0, host.find('/'));
}

SiteHosts load_site_hosts(const store::SettingsFile& settings) {
    SiteHosts hosts;
    // An absent or blank setting, or one left empty by host_from_setting, keeps the built-in
    // default.
    if (std::string portal = host_from_setting(settings.read(store::keys::kSiteSection, store::keys::kPortalHost)); !portal.empty())
        hosts.portal = std::move(portal);
    if (std::string backoffice = host_from_setting(settings.read(store::keys::kSiteSection, store::keys::kBackofficeHost)); !backoffice.empty())
        hosts.backoffice = std::move(backoffice);
    return hosts;
}

bool write_site_hosts(const store::SettingsFile& settings, const SiteHosts& hosts) {
    // The portal is written first and the back office is attempted even if that write failed; the
    // result is true only when both writes succeed.
    const bool portal_written = settings.write(store::keys::kSiteSection, store::keys::kPortalHost, hosts.portal);
    return settings.write(store::keys::kSiteSection, store::keys::kBackofficeHost, hosts.backoffice) && portal_written;
}

} // namespace site
