#pragma once

#include <QProxyStyle>

// The application style, drawn over a built-in Qt style ("fusion").
class KZStyle : public QProxyStyle
{
    Q_OBJECT
public:
    explicit KZStyle(const QString &baseStyle);
    ~KZStyle() override;
};
