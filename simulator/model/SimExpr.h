// The small expression language of model files: any text value may hold
// "{expr}" parts, integer arithmetic (+ - * / % and parentheses) over the
// variables in scope (i, n, b, mod, proc and the model's "vars"). A text
// that is exactly one "{expr}" with a numeric result becomes that number, so
// repeated items can say "pin": "{i}" or "defaultLabel": "elec{n+32}".
#pragma once

#include <QHash>
#include <QJsonValue>
#include <QString>

class SimExpr
{
public:
    using Vars = QHash<QString, QJsonValue>;

    // Substitutes every {expr} of `value` when it is a text; other values
    // are returned unchanged. On failure `error` receives the reason.
    static QJsonValue Substitute(const QJsonValue& value, const Vars& vars, QString* error);

    static bool Evaluate(const QString& expr, const Vars& vars, qint64* result, QString* error);
};
