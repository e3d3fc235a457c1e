// Change-notification bases shared by the editor's option objects, colour entries and highlighters.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Strings.h"

// An event handler; Sender is the object that raised it (compared by identity only).
using TNotifyEvent = std::function<void(void* Sender)>;

// Base of objects that report their changes through OnChange, nested by BeginUpdate/EndUpdate.
class TNotifyPersistent {
public:
  TNotifyPersistent() = default;
  TNotifyPersistent(const TNotifyPersistent&) = delete;
  TNotifyPersistent& operator=(const TNotifyPersistent&) = delete;
  virtual ~TNotifyPersistent() = default;

  virtual void Changed();
  virtual void BeginUpdate();
  // Never lets the count go below 0: an unpaired call would silence OnChange for good.
  virtual void EndUpdate();
  // Hand this to sub-objects as their OnChange so their changes reach the owner.
  virtual void ChangedProc(void* Sender);
  [[nodiscard]] TNotifyEvent ChangedHandler() {
    return [this](void* sender) { ChangedProc(sender); };
  }

  TNotifyEvent OnChange;
  std::int32_t UpdateCount = 0;
};

// Listener list: handlers keyed by their owner's identity (the data half of a method pointer).
class TMethodList {
public:
  struct TMethod {
    const void* Data;
    TNotifyEvent Code;
  };
  void Add(const void* Data, TNotifyEvent Code) { Items.push_back({Data, std::move(Code)}); }
  // Drops the last entry added by Data only.
  void Remove(const void* Data);
  void Clear() { Items.clear(); }
  [[nodiscard]] std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }
  std::vector<TMethod> Items;
};

// Fires every listener with the owner as Sender.
class TNotifyEventList : public TNotifyPersistent {
public:
  explicit TNotifyEventList(void* Owner) : Owner(Owner) {}
  void Changed() override;
  void Add(const void* Data, TNotifyEvent Code) { List.Add(Data, std::move(Code)); }
  void Remove(const void* Data) { List.Remove(Data); }
  [[nodiscard]] void* GetOwner() const { return Owner; }
  TMethodList List;

private:
  void* Owner;
};

// Base of owned item collections that report a change of any item through OnChange.
class TNotifyCollection {
public:
  TNotifyCollection() = default;
  TNotifyCollection(const TNotifyCollection&) = delete;
  TNotifyCollection& operator=(const TNotifyCollection&) = delete;
  virtual ~TNotifyCollection() = default;

  virtual void Update(void* Item);
  void Changed() {
    if (UpdateCount == 0) Update(nullptr);
  }
  void BeginUpdate() { ++UpdateCount; }
  void EndUpdate() {
    if (UpdateCount > 0) --UpdateCount;
    Changed();
  }
  virtual void ChangedProc(void* Sender);

  TNotifyEvent OnChange;
  void* Owner = nullptr;
  std::int32_t UpdateCount = 0;
};

// Sorted string list without duplicates, compared without regard to ASCII case (double-byte characters
// compare as they are, so a trail byte that looks like a letter is never folded).
class TSortedStringList {
public:
  [[nodiscard]] bool Find(std::string_view S, std::int32_t& Index) const;
  void Add(const AnsiString& S);
  void Clear() { Items.clear(); }
  void Assign(const TSortedStringList& Source) { Items = Source.Items; }
  [[nodiscard]] std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }
  [[nodiscard]] const AnsiString& operator[](std::int32_t i) const { return Items.at(static_cast<std::size_t>(i)); }
  [[nodiscard]] static int Compare(std::string_view A, std::string_view B);

private:
  std::vector<AnsiString> Items;
};

class TStoreComponent {
public:
  TStoreComponent() = default;
  TStoreComponent(const TStoreComponent&) = delete;
  TStoreComponent& operator=(const TStoreComponent&) = delete;
  virtual ~TStoreComponent() = default;
};

// A component that knows the file extensions it serves.
class TFileExtComponent : public TStoreComponent {
public:
  // Descendants run Init() from their constructor so the virtual hooks dispatch to them.
  TFileExtComponent() = default;
  virtual TSortedStringList CreateFileExtList() { return {}; }
  virtual void CreateHook() {}
  virtual void SetFileExtList(const TSortedStringList& Value) { FileExtList.Assign(Value); }
  [[nodiscard]] virtual bool HasFileExt(const AnsiString& Ext) const {
    std::int32_t i;
    return FileExtList.Find(Ext, i);
  }
  TSortedStringList FileExtList;

protected:
  void InitFileExt() {
    FileExtList = CreateFileExtList();
    CreateHook();
  }
};
