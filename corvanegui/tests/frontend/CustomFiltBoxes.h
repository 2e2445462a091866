// Answering and reading the custom filter editor's message boxes in a
// scripted prompt (shared by the unit and the session tests).
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPair>
#include <QRegularExpression>
#include <QString>

#include <functional>

namespace FiltTest {

// A scripted answer that clicks the box's button of that text.
inline std::function<int(QDialog*)> Click(const QString& text)
{
    return [text](QDialog* d) {
        for (QAbstractButton* b : static_cast<QMessageBox*>(d)->buttons()) {
            if (b->text() == text)
                b->click();
        }
        return 0;
    };
}

// The designer's gains table as the box shows it: designed and applied, in
// row order.
inline QList<QPair<double, double>> Gains(const QString& informative)
{
    QList<QPair<double, double>> gains;
    const QRegularExpression row(
        QStringLiteral("<tr><td>[^<]*</td><td[^>]*>([^<]*)</td><td[^>]*>([^<]*)</td></tr>"));
    for (auto it = row.globalMatch(informative); it.hasNext();) {
        const auto m = it.next();
        gains << qMakePair(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return gains;
}

} // namespace FiltTest
