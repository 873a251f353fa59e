// QtServices: the services of a running program, through real modal boxes.
#pragma once

#include <QPointer>
#include <QWidget>

#include "services.h"

class QtServices : public Services {
  public:
    // folder: the journal folder the program chose at start; empty for the
    // running program's own folder.
    explicit QtServices(QString folder = QString()) : folder_(std::move(folder)) {}

    // Boxes are modal to parent when it is set.
    void setParentWindow(QWidget* parent) { parent_ = parent; }

    QString programFolder() const override;
    void setFolderReadOnlyReason(QString reason) { readOnlyReason_ = std::move(reason); }
    QString folderReadOnlyReason() const override { return readOnlyReason_; }
    QString inputBox(const QString& prompt, const QString& title) override;
    void messageBox(const QString& text, const QString& caption) override;
    bool question(const QString& text, const QString& caption, const QString& accept,
                  const QString& cancel) override;
    int choose(const QString& text, const QString& caption, const QStringList& buttons,
               int defaultButton = 0) override;
    QString saveFileName(const QString& caption, const QString& suggested, const QString& filter,
                         QString* chosenFilter = nullptr) override;
    void printPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint) override;
    void setWaitPointer(bool on) override;

  private:
    QString folder_;
    QString readOnlyReason_;
    QPointer<QWidget> parent_;
    bool waiting_ = false;
};
