// The application object: starts the XML component, makes the settings store, runs the
// main dialog and takes everything down again when it closes.
#pragma once

class CPictureApp {
public:
    CPictureApp() = default;
    CPictureApp(const CPictureApp&) = delete;
    CPictureApp& operator=(const CPictureApp&) = delete;

    // The whole run, once a QApplication exists.  Always false: when it returns the
    // program has done its work and ends.
    bool InitInstance();
};

// The one application object.
extern CPictureApp theApp;
