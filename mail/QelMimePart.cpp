// MIME part tree of a message.
#include "mail/QelMimePart.h"

#include <string>

#include "mail/QelMimeUtils.h"

// Builds the default header lines of message parts and keeps a multipart's child list in order. In
// the GetHeader methods here a stored Header wins over the built one. The list owns its parts: Add
// ties a part to the owner through Parent, Extract hands the part back to the caller, and Delete
// destroys it.
AnsiString TQelTextPart::GetHeader() const {
  if (!Header.empty()) return Header;
  AnsiString name;
  AnsiString encoding;
  TransferEncodingOf(CharSet, name, encoding);
  return "Content-Type: text/plain; charset=" + name + "\r\nContent-Transfer-Encoding: " + encoding;
}

TQelPartialPart::TQelPartialPart(int number, int total, const AnsiString& id)
    : Number(number), Total(total), Id(id) {
  Header = "Content-Type: message/partial; number=" + std::to_string(number) + "; total=" + std::to_string(total) +
           ";\r\n id=\"" + id + "\"\r\nContent-Transfer-Encoding: 7bit";
}

AnsiString TQelPartialPart::GetHeader() const {
  return Header.empty() ? "Content-Type: message/partial\r\nContent-Transfer-Encoding: 7bit" : Header;
}

TQelMimePart* TQelMimePartList::Add(std::unique_ptr<TQelMimePart> part) {
  if (!part) return nullptr;
  part->Parent = FOwner;
  FItems.push_back(std::move(part));
  return FItems.back().get();
}

std::unique_ptr<TQelMimePart> TQelMimePartList::Extract(std::size_t index) {
  if (index >= FItems.size()) return nullptr;
  std::unique_ptr<TQelMimePart> part = std::move(FItems[index]);
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
  // The part lives on outside the list, so it must not keep pointing at a multipart that may be
  // destroyed before it.
  part->Parent = nullptr;
  return part;
}

void TQelMimePartList::Delete(std::size_t index) {
  if (index < FItems.size()) FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
}

TQelMultiPart::TQelMultiPart() : Boundary(MakeBoundary("QelMime")) { SubType = "Mixed"; }

AnsiString TQelMultiPart::GetHeader() const {
  if (!Header.empty()) return Header;
  // Parameters is held without a closing semicolon, which is added here; when it is empty, none is
  // added and the line has no doubled semicolon.
  return "Content-Type: Multipart/" + SubType + ";" + (Parameters.empty() ? "" : Parameters + ";") + " boundary=\"" +
         Boundary + "\"\r\nContent-Transfer-Encoding: 7bit";
}
