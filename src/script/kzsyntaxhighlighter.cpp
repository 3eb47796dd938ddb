/*
 * Finds what to colour in a text block by running an ordered list of patterns over it, then
 * scanning separately for block comments. Both highlighters fill their own rule list in the
 * constructor and share one routine that does the matching. Qt calls highlightBlock for a block,
 * which passes the text, the rules and the state of the block before to that routine. The block
 * state is what carries an open block comment on to the next block, so blocks depend on being
 * handled in document order.
 */
#include "script/kzsyntaxhighlighter.h"

#include <QGuiApplication>
#include <QPalette>

#include <functional>

namespace kzhighlight {

// The word goes into the pattern unescaped, so it must hold no regular expression characters; the
// lists below use only letters and digits. "double" matches in "double x" but not in "doubled",
// where no word boundary follows the e.
QRegularExpression wholeWord(const char *word)
{
    return QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(word)));
}

// The rules in order, then the block comments: a block ending inside "/*" gets state 1, and the
// next block continues the comment from its start.
void highlightWithRules(QSyntaxHighlighter *highlighter, const QString &text, const QVector<KZHighlightingRule> &rules,
                        const QRegularExpression &commentStart, const QRegularExpression &commentEnd,
                        const QTextCharFormat &commentFormat, int previousState,
                        const std::function<void(int, int, const QTextCharFormat &)> &setFormat,
                        const std::function<void(int)> &setState)
{
    Q_UNUSED(highlighter)
    for (const KZHighlightingRule &rule : rules) {
        // Matches of one rule never overlap, but those of different rules may. Each setFormat
        // replaces the earlier format of those characters as a whole, so a bold word inside quotes
        // loses its bold too.
        QRegularExpressionMatchIterator matches = rule.pattern.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            setFormat(match.capturedStart(), match.capturedLength(), rule.format);
        }
    }
    // Qt keeps a block's state from its last highlighting, so it must be reset here; otherwise a
    // block whose comment was removed would still pass state 1 on.
    setState(0);
    // With previous state 1 the comment is already open and starts at 0, without looking for an
    // opening mark. An empty line in a comment then formats nothing but still sets state 1, so the
    // comment goes on past it.
    int start = 0;
    if (previousState != 1)
        start = text.indexOf(commentStart);
    while (start >= 0) {
        const QRegularExpressionMatch end = commentEnd.match(text, start);
        int length = 0;
        if (!end.hasMatch()) {
            setState(1);
            length = text.length() - start;
        } else {
            length = end.capturedStart() - start + end.capturedLength();
        }
        setFormat(start, length, commentFormat);
        start = text.indexOf(commentStart, start + length);
    }
}

QTextCharFormat colourFormat(const QColor &colour, bool bold = false)
{
    QTextCharFormat format;
    format.setForeground(colour);
    if (bold)
        format.setFontWeight(QFont::Bold);
    return format;
}

} // namespace kzhighlight

KZSyntaxHighlighter::KZSyntaxHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
    , m_commentStart(QStringLiteral("/\\*"))
    , m_commentEnd(QStringLiteral("\\*/"))
{
    // The palette is read once: the log keeps the colours it was started with.
    const QPalette palette = QGuiApplication::palette();
    const QColor bright = palette.color(QPalette::BrightText);
    QColor accent = palette.color(QPalette::Highlight);
    const QColor window = palette.color(QPalette::Window);
    // Dark means that all three components are below 128: (50, 50, 50) switches the accent to
    // cyan, while (40, 40, 140) keeps the highlight colour.
    if (window.red() < 128 && window.green() < 128 && window.blue() < 128)
        accent = QColor(0, 255, 255);

    m_keywordFormat = kzhighlight::colourFormat(bright, true);
    const char *const words[] = {"Warning", "Critical", "Fatal", "double", "enum", "explicit"};
    for (const char *word : words)
        m_rules.append({kzhighlight::wholeWord(word), m_keywordFormat});
    // At least one letter must follow the prefix, and only letters up to the word's end: KZNode
    // matches, KZNode2 does not.
    m_rules.append({QRegularExpression(QStringLiteral("\\bKZ[A-Za-z]+\\b")), m_keywordFormat});
    m_rules.append({QRegularExpression(QStringLiteral("\\bkz[A-Za-z]+\\b")), m_keywordFormat});
    m_quotationFormat = kzhighlight::colourFormat(accent);
    m_rules.append({QRegularExpression(QStringLiteral("\".*\"")), m_quotationFormat});
    m_functionFormat = kzhighlight::colourFormat(accent);
    m_functionFormat.setFontItalic(true);
    // The lookahead demands a bracket directly after the name but leaves it uncoloured: "print(x)"
    // colours five characters. Since this rule comes after the name rules, a class name followed
    // by a bracket takes this format.
    m_rules.append({QRegularExpression(QStringLiteral("\\b[A-Za-z0-9_]+(?=\\()")), m_functionFormat});
    m_commentFormat = kzhighlight::colourFormat(QColor(255, 0, 0));
    m_rules.append({QRegularExpression(QStringLiteral("//[^\n]*")), m_commentFormat});
    // Rehighlight what the document already holds with the rules now in place.
    rehighlight();
}

