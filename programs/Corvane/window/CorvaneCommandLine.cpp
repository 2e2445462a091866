#include "CorvaneCommandLine.h"

CorvaneCommandLine::CorvaneCommandLine(const QStringList& args)
{
    mLoopback = args.contains(QStringLiteral("-l"));
    if (args.contains(QStringLiteral("-u")))
        mIP4Mode = 0;
    else if (args.contains(QStringLiteral("-t")))
        mIP4Mode = 1;
    mIgnoreSwVer = args.contains(QStringLiteral("-nv"));

    // An option's value is the next argument, so the last argument is only
    // ever a value. A "-d" value that is no level is examined as an argument
    // in its own right.
    int i = 0;
    while (i < args.size() - 1) {
        const QString& arg = args.at(i);
        if (arg.contains(QLatin1String("-d"))) {
            bool ok = false;
            const int level = args.at(i + 1).toInt(&ok, 10);
            const bool valid = ok && level >= 0 && level <= 5;
            mLevelOptions << LevelOption{args.at(i + 1), valid ? level : -1};
            i += valid ? 2 : 1;
        } else if (arg.contains(QLatin1String("-suppress"))) {
            mSuppress = args.at(i + 1);
            i += 2;
        } else {
            i += 1;
        }
    }

    for (const QChar c : qAsConst(mSuppress)) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('5'))
            mSuppressed << (c.unicode() - '0');
    }
}

int CorvaneCommandLine::LogLevel() const
{
    for (int i = mLevelOptions.size() - 1; i >= 0; --i) {
        if (mLevelOptions.at(i).level >= 0)
            return mLevelOptions.at(i).level;
    }
    return -1;
}
