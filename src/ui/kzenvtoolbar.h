#pragma once

#include "widgets/kzstylemenutoolbar.h"

#include <QList>

class KZToolCheckButton;
class QKeyEvent;

// The environment tool bar ("Operation Panel"): which element kinds the tools act on (vertices,
// edges, faces), symmetry, and the shape of area selection (square, lasso, brush). It is the one
// writer of the document's selection modes apart from the start-up selection shape. The style menu
// and the orientation swap are its base's.
class KZEnvToolBar : public KZStyleMenuToolBar
{
    Q_OBJECT
public:
    explicit KZEnvToolBar(QWidget *parent = nullptr);
    ~KZEnvToolBar() override;

    // Checks the shape button of the type (0 square, 1 brush, 2 lasso; any other leaves the
    // buttons) and stores the type in the selection modes, without signals or repaint.
    void setSelectionType(int type);
    // While the bar or a button is hidden, a key that is that button's shortcut acts as a press on
    // it. Never consumes the key (always false).
    bool handleShortcut(QKeyEvent *event);

    // In the order vertex, edge, face, symmetry, square, lasso, brush.
    QList<KZToolCheckButton *> buttons() const { return m_buttons; }

public slots:
    // Writes the buttons into the selection modes and repaints the views.
    void onEditFilterChanged();
    void onOrientationChanged(Qt::Orientation orientation);
    void onToolButtonStyleChanged(Qt::ToolButtonStyle style);

private:
    KZToolCheckButton *makeButton(const QString &name, const QString &text, const QString &icon);

    KZToolCheckButton *m_vertexButton = nullptr;
    KZToolCheckButton *m_edgeButton = nullptr;
    KZToolCheckButton *m_faceButton = nullptr;
    KZToolCheckButton *m_symmetryButton = nullptr;
    KZToolCheckButton *m_squareButton = nullptr;
    KZToolCheckButton *m_brushButton = nullptr;
    KZToolCheckButton *m_lassoButton = nullptr;
    QList<KZToolCheckButton *> m_buttons;
};
