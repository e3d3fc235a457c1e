// The outbox dialog: the mails waiting to be sent, each with a tick; the ticked ones are sent however the
// dialog closes.
#pragma once

#include <vector>

#include <QDialog>

#include "app/MailSender.h"
#include "platform/core/Strings.h"

class QPushButton;
class QTreeWidget;

class TSendListForm : public QDialog {
  Q_OBJECT
public:
  explicit TSendListForm(const std::vector<TOutboxRow>& rows, QWidget* parent = nullptr);

  QTreeWidget* LV = nullptr;
  QPushButton *BTN_OK = nullptr, *BB_Help = nullptr;

  void FormCreate(const std::vector<TOutboxRow>& rows);
  void BTN_OKClick();
  void BB_HelpClick();
  // The file names of the rows still ticked, in list order.
  [[nodiscard]] std::vector<AnsiString> TickedFileNames() const;
};

// Shows the dialog modally and returns the ticked file names (the result of the window's callback).
[[nodiscard]] std::vector<AnsiString> ShowSendList(const std::vector<TOutboxRow>& rows, QWidget* parent);
