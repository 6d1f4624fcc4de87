#pragma once

// Tests find a window's controls by their object names (the design names
// the windows give them), not through the windows' members.

#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <typeinfo>

namespace tsukikage::test {

// The one control of type W named `name` inside `window`. A name that is
// missing, that two controls share, or whose control is not a W ends the test
// program with the window's and the control's names: a test never goes on
// with a null control or a look-alike.
template <typename W> W* Control(const QObject& window, const QString& name)
{
    const QList<QObject*> found = window.findChildren<QObject*>(name);
    if (found.isEmpty())
        qFatal("%s has no control named \"%s\"", qPrintable(window.objectName()), qPrintable(name));
    if (found.size() > 1)
        qFatal("%s has %d controls named \"%s\"", qPrintable(window.objectName()), int(found.size()),
            qPrintable(name));
    // dynamic_cast: not every control class declares its own meta-object.
    W* control = dynamic_cast<W*>(found.front());
    if (control == nullptr)
        qFatal("%s's control \"%s\" is a %s, not a %s", qPrintable(window.objectName()), qPrintable(name),
            found.front()->metaObject()->className(), typeid(W).name());
    return control;
}

template <typename W> W* Control(const QObject& window, const char* name)
{
    return Control<W>(window, QString::fromLatin1(name));
}

// A control of a numbered row (the board's slots and their letters are
// named "BoardSlots_1", "SlotLetters_0" and so on).
template <typename W> W* Control(const QObject& window, const char* row, int index)
{
    return Control<W>(window, QStringLiteral("%1_%2").arg(QString::fromLatin1(row)).arg(index));
}

} // namespace tsukikage::test
