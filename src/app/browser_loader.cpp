#include "app/browser_loader.h"

#include "uikit/message_box.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace app {
namespace {

const QString kModuleFile = QStringLiteral("libqicheng_browser.so");

// Code is loaded from the program's own folders alone: beside the executable (the build tree,
// a portable copy), else the private library folder of an installed program (lib/qicheng
// beside its bin folder). A folder named when the program was built is no place to look: on
// an agent's machine anybody may own it.
QString module_path() {
    const QDir beside(QCoreApplication::applicationDirPath());
    const QString installed = beside.filePath(QStringLiteral("../lib/qicheng/") + kModuleFile);
    if (!QFileInfo::exists(beside.filePath(kModuleFile)) && QFileInfo::exists(installed))
        return QDir::cleanPath(installed);
    return beside.filePath(kModuleFile);
}

// Qt WebEngine warns that it should have been loaded before the application started, and that
// the shared OpenGL context should have been asked for then. Loading it later is the point;
// its own set-up still gives its views that context.
QtMessageHandler previous_handler = nullptr;

void drop_late_loading_warnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin")) ||
        message.startsWith(QLatin1String("Attribute Qt::AA_ShareOpenGLContexts must be set before")))
        return;
    if (previous_handler)
        previous_handler(type, context, message);
}

} // namespace

BrowserLoader::~BrowserLoader() = default;

sitelogin::Browser* BrowserLoader::browser(QWidget* parent) {
    if (browser_)
        return browser_.get();
    module_.setFileName(module_path());
    previous_handler = qInstallMessageHandler(drop_late_loading_warnings);
    const auto make = reinterpret_cast<sitelogin::MakeBrowser>(module_.resolve(sitelogin::kMakeBrowser));
    if (make)
        browser_.reset(make(deps_));
    qInstallMessageHandler(previous_handler);
    if (!browser_)
        uikit::show_message(parent, QStringLiteral("内置浏览器无法启动：") + module_.errorString());
    return browser_.get();
}

} // namespace app
