// The compose editor settings dialog "内蔵エディターの設定": section Editor; OK writes it and has the
// opening window's editor take it at once.
#pragma once

#include <functional>

#include <QDialog>

#include "app/ui/EditorSettingsPages.h"

class QPushButton;
class TAppData;

class TBiltinForm : public QDialog, public TEditorSettingsPages {
  Q_OBJECT
public:
  // onApplied runs after OK has written the settings.
  TBiltinForm(QWidget* owner, const TAppData& appData, std::function<void()> onApplied);

  QPushButton *BTN_OK = nullptr, *BTN_CANCEL = nullptr, *BB_Help = nullptr;

  void FormShow();
  void BTN_OKClick();
  void BTN_CANCELClick();
  void BB_HelpClick();
  // The help context of the page shown: 104, 105 or 106 by the page's tag.
  [[nodiscard]] int HelpContext() const;

private:
  const TAppData& FAppData;
  std::function<void()> FOnApplied;
};
