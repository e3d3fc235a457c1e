// The attachment list of a message, kept in step with its part tree.
#include <memory>

#include "mail/HeaderString.h"
#include "mail/QelMime.h"
#include "mail/QelMimePart.h"

namespace {

// Removes a leaf part from the tree of the message; the root goes with the whole tree.
void RemovePart(TQelMime& mime, TQelMimePart* part) {
  if (part == mime.GetRootPart()) {
    mime.SetRootPart(nullptr);
    return;
  }
  TQelMultiPart* parent = part->Parent;
  if (!parent) return;
  for (std::size_t k = 0; k < parent->Children.Count(); ++k) {
    if (parent->Children[k] == part) {
      parent->Children.Delete(k);
      return;
    }
  }
}

// Compares addresses without dereferencing part, so a pointer whose part has left the tree can
// still be asked about.
[[nodiscard]] bool InTree(const TQelMime& mime, const TQelMimePart* part) {
  return WalkParts(mime.GetRootPart(), [&](TQelMimePart* p) { return p == part; });
}

}  // namespace

// Rebuilt from the tree on each call, so an index kept from an earlier call may name another item.
// Message parts without a file name are left out.
TAttachList& TQelMime::GetAttachments() {
  FAttachList.Owner = this;
  FAttachList.Updating = true;
  FAttachList.Items.clear();
  WalkParts(FRoot.get(), [&](TQelMimePart* part) {
    if (auto* message = dynamic_cast<TQelMessagePart*>(part)) {
      if (!message->GetFileName().empty()) FAttachList.Items.push_back({message->GetFileName(), message});
    }
    if (auto* text = dynamic_cast<TQelTextPart*>(part)) {
      // Files cut out of the text have no part of their own.
      for (const AnsiString& file : text->UUFiles) FAttachList.Items.push_back({file, nullptr});
    }
    return false;
  });
  FAttachList.Updating = false;
  return FAttachList;
}

// Takes ownership of part. An empty message gets it as root and a multipart/mixed root as a
// further child; with another root, the old root and the part become the two children of a new
// multipart.
void TQelMime::AddPart(std::unique_ptr<TQelMimePart> part) {
  if (!FRoot) {
    FRoot = std::move(part);
    return;
  }
  auto* multi = dynamic_cast<TQelMultiPart*>(FRoot.get());
  if (multi && LowerAscii(multi->SubType) == "mixed") {
    multi->Children.Add(std::move(part));
    return;
  }
  auto root = std::make_unique<TQelMultiPart>();
  root->Children.Add(std::move(FRoot));
  root->Children.Add(std::move(part));
  FRoot = std::move(root);
}

void TAttachList::Add(const AnsiString& name) {
  TItem item{name, nullptr};
  // While Updating is set, or without an Owner, the name is only listed and the tree stays as it
  // is.
  if (!Updating && Owner) {
    TQelMessagePart* decoded = nullptr;
    WalkParts(Owner->GetRootPart(), [&](TQelMimePart* p) {
      auto* message = dynamic_cast<TQelMessagePart*>(p);
      // Only a decoded part is reused, its name matched without regard to ASCII case; an undecoded
      // part of the same name is passed over.
      if (message && message->Decoded && LowerAscii(message->GetFileName()) == LowerAscii(name)) decoded = message;
      return decoded != nullptr;
    });
    if (decoded) {
      item.Part = decoded;
    } else {
      // A file to attach.
      auto part = std::make_unique<TQelMessagePart>();
      part->SetFileName(name);
      // Taken before the move, which leaves part null.
      item.Part = part.get();
      Owner->AddPart(std::move(part));
    }
  }
  Items.push_back(item);
}

void TAttachList::Put(int index, const AnsiString& name) {
  if (index < 0 || index >= Count()) return;
  TItem& item = Items[static_cast<std::size_t>(index)];
  item.FileName = name;
  // A file cut out of the text has no Part, so only its listed name changes.
  if (item.Part && Owner && InTree(*Owner, item.Part)) item.Part->SetFileName(name);
}

void TAttachList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  TQelMessagePart* part = Items[static_cast<std::size_t>(index)].Part;
  Items.erase(Items.begin() + index);
  // Decoded parts stay in the tree; just their list entry goes.
  if (!part || part->Decoded || !Owner || !InTree(*Owner, part)) return;
  RemovePart(*Owner, part);
  // Other entries sharing the removed part drop their pointer and remain as bare names.
  for (TItem& other : Items) {
    if (other.Part == part) other.Part = nullptr;
  }
}

void TAttachList::Clear() {
  // From the back, so erasing an item does not shift the indexes still to be visited.
  for (int k = Count() - 1; k >= 0; --k) Delete(k);
}

void TAttachList::Assign(const std::vector<AnsiString>& names) {
  Clear();
  for (const AnsiString& name : names) Add(name);
}
