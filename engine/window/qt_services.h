// QtServices: the services of a running program, through real modal boxes.
#pragma once

#include <QPointer>
#include <QWidget>

#include "services.h"

class QtServices : public Services {
  public:
    // Boxes are modal to parent when it is set.
    void setParentWindow(QWidget* parent) { parent_ = parent; }

    QString programFolder() const override;
    QString inputBox(const QString& prompt, const QString& title) override;
    void messageBox(const QString& text, const QString& caption) override;
    bool question(const QString& text, const QString& caption, const QString& accept,
                  const QString& cancel) override;
    void setWaitPointer(bool on) override;

  private:
    QPointer<QWidget> parent_;
    bool waiting_ = false;
};
