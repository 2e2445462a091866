// A user's typing into a line edit, key by key: the field's text selected
// and typed over, so that its validator judges every keystroke as it does a
// user's.
#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

namespace TestUtil {

inline void TypeOver(QLineEdit* field, const QString& text)
{
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    for (QChar ch : text) {
        if (ch.unicode() < 128) {
            QTest::keyClick(field, ch.toLatin1());
            continue;
        }
        // A character that no key of QTest's table gives (a pasted sign).
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(field, &press);
    }
}

} // namespace TestUtil
