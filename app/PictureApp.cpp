#include "PictureApp.h"

#include "AppReports.h"
#include "Icons.h"
#include "PictureDlg.h"
#include "Settings.h"
#include "Shell.h"
#include "StringTable.h"
#include "tessera/tessera.h"

#include <QApplication>

#include <memory>
#include <string>

CPictureApp theApp;

bool CPictureApp::InitInstance() {
    // Every window of the program, message boxes included, shows the program's icon.
    QApplication::setWindowIcon(LoadIcon(IDR_MAINFRAME));
    if (!tessera::Available()) {
        GetShell().ErrorBox(tessera::text::Tr(tessera::res::LoadString(IDS_COM_INIT_FAILED)));
        return false;
    }
    // The store's failures are shown as the window's own, also the one of its last write
    // after the window closed.
    auto settings = std::make_unique<CSettings>([](tessera::Status code) { ShowServiceFailure(code.code()); });
    g_settings = settings.get();
    {
        CPictureDlg dlg(nullptr);
        GetShell().RunModal(dlg);
        // The store writes the user file as it goes, after the window closed and before
        // the dialog and its document object are released.
        settings.reset();
        g_settings = nullptr;
    }
    return false;
}
