/*
 * Evaluates integer expressions and splices their results into the texts of a model. Substitute
 * cuts a text at its braces and hands each part that is not simply the name of a text variable to
 * Evaluate, which runs a Parser made for that one expression. Inside the Parser, Sum calls
 * Product, Product calls Unary and Unary calls Atom, so precedence follows from the nesting, and
 * Atom returns to Sum for parentheses. The parsing methods share one position and one error, and
 * Run looks at the error only when they have all returned.
 */
#include "SimExpr.h"

#include <cmath>

namespace {

// Recursive-descent evaluator over one expression text.
class Parser
{
public:
    Parser(const QString& text, const SimExpr::Vars& vars) : mText(text), mVars(vars) {}

    bool Run(qint64* out, QString* error)
    {
        const qint64 v = Sum();
        Skip();
        // Text left over after a complete sum is an error, so "2 3" fails at the 3 and does not
        // give 2.
        if (mError.isEmpty() && mPos != mText.size())
            mError = QStringLiteral("unexpected '%1' in expression '%2'").arg(mText.mid(mPos), mText);
        if (!mError.isEmpty()) {
            *error = mError;
            return false;
        }
        *out = v;
        return true;
    }

private:
    void Skip()
    {
        while (mPos < mText.size() && mText[mPos].isSpace())
            ++mPos;
    }
    bool Eat(QChar c)
    {
        Skip();
        if (mPos < mText.size() && mText[mPos] == c) {
            ++mPos;
            return true;
        }
        return false;
    }
    // Gives the callers a defined value to carry on with after an overflow; the recorded error is
    // what makes Run fail.
    qint64 Checked(bool overflow, qint64 v)
    {
        if (overflow)
            Fail(QStringLiteral("number out of range"));
        return overflow ? 0 : v;
    }
    qint64 Add(qint64 a, qint64 b)
    {
        qint64 r = 0;
        const bool o = __builtin_add_overflow(a, b, &r);
        return Checked(o, r);
    }
    qint64 Sub(qint64 a, qint64 b)
    {
        qint64 r = 0;
        const bool o = __builtin_sub_overflow(a, b, &r);
        return Checked(o, r);
    }
    qint64 Mul(qint64 a, qint64 b)
    {
        qint64 r = 0;
        const bool o = __builtin_mul_overflow(a, b, &r);
        return Checked(o, r);
    }
    // Folds from left to right: "10-4-3" goes from 10 to 6 to 3.
    qint64 Sum()
    {
        qint64 v = Product();
        for (;;) {
            if (Eat('+')) {
                const qint64 b = Product();
                v = Add(v, b);
            } else if (Eat('-')) {
                const qint64 b = Product();
                v = Sub(v, b);
            } else {
                return v;
            }
        }
    }
    qint64 Product()
    {
        qint64 v = Unary();
        for (;;) {
            if (Eat('*')) {
                const qint64 b = Unary();
                v = Mul(v, b);
            } else if (Eat('/') || Eat('%')) {
                // Eat has already moved past the operator, so the character before the position
                // tells which of the two matched.
                const bool div = mText[mPos - 1] == '/';
                const qint64 d = Unary();
                // A failed operand also arrives here as 0. Fail keeps the earlier message, so
                // "5/x" with an unknown x reports the variable and not a division by zero.
                if (d == 0) {
                    Fail(QStringLiteral("division by zero"));
                    return 0;
                }
                // The smallest qint64 divided by -1 does not fit and is undefined in C++. Negating
                // through Sub reports that case, and a remainder by -1 is 0 for every v.
                if (d == -1)
                    v = div ? Sub(0, v) : 0;
                else
                    v = div ? v / d : v % d;
            } else {
                return v;
            }
        }
    }
    qint64 Unary()
    {
        // Counts the signs and parentheses now open, which bounds the recursion: 64 nested
        // parentheses pass and the 65th fails.
        if (mDepth > 64) {
            Fail(QStringLiteral("expression nested too deeply"));
            return 0;
        }
        if (Eat('-')) {
            ++mDepth;
            const qint64 v = Unary();
            --mDepth;
            return Sub(0, v);
        }
        if (Eat('+')) {
            ++mDepth;
            const qint64 v = Unary();
            --mDepth;
            return v;
        }
        return Atom();
    }
    qint64 Atom()
    {
        if (Eat('(')) {
            ++mDepth;
            const qint64 v = Sum();
            --mDepth;
            // After a failure inside the parentheses the position is at the end, so this test
            // fails as well, but the first message stays.
            if (!Eat(')'))
                Fail(QStringLiteral("missing ')'"));
            return v;
        }
        Skip();
        const int start = mPos;
        if (mPos < mText.size() && mText[mPos].isDigit()) {
            while (mPos < mText.size() && mText[mPos].isDigit())
                ++mPos;
            bool ok = false;
            // The digits carry no sign, since Unary handles it. A number above the qint64 maximum
            // fails here even with a minus in front.
            const qint64 v = mText.mid(start, mPos - start).toLongLong(&ok);
            if (!ok)
                Fail(QStringLiteral("bad number"));
            return v;
        }
        while (mPos < mText.size() && (mText[mPos].isLetterOrNumber() || mText[mPos] == '_'))
            ++mPos;
        const QString name = mText.mid(start, mPos - start);
        if (name.isEmpty()) {
            Fail(QStringLiteral("expected a number or a name"));
            return 0;
        }
        const auto it = mVars.constFind(name);
        if (it == mVars.cend()) {
            Fail(QStringLiteral("unknown variable '%1'").arg(name));
            return 0;
        }
        // Up to 1e15 a double holds whole numbers exactly and the cast below is well defined. A
        // fraction is cut off, so 2.7 counts as 2.
        if (!it->isDouble() || std::fabs(it->toDouble()) > 1e15) {
            Fail(QStringLiteral("variable '%1' is not a number").arg(name));
            return 0;
        }
        return qint64(it->toDouble());
    }
    // Keeps the first error only. Moving the position to the end makes each later Eat fail, so the
    // loops end and the recursion unwinds without further checks.
    void Fail(const QString& e)
    {
        if (mError.isEmpty())
            mError = e;
        mPos = mText.size();
    }

