// The window's controls as a test, or the benchmark's driver, reaches them: by the
// object names of the control table (window/WindowLayout.h), the names accessibility
// tools and any other outside reader find them by. The window keeps its widgets to
// itself, so a test that finds a control here also checks that its name is still the
// one those readers know.
#pragma once
#include <QString>
#include <QWidget>

// The control of `window` with this object name, of this class. One that is missing,
// or is of another class, ends the run at once and says which: a check made through
// a null pointer would crash later without saying why.
template <class Widget = QWidget>
Widget* controlNamed(const QWidget& window, const char* objectName)
{
    auto* found = window.findChild<Widget*>(QString::fromLatin1(objectName), Qt::FindDirectChildrenOnly);
    if (!found)
        qFatal("the window has no %s named \"%s\"", Widget::staticMetaObject.className(), objectName);
    return found;
}
