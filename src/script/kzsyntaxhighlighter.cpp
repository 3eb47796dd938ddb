#include "script/kzsyntaxhighlighter.h"

#include <QGuiApplication>
#include <QPalette>

KZSyntaxHighlighter::KZSyntaxHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
{
    // The palette is read once: the log keeps the colours it was started with.
    QTextCharFormat keyword;
    keyword.setForeground(QGuiApplication::palette().brightText());
    keyword.setFontWeight(QFont::Bold);
    const char *const words[] = {"Warning", "Critical", "Fatal", "double", "enum", "explicit"};
    for (const char *word : words) {
        const QString pattern = QStringLiteral("\\b%1\\b").arg(QLatin1String(word));
        m_rules.append({QRegularExpression(pattern), keyword});
    }
    // Rehighlight what the document already holds with the rules now in place.
    rehighlight();
}

KZSyntaxHighlighter::~KZSyntaxHighlighter() = default;

void KZSyntaxHighlighter::highlightBlock(const QString &text)
{
    for (const HighlightingRule &rule : qAsConst(m_rules)) {
        QRegularExpressionMatchIterator matches = rule.pattern.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            setFormat(match.capturedStart(), match.capturedLength(), rule.format);
        }
    }
    setCurrentBlockState(0);
}
