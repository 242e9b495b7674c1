#pragma once
// The page of the site login window's browser. It tells when the document shown sends a form,
// at the moment the browser starts on the answer, while the document is still there to read.

#include <QWebEnginePage>

namespace sitelogin::browser {

class SitePage final : public QWebEnginePage {
    Q_OBJECT
public:
    SitePage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

Q_SIGNALS:
    // The main frame's document sent a form (by a button, Enter in a box, or its own script).
    void form_sent();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override {
        if (main_frame && type == NavigationTypeFormSubmitted)
            Q_EMIT form_sent();
        return QWebEnginePage::acceptNavigationRequest(url, type, main_frame);
    }
};

} // namespace sitelogin::browser
