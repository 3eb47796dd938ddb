#pragma once

#include <QCommonStyle>

class QtMaterialTheme;

// The style of the material widgets. It changes nothing of Qt's drawing; it carries the colour
// theme that the widgets ask for their default colours. One instance per process.
class QtMaterialStyle : public QCommonStyle
{
    Q_OBJECT
public:
    // The one style, created on the first call; it lives until the process ends.
    static QtMaterialStyle &instance();

    // Uses the theme from now on and becomes its parent; the previous theme stays a child.
    void setTheme(QtMaterialTheme *theme);
    QtMaterialTheme *theme() const { return m_theme; }
    QColor themeColor(const QString &name) const;

private:
    QtMaterialStyle();

    QtMaterialTheme *m_theme = nullptr;
};
