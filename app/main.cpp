// The desktop program's entry: the command line is not read, so arguments change nothing.
#include "PictureApp.h"
#include "Translations.h"

#include <QApplication>

int main(int, char** argv) {
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    QApplication application(argc, args);
    const CTranslations translations(QLocale::system());
    theApp.InitInstance();
    return 0;
}