    // Both references must outlive the Parser, which holds for the local one in Evaluate.
    const QString& mText;
    const SimExpr::Vars& mVars;
    int mPos = 0;
    int mDepth = 0;
    QString mError;
};

} // namespace

bool SimExpr::Evaluate(const QString& expr, const Vars& vars, qint64* result, QString* error)
{
    Parser p(expr, vars);
    return p.Run(result, error);
}

QJsonValue SimExpr::Substitute(const QJsonValue& value, const Vars& vars, QString* error)
{
    if (!value.isString())
        return value;
    const QString text = value.toString();
    if (!text.contains('{'))
        return value;
    QString out;
    int pos = 0;
    bool single = false;
    QJsonValue singleValue;
    while (pos < text.size()) {
        const int open = text.indexOf('{', pos);
        if (open < 0) {
            out += text.mid(pos);
            break;
        }
        // The part ends at the first closing brace, so braces cannot nest.
        const int close = text.indexOf('}', open);
        if (close < 0) {
            *error = QStringLiteral("unclosed '{' in '%1'").arg(text);
            return QJsonValue();
        }
        out += text.mid(pos, open - pos);
        const QString expr = text.mid(open + 1, close - open - 1).trimmed();
        // True only when one part spans the whole text, and then the loop runs just once. With i =
        // 3, "{i}" becomes the number 3 while "ch{i}" becomes the text "ch3".
        single = (open == 0 && close == text.size() - 1);
        // A plain name of a text variable is substituted as text.
        const auto it = vars.constFind(expr);
        if (it != vars.cend() && it->isString()) {
            out += it->toString();
            singleValue = *it;
        } else {
            qint64 v = 0;
            if (!Evaluate(expr, vars, &v, error)) {
                *error = QStringLiteral("%1 (in '%2')").arg(*error, text);
                return QJsonValue();
            }
            out += QString::number(v);
            singleValue = QJsonValue(double(v));
        }
        pos = close + 1;
    }
    if (single)
        return singleValue;
    return QJsonValue(out);
}
