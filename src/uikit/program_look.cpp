#include "uikit/program_look.h"

#include "common/application.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

namespace uikit {

void apply_program_look(QApplication& application) {
    QGuiApplication::setDesktopFileName(QLatin1String(common::kApplicationId));
    // The icon drawn for the desktop entry, compiled in so the windows carry it wherever the
    // program runs from; a tray icon reads it back from the application.
    QIcon icon;
    for (const char* size : {"48x48", "128x128", "256x256"})
        icon.addFile(QStringLiteral(":/hicolor/%1/apps/%2.png")
                         .arg(QLatin1String(size), QLatin1String(common::kApplicationId)));
    application.setWindowIcon(icon);
    application.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
}

} // namespace uikit
