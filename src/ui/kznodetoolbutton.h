#pragma once

#include <QImage>
#include <QToolButton>

// A small button of the node tool bar: its icon is the shape of an image tinted with the palette's
// Text colour (BrightText when active, a 30 % mix with Window when disabled).
class KZNodeToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit KZNodeToolButton(QWidget *parent = nullptr);
    ~KZNodeToolButton() override;

    void setIconPath(const QString &path);
    QImage image() const { return m_image; }

private:
    QImage m_image;
};
