#include "PictureApp.h"

#include "PictureDlg.h"
#include "Settings.h"
#include "Shell.h"
#include "StringTable.h"
#include "XmlDocument.h"

#include <string>

CPictureApp theApp;

CPictureApp::CPictureApp() { tessera::SetStatusSink(&m_sink); }

CPictureApp::~CPictureApp() {
    if (tessera::GetStatusSink() == &m_sink) tessera::SetStatusSink(nullptr);
}

bool CPictureApp::InitInstance() {
    if (!tessera::XmlStartup()) {
        tessera::ShowError(std::string(tessera::res::LoadString(IDS_COM_INIT_FAILED)));
        return false;
    }
    g_settings = new CSettings();
    {
        CPictureDlg dlg(nullptr);
        GetShell().RunModal(dlg);
        // The store writes the user file as it goes, after the window closed and before
        // the dialog and its document object are released.
        delete g_settings;
        g_settings = nullptr;
    }
    return false;
}
