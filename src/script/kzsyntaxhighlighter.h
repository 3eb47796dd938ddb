#pragma once

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QVector>

class QTextDocument;

// Colours the log text of the output dock: the message kinds ("Warning", "Critical", "Fatal")
// and a few words of the program's own stand out bold in the palette's bright text colour. The
// rules are applied in order to every text block; a later rule's format wins over an earlier one.
class KZSyntaxHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit KZSyntaxHighlighter(QTextDocument *document);
    ~KZSyntaxHighlighter() override;

protected:
    void highlightBlock(const QString &text) override;

private:
    struct HighlightingRule
    {
        QRegularExpression pattern;
        QTextCharFormat format;
    };
    QVector<HighlightingRule> m_rules;
};
