// The main window as the window tests open it: no tray icon, shown and active, documents and attachments it
// would open recorded instead of opened.
#pragma once

#include <memory>
#include <vector>

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/ui/MainUnit.h"
#include "platform/ui/TrayBackend.h"

namespace tvtest {

class NoTray : public tv::TrayBackend {
public:
  bool IsAvailable() const override { return false; }
  void SetIcon(const QIcon&) override {}
  void SetToolTip(const QString&) override {}
  void SetContextMenu(QMenu*) override {}
  void Show() override {}
  void Hide() override {}
  bool IsShown() const override { return false; }
};

// Records a label's text whenever it is painted.
class PaintSpy : public QObject {
public:
  explicit PaintSpy(QLabel* label) : label_(label) { label->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) Seen.push_back(label_->text());
    return false;
  }
  QStringList Seen;

private:
  QLabel* label_;
};

// The window on root, shown and active; the documents it opens are added to opened.
inline std::unique_ptr<TTarvoVoskMainForm> ShowMainWindow(const AnsiString& root, std::vector<AnsiString>& opened) {
  auto form = std::make_unique<TTarvoVoskMainForm>(root, std::make_unique<NoTray>());
  form->show();
  form->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
  form->OnOpenDocument = [&opened](const AnsiString& t) {
    opened.push_back(t);
    return true;
  };
  form->OnOpenAttachment = [&opened](const AnsiString& t, const std::function<void()>&) {
    opened.push_back(t);
    return true;
  };
  return form;
}

// Opens the tree item's folder at once, without the delayed open a tree change starts.
inline void OpenTreeItem(TTarvoVoskMainForm& form, QTreeWidgetItem* item) {
  form.TreeView->setCurrentItem(item);
  form.OpenSelectedFolder();
  form.TreeChangeTimer->stop();
}

}  // namespace tvtest
