// CommandButton: a push button whose caption wraps onto several lines at word
// boundaries when it is wider than the button, centred both ways. With the
// focus it carries a frame in the highlight colour.
#pragma once

#include <QPushButton>

class CommandButton : public QPushButton {
    Q_OBJECT

  public:
    explicit CommandButton(const QString& caption, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};
