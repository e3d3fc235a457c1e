// The application side of the macro services: boxes through platform/ui, collation by the user's locale,
// the message pump and the local event loop of Pause.
#include "macro/ui/MacroUiServices.h"

#include <QApplication>
#include <QCollator>
#include <QEventLoop>
#include <QLocale>
#include <QPointer>
#include <QString>

#include "platform/core/CodePage.h"
#include "platform/core/Threads.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"


// Answers the macro services with Qt: texts pass through tv::ToQ on the way to a box or the
// collator, and the input box's answer returns through tv::FromQ. CompareStr ends in CollateCP932,
// which tries the locale's order, then code points, then the strings themselves, so differing
// strings never give 0. WaitPaused holds its caller in a nested event loop that the wait object's
// wake callback ends.
int CollateCP932(const AnsiString& S1, const AnsiString& S2) {
  if (S1 == S2) return 0;
  QLocale locale = QLocale::system();
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::Japanese, QLocale::Japan);
  QCollator collator(locale);
  collator.setCaseSensitivity(Qt::CaseSensitive);
  const QString a = tv::ToQ(S1), b = tv::ToQ(S2);
  int c = collator.compare(a, b);
  if (c == 0) {
    const QList<uint> ua = a.toUcs4(), ub = b.toUcs4();
    c = std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end()) ? -1 : 1;
    if (ua == ub) c = S1 < S2 ? -1 : 1;  // two codes of one character
  }
  return c < 0 ? -1 : 1;
}

int TMacroUiServices::MessageBox(const AnsiString& Text, const AnsiString& Caption, std::uint32_t Flags) {
  using namespace tv;
  // Win32 button sets 0-5 in their order on the box.
  static const TMsgDlgBtn kSets[6][3] = {{mbOK}, {mbOK, mbCancel}, {mbAbort, mbRetry, mbIgnore},
                                         {mbYes, mbNo, mbCancel}, {mbYes, mbNo}, {mbRetry, mbCancel}};
  // Set numbers above 5 lie past the table and fall back to 0, a lone OK button: Flags 0x36 give
  // 6, hence set 0.
  const std::uint32_t set = (Flags & 0xF) <= 5 ? (Flags & 0xF) : 0;
  TMsgDlgButtons buttons = 0;
  int count = 0;
  // Short rows are padded with zeros, which are skipped, so count ends as the number of real
  // buttons.
  for (TMsgDlgBtn b : kSets[set])
    if (b) {
      buttons |= b;
      ++count;
    }
  TMsgDlgType type = TMsgDlgType::mtCustom;
  // These bits hold one number, not separate flags: 48 contains 16 and 32 yet means a warning.
  switch (Flags & 0xF0) {
    case 16: type = TMsgDlgType::mtError; break;
    case 32: type = TMsgDlgType::mtConfirmation; break;
    case 48: type = TMsgDlgType::mtWarning; break;
    case 64: type = TMsgDlgType::mtInformation; break;
    default: break;
  }
  // Zero-based index of the default button: 0x104 gives 1 in the Yes/No set, so No. An index past
  // the set's buttons picks the first.
  const int defaultIndex = static_cast<int>((Flags & 0xF00) >> 8);
  const TMsgDlgButtons def = defaultIndex < count ? kSets[set][defaultIndex] : kSets[set][0];
  const ModalStop::OwnBox own;
  return tv::MessageBox(QApplication::activeWindow(), tv::ToQ(Text), tv::ToQ(Caption), type, buttons, def);
}

AnsiString TMacroUiServices::InputBox(const AnsiString& Caption, const AnsiString& Prompt,
                                      const AnsiString& Default) {
  const tv::ModalStop::OwnBox own;
  return tv::FromQ(tv::InputBox(tv::ToQ(Caption), tv::ToQ(Prompt), tv::ToQ(Default), 255));
}

int TMacroUiServices::CompareStr(const AnsiString& S1, const AnsiString& S2) { return CollateCP932(S1, S2); }

void TMacroUiServices::ProcessMessages() {
  tv::ProcessMessages();
  QCoreApplication::processEvents();
}

void TMacroUiServices::WaitPaused(TPauseWait& Wait) {
  QEventLoop loop;
  QPointer<QEventLoop> guard(&loop);
  // The quit is queued because quit() called before exec() has no effect, while a posted one is
  // delivered once the loop runs.
  Wait.SetOnWake([guard] {
    if (guard) QMetaObject::invokeMethod(guard, "quit", Qt::QueuedConnection);
  });
  // Checked only after the callback is set: in the reverse order a wake between the two would be
  // missed and exec() would not return.
  if (!Wait.Done()) loop.exec();
  Wait.SetOnWake(nullptr);
}

void TMacroHeadlessServices::ProcessMessages() {
  tv::ProcessMessages();
  QCoreApplication::processEvents();
}