KZSyntaxHighlighter::~KZSyntaxHighlighter() = default;

void KZSyntaxHighlighter::highlightBlock(const QString &text)
{
    // setFormat and setCurrentBlockState are protected members of QSyntaxHighlighter, so the free
    // function reaches them through these lambdas. The previous state is -1 for the first block,
    // which counts as no open comment.
    kzhighlight::highlightWithRules(
        this, text, m_rules, m_commentStart, m_commentEnd, m_commentFormat, previousBlockState(),
        [this](int start, int count, const QTextCharFormat &format) { setFormat(start, count, format); },
        [this](int state) { setCurrentBlockState(state); });
}

KZCodeSyntaxHighlighter::KZCodeSyntaxHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
    , m_commentStart(QStringLiteral("/\\*"))
    , m_commentEnd(QStringLiteral("\\*/"))
{
    m_numberFormat = kzhighlight::colourFormat(QColor(224, 180, 255));
    // The fraction is optional, so 12 and 12.5 are each one match. The word boundary keeps digits
    // inside names out, such as the 3 of Vector3.
    m_rules.append({QRegularExpression(QStringLiteral("\\b\\d+(?:\\.\\d+)?\\b")), m_numberFormat});
    m_functionFormat = kzhighlight::colourFormat(QColor(140, 223, 255));
    // Stands before the keyword and class rules so that "if(" and "Vector3(" end up in the keyword
    // and class colours, not as called names.
    m_rules.append({QRegularExpression(QStringLiteral("\\b[A-Za-z0-9_]+(?=\\()")), m_functionFormat});
    m_keywordFormat = kzhighlight::colourFormat(QColor(235, 190, 72));
    const char *const keywords[] = {"var",      "break",    "default", "function", "return",     "case",  "delete",
                                    "if",       "switch",   "void",    "catch",    "do",         "in",    "this",
                                    "while",    "const",    "else",    "instanceof", "throw",    "with",  "continue",
                                    "finally",  "let",      "try",     "debugger", "for",        "new",   "typeof"};
    for (const char *word : keywords)
        m_rules.append({kzhighlight::wholeWord(word), m_keywordFormat});
    m_classFormat = kzhighlight::colourFormat(QColor(139, 223, 79));
    const char *const classes[] = {"Vector3", "Matrix4", "Quaternion", "Color",   "Vertex", "Polygon",
                                   "Edge",    "Mesh",    "Shader",     "Texture", "Bone"};
    for (const char *word : classes)
        m_rules.append({kzhighlight::wholeWord(word), m_classFormat});
    m_systemFormat = kzhighlight::colourFormat(QColor(255, 160, 32), true);
    m_rules.append({kzhighlight::wholeWord("SYS"), m_systemFormat});
    m_operatorFormat = kzhighlight::colourFormat(QColor(255, 128, 149));
    // Within the brackets these characters stand for themselves, ^ included because it is not
    // first. Each match is one character, so "+=" is coloured in two steps.
    m_rules.append({QRegularExpression(QStringLiteral("[!@#$%^&_*+|=<>~]")), m_operatorFormat});
    m_quotationFormat = kzhighlight::colourFormat(QColor(0, 255, 128));
    m_rules.append({QRegularExpression(QStringLiteral("\".*\"")), m_quotationFormat});
    m_rules.append({QRegularExpression(QStringLiteral("'.*'")), m_quotationFormat});
    m_commentFormat = kzhighlight::colourFormat(QColor(128, 128, 128));
    m_rules.append({QRegularExpression(QStringLiteral("//[^\n]*")), m_commentFormat});
    // Must stay after the last rule is added: highlightBlock reads m_rules, and text already in
    // the document would otherwise be coloured by an incomplete list.
    rehighlight();
}

KZCodeSyntaxHighlighter::~KZCodeSyntaxHighlighter() = default;

void KZCodeSyntaxHighlighter::highlightBlock(const QString &text)
{
    kzhighlight::highlightWithRules(
        this, text, m_rules, m_commentStart, m_commentEnd, m_commentFormat, previousBlockState(),
        [this](int start, int count, const QTextCharFormat &format) { setFormat(start, count, format); },
        [this](int state) { setCurrentBlockState(state); });
}
