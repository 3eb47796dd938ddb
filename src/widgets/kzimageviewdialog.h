#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

class QLabel;

// A frameless, translucent popup that shows one image over a faint checkerboard, fades in and
// closes on the first click (a texture at full size, the About image).
class kzimageviewdialog : public QDialog
{
    Q_OBJECT
public:
    explicit kzimageviewdialog(QWidget *parent = nullptr);

    // Stores the image and fixes the dialog's size to it.
    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }
    // hide false: shows the text in the message label near the bottom; hide true: hides the label.
    void setMessage(const QString &text, bool hide);

    // Fades the window in from opacity 0 to 1 over 1000 ms while it runs modally.
    int exec() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeMessage();

    QImage m_image;
    QLabel *m_message = nullptr;  // child
    QString m_text;
};
