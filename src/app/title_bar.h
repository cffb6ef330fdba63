#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

class QPushButton;

// The frameless window's own title bar: the title, minimise and close, and dragging.
class TitleBar : public QWidget {
    Q_OBJECT

public:
    explicit TitleBar(QWidget* parent);

    QWidget* const parent;
    QPushButton* btn_min;
    QPushButton* btn_close;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Where the cursor stood at the last step of the drag under way; empty while none is.
    std::optional<QPoint> start;
};
