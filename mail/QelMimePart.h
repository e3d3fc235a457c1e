// MIME part tree of a message: text, HTML, attached, partial and multipart parts, and the attachment list.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "mail/MimeCharSet.h"
#include "platform/core/Strings.h"

// Major type as the decoder classifies it (text also when Content-Type is missing or unknown).
enum TContentType : unsigned char {
  ctText = 0,
  ctImage = 1,
  ctAudio = 2,
  ctVideo = 3,
  ctApplication = 4,
  ctMultipart = 5,
  ctMessage = 6,
};

class TQelMultiPart;

// Base of every part: where it sits in the tree and its own header lines.
class TQelMimePart {
public:
  TQelMimePart() = default;
  virtual ~TQelMimePart() = default;
  TQelMimePart(const TQelMimePart&) = delete;
  TQelMimePart& operator=(const TQelMimePart&) = delete;

  // The part's header lines; a part kind with a default header gives it when none is stored.
  [[nodiscard]] virtual AnsiString GetHeader() const { return Header; }
  // Sets the file the part stands for (parts without a file ignore it).
  virtual void SetFileName(const AnsiString& fileName) { (void)fileName; }

  TQelMultiPart* Parent = nullptr;  // the multipart that holds it; set by TQelMimePartList
  AnsiString ParentBoundary;
  // The part's own header lines; for the root part its Content-Type and Content-Transfer-Encoding lines.
  AnsiString Header;
  AnsiString SubType;
};

// A part that is or may become a file.
class TQelMessagePart : public TQelMimePart {
public:
  void SetFileName(const AnsiString& fileName) override {
    FFileName = fileName;
    Decoded = false;
  }
  [[nodiscard]] const AnsiString& GetFileName() const noexcept { return FFileName; }

  // Set for parts whose file the decoder made from inline content; cleared whenever a file name is set.
  bool Decoded = false;

protected:
  AnsiString FFileName;
};

class TQelTextPart : public TQelMessagePart {
public:
  [[nodiscard]] AnsiString GetHeader() const override;
  void SetFileName(const AnsiString& fileName) override {
    TQelMessagePart::SetFileName(fileName);
    FHasText = false;
    FText.clear();
  }
  // Setting the text makes the part a text again: HasText set, file name cleared.
  void SetText(WideString text) {
    FText = std::move(text);
    FHasText = true;
    FFileName.clear();
  }
  [[nodiscard]] const WideString& GetText() const noexcept { return FText; }
  [[nodiscard]] bool HasText() const noexcept { return FHasText; }

  TMimeCharSet CharSet = mcsUS_ASCII;
  std::vector<AnsiString> UUFiles;  // files extracted by the uuencode scan

private:
  WideString FText;
  bool FHasText = false;
};

class TQelHtmlPart : public TQelMessagePart {
public:
  [[nodiscard]] AnsiString GetHeader() const override { return Header.empty() ? "Content-Type: text/html" : Header; }
  void SetFileName(const AnsiString& fileName) override {
    TQelMessagePart::SetFileName(fileName);
    Html.clear();
  }
  AnsiString Html;
  AnsiString CharSetName;  // the charset parameter, for showing the HTML as text
};

// One fragment of a message/partial message.
class TQelPartialPart : public TQelMessagePart {
public:
  TQelPartialPart() = default;
  // Sets the fragment's header from number, total and id.
  TQelPartialPart(int number, int total, const AnsiString& id);
  [[nodiscard]] AnsiString GetHeader() const override;
  void SetFileName(const AnsiString& fileName) override {
    TQelMessagePart::SetFileName(fileName);
    StoredText.clear();
  }
  int Number = 0;
  int Total = 0;
  AnsiString Id;
  AnsiString StoredText;  // the fragment's content when it has no file
};

// Owning list of the children of a multipart.
class TQelMimePartList {
public:
  explicit TQelMimePartList(TQelMultiPart* owner) : FOwner(owner) {}
  TQelMimePartList(const TQelMimePartList&) = delete;
  TQelMimePartList& operator=(const TQelMimePartList&) = delete;

  // Takes ownership and makes the owner the part's parent; returns the part.
  TQelMimePart* Add(std::unique_ptr<TQelMimePart> part);
  // Gives up ownership of the part at index (nullptr when out of range).
  [[nodiscard]] std::unique_ptr<TQelMimePart> Extract(std::size_t index);
  void Delete(std::size_t index);
  void Clear() noexcept { FItems.clear(); }
  [[nodiscard]] std::size_t Count() const noexcept { return FItems.size(); }
  [[nodiscard]] TQelMimePart* operator[](std::size_t index) const { return FItems.at(index).get(); }
  [[nodiscard]] TQelMultiPart* Owner() const noexcept { return FOwner; }

private:
  TQelMultiPart* FOwner;
  std::vector<std::unique_ptr<TQelMimePart>> FItems;
};

class TQelMultiPart : public TQelMimePart {
public:
  // Boundary from MakeBoundary("QelMime"), subtype "Mixed".
  TQelMultiPart();
  [[nodiscard]] AnsiString GetHeader() const override;

  TQelMimePartList Children{this};
  AnsiString Boundary;
  AnsiString Parameters;
};

class TQelMime;

// Attachment file names of the message, each with the part that stands for it (nullptr when none). Adding,
// replacing and deleting entries keep the part tree in step (AttachList.cpp).
class TAttachList {
public:
  struct TItem {
    AnsiString FileName;
    TQelMessagePart* Part = nullptr;
  };
  std::vector<TItem> Items;
  bool Updating = false;  // set while the list is rebuilt from the part tree
  TQelMime* Owner = nullptr;

  [[nodiscard]] int Count() const noexcept { return static_cast<int>(Items.size()); }
  [[nodiscard]] const AnsiString& operator[](int index) const { return Items.at(static_cast<std::size_t>(index)).FileName; }
  // A name that is no decoded part of the message adds a file to attach.
  void Add(const AnsiString& name);
  // Renames the entry's part.
  void Put(int index, const AnsiString& name);
  // Removes the entry and its part, unless the decoder made that part.
  void Delete(int index);
  // Deletes entry by entry from the last.
  void Clear();
  // Clear, then Add each name.
  void Assign(const std::vector<AnsiString>& names);
};

// Depth-first walk of a part tree: the root first, then each child's subtree in order.
template <class Fn>
bool WalkParts(TQelMimePart* part, Fn&& fn) {
  if (!part) return false;
  if (fn(part)) return true;
  if (auto* multi = dynamic_cast<TQelMultiPart*>(part))
    for (std::size_t k = 0; k < multi->Children.Count(); ++k)
      if (WalkParts(multi->Children[k], fn)) return true;
  return false;
}
