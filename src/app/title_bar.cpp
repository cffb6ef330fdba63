/*
 * Builds the frameless window's bar: a title label and minimise and close buttons wired straight
 * to the parent window's showMinimized and close. Pressing, moving and releasing the mouse drag
 * the parent by how far the cursor moved between successive events.
 */
#include "title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

TitleBar::TitleBar(QWidget* parent)
    : QWidget(parent)
    , parent(parent) {
    setFixedHeight(30);
    // A plain QWidget subclass paints no style-sheet background or border without this.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "background-color: #11171d; color: #a9b7c6; border-bottom: 1px solid #1e2633;"));

    auto* layout = new QHBoxLayout(this);
    // A left margin only, so the buttons sit flush against the right edge.
    layout->setContentsMargins(10, 0, 0, 0);
    layout->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("Nuvelta - Profesyonel"), this);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 12px; border: none;"));
    layout->addWidget(title);
    layout->addStretch();

    btn_min = new QPushButton(QStringLiteral("—"), this);
    // The buttons fill the bar's fixed 30-pixel height.
    btn_min->setFixedSize(40, 30);
    btn_min->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; } "
                                          "QPushButton:hover { background-color: #27323d; }"));
    connect(btn_min, &QPushButton::clicked, parent, &QWidget::showMinimized);

    btn_close = new QPushButton(QStringLiteral("✕"), this);
    btn_close->setFixedSize(40, 30);
    btn_close->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; } "
                       "QPushButton:hover { background-color: #e81123; color: white; }"));
    connect(btn_close, &QPushButton::clicked, parent, &QWidget::close);

    // Mouse-only controls: keyboard focus belongs to the page, whose shortcuts drive the player.
    btn_min->setFocusPolicy(Qt::NoFocus);
    btn_close->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(btn_min);
    layout->addWidget(btn_close);
}

// Only the left button begins a drag; other buttons leave start as it was.
void TitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        start = event->globalPosition().toPoint();
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
    if (!start)
        return;
    const QPoint now = event->globalPosition().toPoint();
    // Moves by the step since the last event. With the window at (100,100), start (150,110) and
    // the cursor now at (160,105), the window goes to (110,95). start then becomes (160,105), so
    // the next step is measured from there.
    parent->move(parent->pos() + (now - *start));
    start = now;
}

void TitleBar::mouseReleaseEvent(QMouseEvent*) {
    // Any button's release ends the drag.
    start.reset();
}
