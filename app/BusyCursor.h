// The busy cursor over every window of the program while a command runs to its end
// without returning to the event loop.
#pragma once

#include <QApplication>

class CBusyCursor {
public:
    // Shows the busy cursor until the object is destroyed.
    CBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CBusyCursor() { QApplication::restoreOverrideCursor(); }
    CBusyCursor(const CBusyCursor&) = delete;
    CBusyCursor& operator=(const CBusyCursor&) = delete;
};
