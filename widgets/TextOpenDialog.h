// Open dialogs: one that keeps the typed name's extension in step with the chosen filter, one with an extra area
// below the standard controls, and one that fills that area with a text preview of the selected file.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>

#include "platform/core/Strings.h"

class TExtChangeOpenDialog : public QObject {
  Q_OBJECT
public:
  explicit TExtChangeOpenDialog(QWidget* owner = nullptr);
  ~TExtChangeOpenDialog() override;

  // "desc|pattern|desc|pattern...", patterns separated by ";".
  AnsiString Filter;
  int FilterIndex = 1;  // 1-based pair number
  AnsiString FileName;
  std::vector<AnsiString> Files;
  AnsiString InitialDir;
  AnsiString DefaultExt;
  AnsiString Title;
  bool AutoExtChange = true;
  bool ShowPlacesBar = true;

  // The extension (".txt", or "" for a pattern without a dot) of the first pattern of pair `index` (from 1);
  // nothing when the filter has no such pair. Walks characters, since "|" is also a CP932 trail byte.
  [[nodiscard]] static std::optional<AnsiString> FilterExt(const AnsiString& filter, int index);

  // Runs the dialog; true when a file was chosen (FileName and Files are set then).
  virtual bool Execute();

  // While the dialog runs.
  [[nodiscard]] QFileDialog* FileDialog() const { return FFileDialog; }
  [[nodiscard]] QDialog* Window() const { return FWindow; }

protected:
  virtual void DoShow() {}
  virtual void DoClose() {}
  virtual void SelectionChanged(const AnsiString&) {}
  virtual void FolderChanged(const AnsiString&) {}
  // The typed file name, as a path.
  [[nodiscard]] AnsiString CurrentName() const;

private:
  void TypeChanged(int index);

  QWidget* FOwner;
  QPointer<QDialog> FWindow;
  QPointer<QFileDialog> FFileDialog;
};

class TEnhOpenDialog : public TExtChangeOpenDialog {
  Q_OBJECT
public:
  using TExtChangeOpenDialog::TExtChangeOpenDialog;
  // The area below the standard controls, while the dialog runs.
  [[nodiscard]] QFrame* ExtraPanel() const { return FExtraPanel; }

protected:
  void DoShow() override;
  void DoClose() override;

private:
  QPointer<QFrame> FExtraPanel;
};

class TTextOpenDialog : public TEnhOpenDialog {
  Q_OBJECT
public:
  using TEnhOpenDialog::TEnhOpenDialog;

  // The check box's state while the dialog runs, the stored value otherwise.
  [[nodiscard]] bool Preview() const;
  void SetPreview(bool value);

  [[nodiscard]] QCheckBox* PreviewCheck() const { return FCheck; }
  [[nodiscard]] QPlainTextEdit* PreviewBox() const { return FBox; }

  // The first bytes of a file, nothing when it cannot be read; tests put a failing reader in place.
  static std::function<std::optional<AnsiString>(const AnsiString& path, std::size_t count)> ReadFileHead;
  static constexpr std::size_t kPreviewLimit = 1024;

protected:
  void DoShow() override;
  void DoClose() override;
  void SelectionChanged(const AnsiString& path) override;
  void FolderChanged(const AnsiString& path) override;

private:
  void RefreshPreview(const AnsiString& path);

  bool FPreview = false;
  QPointer<QCheckBox> FCheck;
  QPointer<QPlainTextEdit> FBox;
};
