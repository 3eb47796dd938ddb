#pragma once

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QVector>

class QTextDocument;

// One pattern of a highlighter and the format it sets on every match.
struct KZHighlightingRule
{
    QRegularExpression pattern;
    QTextCharFormat format;
};

// Colours the log text of the output dock: the message kinds ("Warning", "Critical", "Fatal"), a
// few words and the names of the program's classes and forms bold in the palette's bright text
// colour, quoted text and called names in the accent colour (the highlight colour, cyan on a dark
// palette), comments red. The rules are applied in order to every text block; a later rule's
// format wins over an earlier one. Block comments may span several blocks.
class KZSyntaxHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit KZSyntaxHighlighter(QTextDocument *document);
    ~KZSyntaxHighlighter() override;

protected:
    void highlightBlock(const QString &text) override;

private:
    QVector<KZHighlightingRule> m_rules;
    QRegularExpression m_commentStart;
    QRegularExpression m_commentEnd;
    QTextCharFormat m_keywordFormat;
    QTextCharFormat m_quotationFormat;
    QTextCharFormat m_functionFormat;
    QTextCharFormat m_commentFormat;
};

// Colours ECMAScript in the script editor: numbers, called names, keywords, the script classes,
// SYS, operators, quoted text and comments, with fixed colours made for a dark editor. Later rules
// win, so quoted text hides keywords inside it and a line comment wins over everything before it.
class KZCodeSyntaxHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit KZCodeSyntaxHighlighter(QTextDocument *document);
    ~KZCodeSyntaxHighlighter() override;

protected:
    void highlightBlock(const QString &text) override;

private:
    QVector<KZHighlightingRule> m_rules;
    QRegularExpression m_commentStart;
    QRegularExpression m_commentEnd;
    QTextCharFormat m_numberFormat;
    QTextCharFormat m_functionFormat;
    QTextCharFormat m_keywordFormat;
    QTextCharFormat m_classFormat;
    QTextCharFormat m_systemFormat;
    QTextCharFormat m_operatorFormat;
    QTextCharFormat m_quotationFormat;
    QTextCharFormat m_commentFormat;
};
