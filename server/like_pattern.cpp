#include "like_pattern.h"

#include <QList>

namespace lykoro::server {

namespace {

QList<uint> codePoints(QStringView text, bool fold)
{
    if (fold) {
        const QString folded = text.toString().toCaseFolded();
        return folded.toUcs4();
    }
    return text.toString().toUcs4();
}

} // namespace

bool isValidLikePattern(QStringView pattern)
{
    bool escaped = false;
    for (QChar c : pattern) {
        if (escaped)
            escaped = false;
        else if (c == QLatin1Char('\\'))
            escaped = true;
    }
    return !escaped;
}

QString postgrestLikePattern(const QString &pattern)
{
    QString out = pattern;
    out.replace(QLatin1Char('*'), QLatin1Char('%'));
    return out;
}

bool likeMatches(QStringView text, QStringView pattern, bool caseInsensitive)
{
    const QList<uint> s = codePoints(text, caseInsensitive);
    const QList<uint> p = codePoints(pattern, caseInsensitive);

    // Pattern elements: literal code point, any-one, any-run.
    enum Kind { Literal, One, Run };
    struct Element {
        Kind kind;
        uint c;
    };
    QList<Element> elements;
    elements.reserve(p.size());
    for (qsizetype i = 0; i < p.size(); ++i) {
        const uint c = p[i];
        if (c == uint('\\') && i + 1 < p.size())
            elements.append({Literal, p[++i]});
        else if (c == uint('%')) {
            if (elements.isEmpty() || elements.last().kind != Run)
                elements.append({Run, 0});
        } else if (c == uint('_'))
            elements.append({One, 0});
        else
            elements.append({Literal, c});
    }

    // Greedy matching with backtracking to the last run (linear in practice).
    qsizetype si = 0, pi = 0, runPi = -1, runSi = 0;
    while (si < s.size()) {
        if (pi < elements.size() && elements[pi].kind != Run
            && (elements[pi].kind == One || elements[pi].c == s[si])) {
            ++si;
            ++pi;
        } else if (pi < elements.size() && elements[pi].kind == Run) {
            runPi = pi++;
            runSi = si;
        } else if (runPi >= 0) {
            pi = runPi + 1;
            si = ++runSi;
        } else {
            return false;
        }
    }
    while (pi < elements.size() && elements[pi].kind == Run)
        ++pi;
    return pi == elements.size();
}

int compareIgnoringCase(QStringView a, QStringView b)
{
    const QString fa = a.toString().toCaseFolded();
    const QString fb = b.toString().toCaseFolded();
    const int c = QString::compare(fa, fb, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace lykoro::server
