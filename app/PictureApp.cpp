#include "PictureApp.h"

#include "Icons.h"
#include "PictureDlg.h"
#include "Settings.h"
#include "Shell.h"
#include "StringTable.h"
#include "xml/XmlDocument.h"

#include <QApplication>

#include <memory>
#include <string>

CPictureApp theApp;

CPictureApp::CPictureApp() { tessera::SetStatusSink(&m_sink); }

CPictureApp::~CPictureApp() {
    if (tessera::GetStatusSink() == &m_sink) tessera::SetStatusSink(nullptr);
}

bool CPictureApp::InitInstance() {
    // Every window of the program, message boxes included, shows the program's icon.
    QApplication::setWindowIcon(LoadIcon(IDR_MAINFRAME));
    if (!tessera::XmlStartup()) {
        tessera::ShowError(tessera::text::Tr(tessera::res::LoadString(IDS_COM_INIT_FAILED)));
        return false;
    }
    auto settings = std::make_unique<CSettings>();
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
