// The sound settings dialog: the event sounds of section Sound and the two header-check lists.
#pragma once

#include <array>

#include <QDialog>

#include "platform/core/Strings.h"

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class TAppData;
class TFilePathEdit;

namespace tv {
class SoundPlayerBase;
}

class TSoundSetForm : public QDialog {
  Q_OBJECT
public:
  // player: where the test buttons play (nullptr: nowhere).
  TSoundSetForm(TAppData& appData, tv::SoundPlayerBase* player, QWidget* parent = nullptr);

  QTabWidget* PC = nullptr;
  QWidget *TS_1 = nullptr, *TS_2 = nullptr;
  // Send page.
  TFilePathEdit *SMTP_START = nullptr, *SMTP_END = nullptr, *SMTP_ERROR = nullptr, *SMTP_SELECT = nullptr;
  QToolButton *BB_SMTP_START = nullptr, *BB_SMTP_END = nullptr, *BB_SMTP_ERROR = nullptr, *BitBtn1 = nullptr;
  QTreeWidget* ListView1 = nullptr;
  QLineEdit *LabeledEdit4 = nullptr, *LabeledEdit5 = nullptr;
  QPushButton *Button9 = nullptr, *Button7 = nullptr, *Button8 = nullptr, *Button6 = nullptr;
  // Receive page.
  TFilePathEdit *POP_START = nullptr, *POP_END = nullptr, *POP_ERROR = nullptr, *POP_ZERO = nullptr,
                *POP_ABORB = nullptr, *POP_SELECT = nullptr;
  QToolButton *BB_START = nullptr, *BB_END = nullptr, *BB_ERROR = nullptr, *BB_ZERO = nullptr, *BB_ABORB = nullptr,
              *BitBtn2 = nullptr;
  QSpinBox* SpinEdit1 = nullptr;
  QTreeWidget* ListView = nullptr;
  QLineEdit *LabeledEdit1 = nullptr, *LabeledEdit2 = nullptr;
  QPushButton *Button1 = nullptr, *Button3 = nullptr, *Button2 = nullptr, *Button4 = nullptr;
  QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *BB_Help = nullptr;

  void FormCreate();
  void OKBtnClick();
  void CancelBtnClick();
  // The test buttons, told apart by their Tag (0-9 in the order of the fields above).
  void SoundPlay(int tag);
  void BB_HelpClick();
  // The entry fields of a page may be added: all three filled; otherwise a box names the first empty one, which
  // gets the focus.
  [[nodiscard]] bool ValidateSmtpSoundInput();
  [[nodiscard]] bool ValidatePopSoundInput();
  // The list buttons; smtp chooses the page.
  void AddClick(bool smtp);
  void ReplaceClick(bool smtp);
  void RefClick(bool smtp);
  void DeleteClick(bool smtp);
  // The help page of the shown tab: 76 for sending, 67 for receiving.
  [[nodiscard]] int HelpContext() const;

private:
  struct Page {
    QTreeWidget* List;
    QLineEdit* Field;
    QLineEdit* Text;
    TFilePathEdit* Sound;
  };
  [[nodiscard]] Page PageOf(bool smtp) const;
  [[nodiscard]] bool Validate(const Page& page);

  TAppData& FAppData;
  tv::SoundPlayerBase* FPlayer;
  std::array<TFilePathEdit*, 10> FTestFields{};
};
