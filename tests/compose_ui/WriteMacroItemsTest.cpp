// The compose window's macro editor and macro settings items, reached through the main window's hooks.
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <gtest/gtest.h>

#include "compose/ui/WriteUnit.h"
#include "platform/core/Files.h"
#include "tests/compose/ComposeFixture.h"

using namespace compose_test;

namespace {

class WriteMacroItems : public ComposeStoreFixture {
protected:
  // The base runs first because Root is used right after it.
  void SetUp() override {
    ComposeStoreFixture::SetUp();
    ASSERT_TRUE(tv::ForceDirectories(Root + "/work/temp"));
  }
  // The guarded pointer is null if the test already deleted the window, and deleting null does
  // nothing.
  void TearDown() override { delete form.data(); }
  TTarvoVoskWriteForm* Open(TWriteFormHooks hooks) {
    form = new TTarvoVoskWriteForm(nullptr, TComposeParams{Root, "/N", Account, Folder(TFolderKind::fkInbox), ""},
                                   std::move(hooks));
    form->show();
    return form;
  }
  QPointer<TTarvoVoskWriteForm> form;
};

TEST_F(WriteMacroItems, DisabledWithoutTheWindowsAndTheEditorDropsStayOnTopWhileOpen) {
  // With no hooks given, both items must be disabled.
  TTarvoVoskWriteForm* bare = Open({});
  EXPECT_FALSE(bare->ActionMacroEdit->isEnabled());
  EXPECT_FALSE(bare->MM_MacroConfig->isEnabled());
  // Open overwrites form, and TearDown deletes only the window it holds last.
  delete form.data();

  std::vector<bool> topmostWhileOpen;
  int configs = 0;
  TWriteFormHooks hooks;
  hooks.MacroEdit = [&](QWidget* owner) {
    topmostWhileOpen.push_back(owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  };
  hooks.MacroConfig = [&] { ++configs; };
  TTarvoVoskWriteForm* f = Open(std::move(hooks));
  ASSERT_TRUE(f->ActionMacroEdit->isEnabled());
  ASSERT_TRUE(f->MM_MacroConfig->isEnabled());
  f->ActionStayOnTop->setChecked(true);
  // Setting the check mark does not emit triggered, so the handler is called by hand to apply the
  // flag.
  f->ActionStayOnTopExecute();
  ASSERT_TRUE(f->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  f->ActionMacroEdit->trigger();
  // A single false entry proves two things: the hook ran exactly once, and the flag was off while
  // it ran. The next check wants it back afterwards.
  EXPECT_EQ(topmostWhileOpen, std::vector<bool>{false});
  EXPECT_TRUE(f->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  f->MM_MacroConfig->trigger();
  EXPECT_EQ(configs, 1);
}

}  // namespace
