// The shortcut-text codec both ways, and texts that name no key.
#include <gtest/gtest.h>

#include "platform/ui/ShortcutText.h"

// Runs a table of texts and keys through the codec in each direction, then gives the reader a text
// in free form and texts it must refuse.
TEST(ShortcutText, BothWaysAndNoKeyForUnknownText) {
  struct Case {
    const char* text;
    QKeyCombination key;
  } const cases[] = {
      {"Shift+Ctrl+A", QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_A)},
      {"Ctrl+F12", QKeyCombination(Qt::ControlModifier, Qt::Key_F12)},
      {"Alt+BkSp", QKeyCombination(Qt::AltModifier, Qt::Key_Backspace)},
      {"F3", QKeyCombination(Qt::Key_F3)},
      {"Shift+Ctrl+Alt+Del", QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, Qt::Key_Delete)},
  };
  // A row's text has to be in the form the writer gives, modifiers in the order Shift, Ctrl, Alt:
  // "Ctrl+Shift+A" can be read, but would fail the second check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tv::TextToShortCut(QString::fromLatin1(c.text)), QKeySequence(c.key));
    EXPECT_EQ(tv::ShortCutToText(QKeySequence(c.key)), QString::fromLatin1(c.text));
  }
  // Read in any order and case.
  EXPECT_EQ(tv::TextToShortCut("ctrl+shift+a"), QKeySequence(QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_A)));
  // A good modifier doesn't save a bad key: "Ctrl+Foo" gives an empty sequence, not Ctrl alone.
  for (const char* none : {"", "Ctrl+", "Foo", "Ctrl+Foo", "F0", "F25", "Ctrl+F012"}) {
    SCOPED_TRACE(none);
    EXPECT_TRUE(tv::TextToShortCut(QString::fromLatin1(none)).isEmpty());
  }
}
